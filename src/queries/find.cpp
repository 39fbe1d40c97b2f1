// --find: the catalogue searched by the names its users gave their files.
// The names file is read first, once: a line whose real name (or real
// path) can match is kept, by where it starts and the folder of its real
// directory, built from the lines of its disk met so far (a directory's
// line comes before those below it); so is a line that keeps a DOS name
// from matching. Those kept are held within a limit, whatever matches:
// past it the lines after are looked up in the file, through an index of
// it made on the way. Then the catalogue: each file line is matched
// through those, or as its DOS name in lower case, and shown as it comes.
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

// The real paths of the directories of the lines kept, as a tree: each
// folder its parent and its own part of the real path ("/My Photos"), so
// that what is above a folder is held once for all below it. Folders are
// made for one disk at a time, from the lines of it met so far.
class RealFolders {
public:
    static constexpr std::uint32_t none = 0xffffff;  // no folder: one past the most
    RealFolders() { ends_.push_back(0); }
    void reserve(std::size_t bytes) {
        parents_.reserve(bytes / 8);
        ends_.reserve(bytes / 8);
        text_.reserve(bytes);
    }
    std::size_t bytes() const { return parents_.size() * 8 + text_.size() + children_.bytes(); }
    std::size_t size() const { return ends_.size(); }
    void new_disk() {
        children_.clear();
        levels_.clear();
        last_.clear();
    }
    // The folder of a directory of the current disk, with its real path as
    // real_directory makes it ("\\" and the like: the root, 0); none for a
    // directory with an empty name in it, which needs one of its own.
    std::uint32_t of(std::string_view directory, const DiskLines& disk);
    // A folder that holds a whole real path.
    std::uint32_t whole(std::string_view path) { return add(0, path); }
    void path(std::uint32_t folder, std::string& out);

private:
    std::uint32_t add(std::uint32_t parent, std::string_view part) {
        parents_.push_back(parent);
        text_.append(part);
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
        return static_cast<std::uint32_t>(parents_.size());
    }
    std::vector<std::uint32_t> parents_;  // of folder i + 1
    std::vector<std::uint32_t> ends_;     // of folder i's part in text_; the root's first
    std::string text_;
    HashTable children_;  // of the current disk: parent (4 bytes) and DOS name: the folder (4 bytes)
    // The last directory asked: for each of its directories, where its DOS
    // path ends and its folder.
    struct Level {
        std::size_t end;
        std::uint32_t folder;
    };
    std::vector<Level> levels_;
    std::string last_, probe_, part_;
    std::vector<std::uint32_t> chain_;
};

std::uint32_t RealFolders::of(std::string_view directory, const DiskLines& disk) {
    if (directory.find_first_not_of('\\') == std::string_view::npos) return 0;
    const std::size_t first = directory[0] == '\\' ? 1 : 0;
    if (directory.back() == '\\' || directory.find("\\\\", first) != std::string_view::npos) return none;
    // The directory before is mostly this one or its neighbour: the walk
    // takes up again where the two part.
    std::size_t common = 0;
    const std::size_t most = std::min(last_.size(), directory.size());
    while (common < most && last_[common] == directory[common]) ++common;
    while (!levels_.empty() &&
           !(levels_.back().end < common ||
             (levels_.back().end == common && (common == directory.size() || directory[common] == '\\'))))
        levels_.pop_back();
    std::uint32_t folder = levels_.empty() ? 0 : levels_.back().folder;
    std::size_t from = levels_.empty() ? first : levels_.back().end + 1;
    while (from < directory.size()) {
        std::size_t end = directory.find('\\', from);
        if (end == std::string_view::npos) end = directory.size();
        const std::string_view name = directory.substr(from, end - from);
        probe_.assign(reinterpret_cast<const char*>(&folder), sizeof folder);
        probe_.append(name);
        std::string_view found;
        if (children_.find(probe_, found)) {
            std::memcpy(&folder, found.data(), sizeof folder);
        } else {
            part_.clear();
            std::string_view host;
            if (disk.find(directory.substr(0, end), host)) {
                append_host_component(part_, host);
            } else {
                append_lower_component(part_, name);
            }
            folder = add(folder, part_);
            children_.add(probe_, std::string_view(reinterpret_cast<const char*>(&folder), sizeof folder));
        }
        levels_.push_back({end, folder});
        from = end + 1;
    }
    last_.assign(directory);
    return folder;
}

void RealFolders::path(std::uint32_t folder, std::string& out) {
    chain_.clear();
    for (; folder != 0; folder = parents_[folder - 1]) chain_.push_back(folder);
    out.clear();
    for (auto at = chain_.rbegin(); at != chain_.rend(); ++at)
        out.append(text_, ends_[*at - 1], ends_[*at] - ends_[*at - 1]);
}

