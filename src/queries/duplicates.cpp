// --duplicates: the files the catalogue holds more than once, on any
// disks: file lines alike in date, time, size and real name.
#include <algorithm>
#include <cstring>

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

// A hash of a short field, eight bytes at a time.
std::uint64_t field_hash(std::string_view field) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ field.size();
    for (std::size_t at = 0; at < field.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, field.data() + at, std::min<std::size_t>(8, field.size() - at));
        hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    }
    return hash;
}

// A hash as a key of the table, which is its own hash there.
std::string_view as_key(const std::uint64_t& hash) {
    return std::string_view(reinterpret_cast<const char*>(&hash), sizeof hash);
}

}  // namespace

std::uint64_t file_size(TextReader& file) {
    char byte;
    std::uint64_t low = 0, high = 1;  // a byte at low - 1 (or low 0), none at high
    while (file.read_at(high - 1, &byte, 1) == 1) {
        low = high;
        if (high > (UINT64_MAX >> 2)) return high;
        high *= 2;
    }
    while (high - low > 1) {
        const std::uint64_t middle = low + (high - low) / 2;
        (file.read_at(middle - 1, &byte, 1) == 1 ? low : high) = middle;
    }
    return low;
}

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
    std::string label;  // of the disk --disk names, upper-cased; "": every disk

    // The file list twice. First each file line's date, time and size go
    // into a filter, and those met again into a second one: only lines
    // that share them can be duplicates.
    auto of_disk = [&label](std::string_view line) {
        return line.size() > directory_column &&
               (label.empty() || compare_upper(label, line.substr(label_column, label_width)) == 0);
    };
    HashFilter twice;
    std::uint64_t list_at = 0;
    DiskNaming naming(only_label != nullptr ? *only_label : "");
    bool has_list = skip_to_file_list(catalog, [&naming](std::string_view line) { naming.disk_line(line); });
    if (only_label != nullptr && !catalog.failed()) {
        if (naming.outcome() != DiskNaming::one) {
            dos->write_error(naming.refusal());
            return 1;
        }
        label = naming.key();
    }
    if (has_list) {
        list_at = catalog.position();
        // Sized for as many lines as the file can hold, so that a stamp is
        // told by one look.
        HashFilter seen(static_cast<std::size_t>(file_size(catalog) / (directory_column + 2)));
        // The stamps of a few lines at a time, their places in the filter
        // asked of memory before they are looked at, side by side.
        std::uint64_t stamps[64];
        std::size_t held = 0;
        auto look = [&] {
            for (std::size_t i = 0; i < held; ++i) seen.prefetch(stamps[i]);
            for (std::size_t i = 0; i < held; ++i) {
                if (seen.may_hold(stamps[i])) {
                    twice.add(stamps[i]);
                } else {
                    seen.add(stamps[i]);
                }
            }
            held = 0;
        };
        std::string_view line;
        while (catalog.read_line(line)) {
            if (!of_disk(line)) continue;
            stamps[held++] = field_hash(stamp_of(line));
            if (held == std::size(stamps)) look();
        }
        look();
    }
    if (catalog.failed()) return cannot_read_file(catalog_paths.catalog_path, catalog.read_error());
    // Then again from there: the lines those filters let through (a few
    // more than share their stamps), of which those whose stamp another of
    // them has stay.
    std::vector<DuplicateCandidate> alike;
    HashFilter wanted;  // "LABEL\tPATH" of each, to be given its real name
    if (has_list) {
        std::vector<bool> shared;
        HashTable first;  // stamp: the place in alike of the first line with it
        auto list = catalog.lines_from(list_at);
        FileLine file;
        std::string_view line, at;
        std::string lower;
        for (std::uint64_t offset = list->position(); list->read_line(line); offset = list->position()) {
            if (!of_disk(line)) continue;
            const std::uint64_t stamp = field_hash(stamp_of(line));
            if (!twice.may_hold(stamp) || !split_file_line(line, file)) continue;
            const std::size_t place = alike.size();
            if (first.find(as_key(stamp), at, stamp)) {
                std::size_t earlier;
                std::memcpy(&earlier, at.data(), sizeof earlier);
                shared[earlier] = true;
                shared.push_back(true);
            } else {
                first.add(as_key(stamp), std::string_view(reinterpret_cast<const char*>(&place), sizeof place), stamp);
                shared.push_back(false);
            }
            DuplicateCandidate c{offset, std::string(stamp_of(line)), {}};
            lower.clear();
            append_lower_component(lower, file.name);
            fold_name(std::string_view(lower).substr(1), c.name);
            alike.push_back(std::move(c));
            wanted.add(file.key);
        }
        if (list->failed()) return cannot_read_file(catalog_paths.catalog_path, list->read_error());
        std::size_t kept = 0;
        for (std::size_t i = 0; i < alike.size(); ++i) {
            if (!shared[i]) continue;
            if (kept != i) alike[kept] = std::move(alike[i]);
            ++kept;
        }
        alike.resize(kept);
    }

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
        HashTable recorded;  // key: the folded real name
        std::string folded;
        auto take = [&](const NamesLine& line) {
            if (is_identity_line(line) || (!label.empty() && line.label != label)) return;
            const std::string_view key(line.label.data(), line.label.size() + 1 + line.path.size());
            if (!wanted.may_hold(key)) return;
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
        // Each line's key again, from the line read again, where the names
        // file records any of them: keys of deep paths are long.
        std::string_view name;
        FileLine file;
        std::string text;
        for (std::size_t i = 0; i < alike.size() && recorded.size() > 0; ++i)
            if (catalog.line_at(alike[i].offset, text) && split_file_line(text, file) && recorded.find(file.key, name))
                alike[i].name.assign(name);
    }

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
