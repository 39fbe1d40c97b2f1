// --find: the catalogue searched by the names its users gave their files.
// The names file is read first, once: a line whose real name (or real
// path) can match is kept with its real path, built from the lines of its
// disk met so far (a directory's line comes before those below it); so is
// a line that keeps a DOS name from matching. Then the catalogue: each
// file line is matched through those, or as its DOS name in lower case.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

// ---- the search ----

namespace {

// The current disk's lines met so far, "PATH\tHOST\n", in the file's
// order, which is the order of their paths: looked up by halving, which
// costs less than a table that every line would have to be put in.
struct DiskLines {
    std::string text;
    std::vector<std::size_t> starts;
    void clear() {
        text.clear();
        starts.clear();
    }
    // path and host as a names line holds them, one after the other.
    void add(std::string_view path, std::string_view host) {
        starts.push_back(text.size());
        text.append(path.data(), static_cast<std::size_t>(host.data() + host.size() - path.data()));
        text += '\n';
    }
    // Orders a line before, at or after "path\t" (the text ends in an LF).
    int order(std::size_t start, std::string_view path) const {
        const char* line = text.data() + start;
        const std::size_t rest = text.size() - start;
        if (rest <= path.size()) {
            int c = std::memcmp(line, path.data(), rest);
            return c != 0 ? c : -1;
        }
        int c = std::memcmp(line, path.data(), path.size());
        if (c != 0) return c;
        return static_cast<unsigned char>(line[path.size()]) - '\t';
    }
    bool find(std::string_view path, std::string_view& host) const {
        auto at = std::lower_bound(starts.begin(), starts.end(), path,
                                   [this](std::size_t start, std::string_view p) { return order(start, p) < 0; });
        if (at == starts.end() || order(*at, path) != 0) return false;
        const char* begin = text.data() + *at + path.size() + 1;
        host = std::string_view(begin, static_cast<std::size_t>(std::strchr(begin, '\n') - begin));
        return true;
    }
};

// What the names file gives a search.
struct Search {
    const FindPattern* pattern = nullptr;
    std::string only_label;
    RealDirectories* dirs = nullptr;
    DiskLines disk;       // the current disk's lines met so far
    std::string label;    // of that disk
    HashTable matching;   // label and path: real path, of lines that match
    HashTable excluding;  // label and path, of lines whose DOS name alone would match
    HashFilter names;     // the DOS names those end in
    std::string name, path, key, lower;
};

// The real path of a directory from the lines of its disk met so far,
// which hold every directory above it (they sort before it); kept for the
// catalogue's lines where a whole path is matched, since every line then
// needs its directory's.
void disk_directory(Search& s, std::string_view directory, std::string& path) {
    path = real_directory(
        *s.dirs, s.label, directory,
        [&s](std::string_view, std::string_view dos, std::string& host) {
            std::string_view found;
            if (!s.disk.find(dos, found)) return false;
            host.assign(found);
            return true;
        },
        s.pattern->whole_path);
}

// Where the last backslash of a path is (npos: none), eight bytes at a
// time from its end.
std::size_t last_backslash(std::string_view path) {
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
    std::size_t end = path.size();
    for (; end >= 8; end -= 8) {
        std::uint64_t word;
        std::memcpy(&word, path.data() + end - 8, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        const std::uint64_t x = word ^ 0x5c5c5c5c5c5c5c5cull;  // a backslash's byte is 0
        const std::uint64_t zero = ~(((x & low7) + low7) | x | low7);
        if (zero != 0) {
            // Bytes in memory order are the word's from its low end.
            const int byte = (63 - std::countl_zero(zero)) / 8;
            return end - 8 + static_cast<std::size_t>(byte);
        }
    }
    return path.substr(0, end).rfind('\\');
}

void take_names_line(Search& s, const NamesLine& line) {
    if (is_identity_line(line)) return;
    if (!s.only_label.empty() && line.label != s.only_label) return;
    if (line.label != s.label) {
        s.label.assign(line.label);
        s.disk.clear();
    }
    s.disk.add(line.path, line.host);
    const std::size_t cut = last_backslash(line.path);
    if (cut == std::string_view::npos) return;
    // A whole path is made for every catalogue line: the directories it
    // looks up are mostly told apart here.
    if (s.pattern->whole_path)
        s.dirs->named.add(std::string_view(line.label.data(), line.label.size() + 1 + line.path.size()));
    const std::string_view directory = line.path.substr(0, cut == 0 ? 1 : cut);
    const FindPattern& pattern = *s.pattern;
    // Most lines are refused by the first bytes of both names: of the real
    // one as recorded, where no escape starts among them.
    if (!pattern.whole_path && !pattern.ascii_head.empty()) {
        const std::string_view first = line.host.substr(0, pattern.ascii_head.size());
        if (first.find('\\') == std::string_view::npos && refused_by_head(pattern, line.host) &&
            refused_by_head(pattern, line.path.substr(cut + 1)))
            return;
    }
    // The real name, unescaped where it must be.
    std::string_view name = line.host;
    if (name.find('\\') != std::string_view::npos) {
        s.name = unescaped(name);
        name = s.name;
    }
    bool hit;
    if (pattern.whole_path) {
        disk_directory(s, directory, s.path);
        s.path += '/';
        s.path.append(name);
        hit = pattern_matches(pattern, s.path);
    } else {
        hit = !refused_by_head(pattern, name) && pattern_matches(pattern, name);
        if (hit) {
            disk_directory(s, directory, s.path);
            s.path += '/';
            s.path.append(name);
        }
    }
    if (!hit) {
        // Would the line's DOS name match, were this line not there?
        bool would;
        if (pattern.whole_path) {
            s.path.resize(s.path.size() - name.size() - 1);
            append_lower_component(s.path, line.path.substr(cut + 1));
            would = pattern_matches(pattern, s.path);
        } else {
            // ASCII is matched in lower case however it is written.
            std::string_view dos = line.path.substr(cut + 1);
            if (refused_by_head(pattern, dos)) return;
            if (!is_ascii(dos)) {
                s.lower.clear();
                append_lower_component(s.lower, dos);
                dos = std::string_view(s.lower).substr(1);
            }
            would = pattern_matches(pattern, dos);
        }
        if (!would) return;
        // A real name that is the DOS name in other case matches as it does.
        if (!pattern.whole_path && name.size() == line.path.size() - cut - 1 &&
            compare_upper(line.path.substr(cut + 1), name) == 0 && is_ascii(name))
            return;
    }
    s.key.assign(line.label);
    s.key += '\t';
    s.key.append(line.path);
    upper_case(s.key);
    // Catalogue lines go by their DOS names: a name that no kept line ends
    // in needs no look at the tables.
    s.names.add(std::string_view(s.key).substr(s.key.rfind('\\') + 1));
    if (hit) {
        s.matching.add(s.key, s.path);
    } else {
        s.excluding.add(s.key);
    }
}

}  // namespace

bool find_in_catalog(TextReader& catalog, TextReader* names, const FindPattern& pattern, std::string_view only_label,
                     void (*show)(std::string_view match), bool& names_whole) {
    RealDirectories dirs;
    NamesSource source;
    std::string held;
    auto search = std::make_unique<Search>();
    dirs.filtered = pattern.whole_path;
    auto start = [&] {
        search = std::make_unique<Search>();
        search->pattern = &pattern;
        search->only_label.assign(only_label);
        search->dirs = &dirs;
        dirs.clear();
    };
    start();
    names_whole = true;
    if (names != nullptr) {
        auto take = [&](const NamesLine& line) { take_names_line(*search, line); };
        source.reader = names;
        if (!read_names_in_order(*names, take, held, source.size)) {
            if (names->failed()) {
                names_whole = false;
                return false;
            }
            start();
            take_held_names(held, take);
            source.text = &held;
            source.size = held.size();
        }
        dirs.names = &source;
    }
    search->disk.clear();
    Search& s = *search;

    bool matched = false;
    FileLine file;
    std::string_view line, value;
    std::string path, shown;
    // Lines come in the order of their DOS names: what a name decides is
    // worked out once for the lines that share it.
    std::string last_name, upper_name;
    bool name_kept = false, name_matches = false;
    while (catalog.read_line(line)) {
        if (line.size() <= directory_column) continue;
        if (!pattern.whole_path) {
            std::string_view field = line.substr(0, name_width);
            if (field != last_name) {
                last_name.assign(field);
                std::string_view name = field.substr(0, field.find(' '));
                upper_name.assign(name);
                upper_case(upper_name);
                name_kept = s.names.may_hold(upper_name);
                // ASCII is matched in lower case however it is written.
                name_matches = !refused_by_head(pattern, name);
                if (name_matches) {
                    s.lower.clear();
                    append_lower_component(s.lower, name);
                    name_matches =
                        pattern_matches(pattern, is_ascii(name) ? name : std::string_view(s.lower).substr(1));
                }
            }
            if (!name_kept && !name_matches) continue;
        }
        if (!split_file_line(line, file)) continue;
        if (!s.only_label.empty() && file.label != s.only_label) continue;
        if (s.matching.find(file.key, value)) {
            path.assign(value);
        } else if (!pattern.whole_path) {
            if (!name_matches || s.excluding.find(file.key, value)) continue;
            path = real_directory(dirs, file.label, file.directory);
            path += s.lower;
        } else {
            if (s.excluding.find(file.key, value)) continue;
            path = real_directory(dirs, file.label, file.directory);
            append_lower_component(path, file.name);
            if (!pattern_matches(pattern, path)) continue;
        }
        matched = true;
        show_found(shown, line, path);
        show(shown);
    }
    return matched;
}

// ---- the run ----

namespace {

void show_match(std::string_view text) { dos->write_console(text); }

}  // namespace

int run_find(const std::string& pattern, const std::string* only_label, std::vector<std::string>& arguments) {
    CatalogFiles files;
    if (int status = open_catalog_files(arguments, files); status != 0) return status;
    FindPattern compiled;
    compile_pattern(pattern, compiled);
    // The disk list first: a label that names no disk finds nothing.
    DiskNaming naming(only_label != nullptr ? *only_label : "");
    const bool listed = skip_to_file_list(*files.catalog, [&naming](std::string_view line) { naming.disk_line(line); });
    if (files.catalog->failed()) return cannot_read_file(catalog_paths.catalog_path, files.catalog->read_error());
    if (only_label != nullptr && naming.outcome() != DiskNaming::one) {
        dos->write_error(naming.refusal());
        return 1;
    }
    const std::string label = only_label != nullptr ? naming.key() : "";
    bool names_whole = true;
    bool matched =
        listed && find_in_catalog(*files.catalog, files.names.get(), compiled, label, show_match, names_whole);
    if (!names_whole) return cannot_read_file(catalog_paths.names_path, files.names->read_error());
    if (files.catalog->failed()) return cannot_read_file(catalog_paths.catalog_path, files.catalog->read_error());
    return matched ? 0 : 1;
}