// A line of the names file kept: its key's hash, and where it starts
// (above 24 bits) with the folder of a line that matches (below them;
// RealFolders::none for one whose DOS name alone would match).
struct Kept {
    std::uint64_t hash;
    std::uint64_t place;
    bool operator<(const Kept& other) const { return hash != other.hash ? hash < other.hash : place < other.place; }
};
constexpr std::uint64_t most_kept_offset = std::uint64_t(1) << 40;

// What the names file gives a search.
struct Search {
    const FindPattern* pattern = nullptr;
    FindLimits limits;
    std::string only_label;
    RealDirectories* dirs = nullptr;
    DiskLines disk;     // the current disk's lines met so far
    std::string label;  // of that disk
    // The lines that match and those whose DOS name alone would match,
    // up to the limit; then sorted by hash, and found through buckets of
    // the hash's first bits.
    std::vector<Kept> kept;
    std::vector<std::uint32_t> buckets;
    int bucket_shift = 64;
    RealFolders folders;
    // Past the limit: "LABEL\tPATH\t" of the first line not kept; every
    // line from there on is looked up in the file.
    bool full = false;
    std::string bound, last_kept;
    HashFilter names;  // the DOS names of the lines kept (or that would be)
    std::size_t names_added = 0;
    bool any_name = false;  // too many for the filter: any name may be
    std::size_t named_added = 0;
    NamesIndex index;
    std::string name, path, key, lower;

    explicit Search(const FindLimits& given) : limits(given), index(given.index_bytes) {
        if (limits.hash == nullptr) limits.hash = text_hash;
        kept.reserve(limits.kept_bytes / sizeof(Kept) + 1);
        folders.reserve(limits.kept_bytes);
    }
    std::size_t kept_bytes() const { return kept.size() * sizeof(Kept) + folders.bytes(); }
};

