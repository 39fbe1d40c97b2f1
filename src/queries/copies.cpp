// --copies: groups of file lines, on any disks, whose files hold the same
// contents (the same checksum, and more than nothing).
#include <algorithm>

#include "contents/contents.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

int run_copies(const std::string* only_label, std::vector<std::string>& arguments) {
    CatalogFiles files;
    if (int status = open_catalog_files(arguments, files); status != 0) return status;
    LineChecksums sums;
    if (int status = open_checksums(sums); status != 0) return status;
    TextReader& catalog = *files.catalog;
    DiskNaming naming(only_label != nullptr ? *only_label : "");
    const bool has_list = skip_to_file_list(catalog, [&naming](std::string_view line) { naming.disk_line(line); });
    std::string label;  // of the disk --disk names; "": every disk
    if (only_label != nullptr && !catalog.failed()) {
        if (naming.outcome() != DiskNaming::one) {
            dos->write_error(naming.refusal());
            return 1;
        }
        label = naming.key();
    }
    // Every file line with a checksum: where it starts, and the checksum.
    struct Held {
        std::string digest;
        std::uint64_t offset;
        bool of_disk;
    };
    std::vector<Held> held;
    if (has_list) {
        FileLine file;
        std::string_view line, digest;
        for (std::uint64_t offset = catalog.position(); catalog.read_line(line); offset = catalog.position()) {
            if (!split_file_line(line, file) || size_field_is(line, 0) || !sums.find(line, file, digest)) continue;
            held.push_back({std::string(digest), offset, !label.empty() && compare_upper(label, file.label) == 0});
        }
    }
    if (catalog.failed()) return cannot_read_file(catalog_paths.catalog_path, catalog.read_error());
    RealPaths paths;
    if (!paths.read(files.names.get())) return cannot_read_file(catalog_paths.names_path, files.names->read_error());

    // Alike side by side, each group in catalogue order.
    std::vector<std::size_t> order(held.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&held](std::size_t a, std::size_t b) {
        if (int c = held[a].digest.compare(held[b].digest); c != 0) return c < 0;
        return a < b;
    });
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t end = i + 1;
        while (end < order.size() && held[order[end]].digest == held[order[i]].digest) ++end;
        bool wanted = end - i > 1;
        if (wanted && !label.empty()) {
            wanted = false;
            for (std::size_t j = i; j < end; ++j) wanted = wanted || held[order[j]].of_disk;
        }
        if (wanted)
            groups.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(i),
                                order.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    std::string text, shown;
    FileLine file;
    for (const auto& group : groups) {
        for (std::size_t i : group) {
            if (!catalog.line_at(held[i].offset, text) || !split_file_line(text, file)) continue;
            show_found(shown, text, paths.of(file));
            dos->write_console(shown);
        }
        dos->write_console("\n");
    }
    return groups.empty() ? 1 : 0;
}
