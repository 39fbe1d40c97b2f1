// --duplicates: the files the catalogue holds more than once, on any
// disks: file lines alike in date, time, size and real name.
#include <algorithm>

#include "catalogue/catalogue.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

namespace {

// A real name in the form names are compared in: composed and case-folded
// where it is valid UTF-8, else its bytes with ASCII case ignored.
void fold_name(std::string_view name, std::string& folded) {
    if (unicode_fold(name, folded)) return;
    folded.assign(name);
    ascii_lower_case(folded.data(), folded.data() + folded.size());
}

// The date, time and size of a file line, as it stands.
std::string_view stamp_of(std::string_view line) { return line.substr(stamp_column, label_column - stamp_column); }

// A file line met in the catalogue: where it starts, and the hash of its
// date, time and size.
struct Met {
    std::uint64_t stamp;
    std::uint64_t offset;
};

}  // namespace

std::vector<std::vector<std::size_t>> duplicate_groups(const std::vector<DuplicateCandidate>& candidates,
                                                       std::uint64_t (*hash)(std::string_view)) {
    // Ordered by the hash of what makes a duplicate, then by that itself,
    // then by their order: a group's members side by side, in order.
    struct Keyed {
        std::uint64_t hash;
        std::size_t index;
    };
    std::vector<std::string> keys(candidates.size());
    std::vector<Keyed> keyed(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        keys[i] = candidates[i].stamp;
        keys[i] += '\t';
        keys[i] += candidates[i].name;
        keyed[i] = {hash(keys[i]), i};
    }
    std::sort(keyed.begin(), keyed.end(), [&keys](const Keyed& a, const Keyed& b) {
        if (a.hash != b.hash) return a.hash < b.hash;
        if (int order = keys[a.index].compare(keys[b.index]); order != 0) return order < 0;
        return a.index < b.index;
    });
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < keyed.size();) {
        std::size_t end = i + 1;
        while (end < keyed.size() && keyed[end].hash == keyed[i].hash && keys[keyed[end].index] == keys[keyed[i].index])
            ++end;
        if (end - i > 1) {
            groups.emplace_back();
            for (std::size_t j = i; j < end; ++j) groups.back().push_back(keyed[j].index);
        }
        i = end;
    }
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return groups;
}

int run_duplicates(const std::string* only_label, std::vector<std::string>& arguments) {
    CatalogFiles files;
    if (int status = open_catalog_files(arguments, files); status != 0) return status;
    TextReader& catalog = *files.catalog;
    const std::string label = only_label != nullptr ? typed_label(*only_label) : "";

    // The file list first: each file line's date, time and size, and where
    // it stands. Only lines that share those can be duplicates; they are
    // read again from there.
    std::vector<Met> met;
    if (skip_to_file_list(catalog, nullptr)) {
        std::string_view line;
        for (std::uint64_t offset = catalog.position(); catalog.read_line(line); offset = catalog.position()) {
            if (line.size() <= directory_column) continue;
            if (!label.empty() && compare_upper(label, line.substr(label_column, label_width)) != 0) continue;
            met.push_back({text_hash(stamp_of(line)), offset});
        }
    }
    if (catalog.failed()) return cannot_read_file(catalog_paths.catalog_path, catalog.read_error());
    // Those whose stamp was met before (told by a filter, so a few more
    // come), and then every line of those.
    HashTable again;
    {
        HashFilter seen;
        for (const Met& m : met) {
            if (seen.may_hold(m.stamp))
                again.add(std::string_view(reinterpret_cast<const char*>(&m.stamp), sizeof m.stamp));
            seen.add(m.stamp);
        }
    }
    std::vector<DuplicateCandidate> alike;
    std::vector<std::string> keys;  // "LABEL\tPATH" of each, to be given its real name
    {
        FileLine file;
        std::string text;
        for (const Met& m : met) {
            if (!again.holds(std::string_view(reinterpret_cast<const char*>(&m.stamp), sizeof m.stamp))) continue;
            if (!catalog.line_at(m.offset, text) || !split_file_line(text, file)) continue;
            DuplicateCandidate c{m.offset, std::string(stamp_of(text)), {}};
            std::string lower;
            append_lower_component(lower, file.name);
            fold_name(std::string_view(lower).substr(1), c.name);
            alike.push_back(std::move(c));
            keys.push_back(file.key);
        }
    }
    std::vector<Met>().swap(met);

    // The real names the names file records for them.
    NamesSource source;
    RealDirectories dirs;
    std::string held;
    if (files.names && alike.empty()) {  // read, for a file that cannot be
        std::string_view line;
        while (files.names->read_line(line)) {
        }
        if (files.names->failed()) return cannot_read_file(catalog_paths.names_path, files.names->read_error());
    } else if (files.names) {
        HashTable wanted;
        for (const std::string& key : keys) wanted.add(key);
        HashTable recorded;  // key: the folded real name
        std::string folded;
        auto take = [&](const NamesLine& line) {
            if (is_identity_line(line) || (!label.empty() && line.label != label)) return;
            const std::string_view key(line.label.data(), line.label.size() + 1 + line.path.size());
            if (!wanted.holds(key)) return;
            std::string name;
            append_host_component(name, line.host);
            fold_name(std::string_view(name).substr(1), folded);
            recorded.add(key, folded);
        };
        source.reader = files.names.get();
        if (!read_names_in_order(*files.names, take, held, source.size)) {
            if (files.names->failed()) return cannot_read_file(catalog_paths.names_path, files.names->read_error());
            take_held_names(held, take);
            source.text = &held;
            source.size = held.size();
        }
        dirs.names = &source;
        std::string_view name;
        for (std::size_t i = 0; i < alike.size(); ++i)
            if (recorded.find(keys[i], name)) alike[i].name.assign(name);
    }
    std::vector<std::string>().swap(keys);

    // Grouped by their real names as well: groups of two or more, in the
    // order of their first lines.
    const auto groups = duplicate_groups(alike);
    FileLine file;
    std::string text, shown, path, host, key;
    for (const auto& group : groups) {
        for (std::size_t i : group) {
            if (!catalog.line_at(alike[i].offset, text) || !split_file_line(text, file)) continue;
            path = real_directory(dirs, file.label, file.directory);
            key = file.key;
            key += '\t';
            if (dirs.names != nullptr && look_up_names(*dirs.names, key, host)) {
                append_host_component(path, host);
            } else {
                append_lower_component(path, file.name);
            }
            show_found(shown, text, path);
            dos->write_console(shown);
        }
        dos->write_console("\n");
    }
    return groups.empty() ? 1 : 0;
}