// The real path of a directory from the lines of its disk met so far,
// which hold every directory above it (they sort before it); kept for the
// catalogue's lines where a whole path is matched, since every line then
// needs its directory's.
const std::string& disk_directory(Search& s, std::string_view directory) {
    if (s.dirs->made.bytes() > s.limits.made_bytes) s.dirs->made.clear();
    return real_directory(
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

// What a names line decides of its file line.
enum class Verdict { none, matches, excludes };

// Whether a names line's real name (or real path) matches, or else its
// DOS name alone would: the directory's real path from directory_of,
// asked only where it is needed (with path_too, for a match; path then
// holds the real path). cut: where the path's last backslash is.
template <class DirectoryOf>
Verdict judge(Search& s, const NamesLine& line, std::size_t cut, bool path_too, const DirectoryOf& directory_of) {
    const FindPattern& pattern = *s.pattern;
    const std::string_view directory = line.path.substr(0, cut == 0 ? 1 : cut);
    // Most lines are refused by the first bytes of both names: of the real
    // one as recorded, where no escape starts among them.
    if (!pattern.whole_path && !pattern.ascii_head.empty()) {
        const std::string_view first = line.host.substr(0, pattern.ascii_head.size());
        if (first.find('\\') == std::string_view::npos && refused_by_head(pattern, line.host) &&
            refused_by_head(pattern, line.path.substr(cut + 1)))
            return Verdict::none;
    }
    // The real name, unescaped where it must be.
    std::string_view name = line.host;
    if (name.find('\\') != std::string_view::npos) {
        s.name = unescaped(name);
        name = s.name;
    }
    bool hit;
    if (pattern.whole_path) {
        s.path = directory_of(directory);
        s.path += '/';
        s.path.append(name);
        hit = pattern_matches(pattern, s.path);
    } else {
        hit = !refused_by_head(pattern, name) && pattern_matches(pattern, name);
        if (hit && path_too) {
            s.path = directory_of(directory);
            s.path += '/';
            s.path.append(name);
        }
    }
    if (hit) return Verdict::matches;
    // Would the line's DOS name match, were this line not there?
    bool would;
    if (pattern.whole_path) {
        s.path.resize(s.path.size() - name.size() - 1);
        append_lower_component(s.path, line.path.substr(cut + 1));
        would = pattern_matches(pattern, s.path);
    } else {
        // ASCII is matched in lower case however it is written.
        std::string_view dos = line.path.substr(cut + 1);
        if (refused_by_head(pattern, dos)) return Verdict::none;
        if (!is_ascii(dos)) {
            s.lower.clear();
            append_lower_component(s.lower, dos);
            dos = std::string_view(s.lower).substr(1);
        }
        would = pattern_matches(pattern, dos);
    }
    if (!would) return Verdict::none;
    // A real name that is the DOS name in other case matches as it does.
    if (!pattern.whole_path && name.size() == line.path.size() - cut - 1 &&
        compare_upper(line.path.substr(cut + 1), name) == 0 && is_ascii(name))
        return Verdict::none;
    return Verdict::excludes;
}

void take_names_line(Search& s, const NamesLine& line, std::uint64_t offset) {
    s.index.note(offset,
                 std::string_view(line.label.data(),
                                  static_cast<std::size_t>(line.host.data() + line.host.size() - line.label.data())));
    if (is_identity_line(line)) return;
    if (!s.only_label.empty() && line.label != s.only_label) return;
    const FindPattern& pattern = *s.pattern;
    if (line.label != s.label) {
        s.label.assign(line.label);
        s.disk.clear();
        s.folders.new_disk();
    }
    if (!s.full) s.disk.add(line.path, line.host);
    const std::size_t cut = last_backslash(line.path);
    if (cut == std::string_view::npos) return;
    // A whole path is made for every catalogue line: the directories it
    // looks up are mostly told apart here.
    if (pattern.whole_path && s.dirs->filtered) {
        if (++s.named_added > s.limits.line_hashes) {
            s.dirs->filtered = false;
            s.dirs->named.clear();
        } else {
            s.dirs->named.add(std::string_view(line.label.data(), line.label.size() + 1 + line.path.size()));
        }
    }
    // Past the limit only the DOS names of the lines that count are told.
    if (s.full && (pattern.whole_path || s.any_name)) return;
    const Verdict verdict =
        judge(s, line, cut, false, [&s](std::string_view d) -> const std::string& { return disk_directory(s, d); });
    if (verdict == Verdict::none) return;
    s.key.assign(line.label);
    s.key += '\t';
    s.key.append(line.path);
    upper_case(s.key);
    // Catalogue lines go by their DOS names: a name that no kept line ends
    // in needs no look at the lines kept.
    if (!s.any_name) {
        const std::string_view dos = std::string_view(s.key).substr(s.key.rfind('\\') + 1);
        if (!s.names.may_hold(dos)) {
            if (++s.names_added > s.limits.name_hashes) {
                s.any_name = true;
                s.names.clear();
            } else {
                s.names.add(dos);
            }
        }
    }
    if (s.full) return;
    // Lines of one key stand together: all of them are kept, or none.
    const std::string_view directory = line.path.substr(0, cut == 0 ? 1 : cut);
    const bool room =
        s.kept_bytes() < s.limits.kept_bytes && offset < most_kept_offset &&
        s.folders.size() + static_cast<std::size_t>(std::count(directory.begin(), directory.end(), '\\')) <
            RealFolders::none;
    if (!room && s.key != s.last_kept) {
        s.full = true;
        s.bound = s.key;
        s.bound += '\t';
        s.disk = DiskLines();
        s.folders.new_disk();
        return;
    }
    std::uint32_t folder = RealFolders::none;
    if (verdict == Verdict::matches) {
        folder = s.folders.of(directory, s.disk);
        if (folder == RealFolders::none) folder = s.folders.whole(disk_directory(s, directory));
    }
    s.kept.push_back({s.limits.hash(s.key), offset << 24 | folder});
    s.last_kept.assign(s.key);
}

// The lines kept sorted by hash, and the first of each bucket of them.
void sort_kept(Search& s) {
    std::sort(s.kept.begin(), s.kept.end());
    int bits = 0;
    while (bits < 30 && (std::size_t(1) << bits) < s.kept.size() / 2) ++bits;
    s.bucket_shift = 64 - bits;
    s.buckets.assign((std::size_t(1) << bits) + 1, 0);
    std::size_t at = 0;
    for (std::size_t b = 0; b + 1 < s.buckets.size(); ++b) {
        s.buckets[b] = static_cast<std::uint32_t>(at);
        while (at < s.kept.size() && (s.kept[at].hash >> 1 >> (s.bucket_shift - 1)) == b) ++at;
    }
    s.buckets.back() = static_cast<std::uint32_t>(s.kept.size());
}

// Whether a names line is the file line's (key "LABEL\tPATH", upper case).
bool names_line_of(std::string_view text, const std::string& key, NamesLine& line) {
    return split_names_line(text, line) && line.label.size() + 1 + line.path.size() == key.size() &&
           compare_upper(std::string_view(key).substr(0, line.label.size()), line.label) == 0 &&
           key[line.label.size()] == '\t' &&
           compare_upper(std::string_view(key).substr(line.label.size() + 1), line.path) == 0;
}

}  // namespace

bool find_in_catalog(TextReader& catalog, TextReader* names, const FindPattern& pattern, std::string_view only_label,
                     void (*show)(std::string_view match), bool& names_whole, const FindLimits& limits) {
    RealDirectories dirs;
    NamesSource source;
    std::string held;
    std::unique_ptr<Search> search;
    auto start = [&] {
        search.reset();
        search = std::make_unique<Search>(limits);
        search->pattern = &pattern;
        search->only_label.assign(only_label);
        search->dirs = &dirs;
        dirs.clear();
        dirs.filtered = pattern.whole_path;
        dirs.named.clear();
    };
    start();
    names_whole = true;
    if (names != nullptr) {
        auto take = [&](const NamesLine& line, std::uint64_t offset) { take_names_line(*search, line, offset); };
        source.reader = names;
        if (!read_placed_names(*names, take, held, source.size)) {
            if (names->failed()) {
                names_whole = false;
                return false;
            }
            start();
            take_held_placed_names(held, take);
            source.text = &held;
            source.size = held.size();
        }
        dirs.names = &source;
        source.index = &search->index;
    }
    Search& s = *search;
    s.disk = DiskLines();
    s.folders.new_disk();
    sort_kept(s);

    bool matched = false;
    FileLine file;
    std::string_view line;
    std::string path, shown, text, bound_probe;
    std::vector<std::string> found_lines;
    NamesLine parts;
    // Lines come in the order of their DOS names: what a name decides is
    // worked out once for the lines that share it.
    std::string last_name, upper_name;
    bool name_kept = false, name_matches = false;
    auto directory_of = [&](std::string_view label, std::string_view directory) -> const std::string& {
        if (dirs.made.bytes() > s.limits.made_bytes) dirs.made.clear();
        return real_directory(dirs, label, directory);
    };
    while (catalog.read_line(line)) {
        if (line.size() <= directory_column) continue;
        if (!pattern.whole_path) {
            std::string_view field = line.substr(0, name_width);
            if (field != last_name) {
                last_name.assign(field);
                std::string_view name = field.substr(0, field.find(' '));
                upper_name.assign(name);
                upper_case(upper_name);
                name_kept = s.any_name || s.names.may_hold(upper_name);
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
        // What the names file says of the line: a line kept (its place read
        // again, which tells a hash that is another key's), or past those
        // kept, the line looked up.
        Verdict verdict = Verdict::none;
        if (!s.kept.empty()) {
            const std::uint64_t hash = s.limits.hash(file.key);
            const std::size_t bucket = static_cast<std::size_t>(hash >> 1 >> (s.bucket_shift - 1));
            for (std::size_t at = s.buckets[bucket], end = s.buckets[bucket + 1]; at < end; ++at) {
                const Kept& kept = s.kept[at];
                if (kept.hash != hash) continue;
                if (!names_line_at(source, kept.place >> 24, text) || !names_line_of(text, file.key, parts)) continue;
                const auto folder = static_cast<std::uint32_t>(kept.place & 0xffffff);
                if (folder == RealFolders::none) {
                    verdict = Verdict::excludes;
                    continue;
                }
                s.folders.path(folder, path);
                append_host_component(path, parts.host);
                verdict = Verdict::matches;
                break;
            }
        }
        if (verdict == Verdict::none && s.full) {
            bound_probe.assign(file.key);
            bound_probe += '\t';
            if (compare_text(bound_probe, s.bound) >= 0) {
                look_up_names_lines(source, bound_probe, found_lines);
                for (const std::string& one : found_lines) {
                    if (!split_names_line(one, parts)) continue;
                    const std::size_t cut = last_backslash(parts.path);
                    if (cut == std::string_view::npos) continue;
                    const Verdict said = judge(s, parts, cut, true, [&](std::string_view d) -> const std::string& {
                        return directory_of(file.label, d);
                    });
                    if (said == Verdict::matches) {
                        path.assign(s.path);
                        verdict = said;
                        break;
                    }
                    if (said == Verdict::excludes) verdict = said;
                }
            }
        }
        if (verdict == Verdict::excludes) continue;
        if (verdict == Verdict::none) {
            if (!pattern.whole_path) {
                if (!name_matches) continue;
                path = directory_of(file.label, file.directory);
                path += s.lower;
            } else {
                path = directory_of(file.label, file.directory);
                append_lower_component(path, file.name);
                if (!pattern_matches(pattern, path)) continue;
            }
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
