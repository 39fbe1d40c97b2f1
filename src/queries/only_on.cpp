// --only-on LABEL: the file lines of a disk that have no copy on any other
// disk, so that a card is wiped only once all it holds is elsewhere.
#include "contents/contents.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

namespace {

// The date, time and size field of a file line, as a key.
std::string stamp_key(std::string_view line) {
    std::string key(line.substr(stamp_column, label_column - stamp_column));
    upper_case(key);
    return key;
}

}  // namespace

int run_only_on(const std::string& given, std::vector<std::string>& arguments) {
    CatalogFiles files;
    if (int status = open_catalog_files(arguments, files); status != 0) return status;
    LineChecksums sums;
    if (int status = open_checksums(sums); status != 0) return status;
    TextReader& catalog = *files.catalog;
    DiskNaming naming(given);
    const bool has_list = skip_to_file_list(catalog, [&naming](std::string_view line) { naming.disk_line(line); });
    if (catalog.failed()) return cannot_read_file(catalog_paths.catalog_path, catalog.read_error());
    // No mistyped label may read as "nothing is only there".
    if (naming.outcome() != DiskNaming::one) {
        dos->write_error(naming.refusal());
        return 3;
    }
    const std::string label = naming.key();
    RealPaths paths;
    if (!paths.read(files.names.get())) return cannot_read_file(catalog_paths.names_path, files.names->read_error());

    // What the other disks hold: checksums (of more than nothing), and
    // names with their dates, times and sizes, those without a checksum
    // apart.
    HashTable digests, named, named_unsummed;
    std::vector<std::uint64_t> own;  // where this disk's lines start
    if (has_list) {
        FileLine file;
        std::string_view line, digest;
        for (std::uint64_t offset = catalog.position(); catalog.read_line(line); offset = catalog.position()) {
            if (!split_file_line(line, file)) continue;
            if (compare_upper(label, file.label) == 0) {
                own.push_back(offset);
                continue;
            }
            const bool summed = sums.find(line, file, digest);
            if (summed && !size_field_is(line, 0)) digests.add(digest);
            const std::string key = stamp_key(line) + '\t' + paths.folded_name(file);
            named.add(key);
            if (!summed) named_unsummed.add(key);
        }
    }
    if (catalog.failed()) return cannot_read_file(catalog_paths.catalog_path, catalog.read_error());
    bool any = false;
    std::string text, shown;
    FileLine file;
    std::string_view digest;
    for (std::uint64_t offset : own) {
        if (!catalog.line_at(offset, text) || !split_file_line(text, file)) continue;
        const std::string key = stamp_key(text) + '\t' + paths.folded_name(file);
        const bool empty = size_field_is(text, 0);
        bool copied;
        if (!empty && sums.find(text, file, digest)) {
            // Both with a checksum: the same one; else by name.
            copied = digests.holds(digest) || named_unsummed.holds(key);
        } else {
            copied = named.holds(key);
        }
        if (copied) continue;
        any = true;
        show_found(shown, text, paths.of(file));
        dos->write_console(shown);
    }
    return any ? 1 : 0;
}
