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
    keep_shared_levels(levels_, last_, directory);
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

// A line of the names file kept: the first 32 bits of its key's hash,
// and where it starts (above 24 bits) with the folder of a line that
// matches (below them; RealFolders::none for one whose DOS name alone
// would match). Twelve bytes.
struct Kept {
    std::uint32_t hash;
    std::uint32_t low, high;  // of the place
    std::uint64_t place() const { return std::uint64_t(high) << 32 | low; }
    bool operator<(const Kept& other) const { return hash != other.hash ? hash < other.hash : place() < other.place(); }
};
constexpr std::uint64_t most_kept_offset = std::uint64_t(1) << 40;
std::uint32_t first_bits(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// Where each bucket of hashes sorted (32 bits each) starts, a bucket those
// alike in their first bits: some four a bucket.
class Buckets {
public:
    template <class HashAt>
    void make(std::size_t count, const HashAt& hash_at) {
        int bits = 0;
        while (bits < 28 && (std::size_t(1) << bits) < count / 4) ++bits;
        shift_ = 32 - bits;
        first_.assign((std::size_t(1) << bits) + 1, 0);
        std::size_t at = 0;
        for (std::size_t b = 0; b + 1 < first_.size(); ++b) {
            first_[b] = static_cast<std::uint32_t>(at);
            while (at < count && bucket(hash_at(at)) == b) ++at;
        }
        first_.back() = static_cast<std::uint32_t>(count);
    }
    std::size_t begin(std::uint32_t hash) const { return first_[bucket(hash)]; }
    std::size_t end(std::uint32_t hash) const { return first_[bucket(hash) + 1]; }
    void clear() { std::vector<std::uint32_t>().swap(first_); }

private:
    std::size_t bucket(std::uint32_t hash) const { return shift_ >= 32 ? 0 : hash >> shift_; }
    std::vector<std::uint32_t> first_;
    int shift_ = 32;
};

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
    Buckets kept_buckets;
    RealFolders folders;
    // Past the limit: "LABEL\tPATH\t" of the first line not kept; every
    // line from there on is looked up in the file.
    bool full = false;
    std::string bound, last_kept;
    // Where the names file is read again for a stretch of the catalogue:
    // only the lines of its keys are kept (their hashes' first bits; the
    // filter has the whole hashes).
    bool again = false;
    std::vector<std::uint32_t> wanted;
    Buckets wanted_buckets;
    HashFilter wanted_filter;
    HashFilter names;  // the DOS names of the lines kept (or that would be)
    std::size_t names_added = 0;
    bool any_name = false;  // too many for the filter: any name may be
    std::size_t named_added = 0;
    NamesIndex index;
    std::string name, path, key, dos_lower;

    explicit Search(const FindLimits& given) : limits(given), index(given.index_bytes) {
        if (limits.hash == nullptr) limits.hash = text_hash;
        forget_kept();
    }
    // With the filters (of DOS names, and of the names lines a whole-path
    // pattern keeps) and the keys a stretch wants.
    std::size_t kept_bytes() const {
        return kept.size() * sizeof(Kept) + folders.bytes() + names.bytes() + dirs->named.bytes() +
               wanted.size() * sizeof(wanted[0]) + wanted_filter.bytes();
    }
    // Back to nothing kept, the memory given back.
    void forget_kept() {
        std::vector<Kept>().swap(kept);
        kept.reserve(limits.kept_bytes / sizeof(Kept) + 1);
        kept_buckets.clear();
        folders = RealFolders();
        folders.reserve(limits.kept_bytes);
        full = false;
        bound.clear();
        last_kept.clear();
    }
    bool wants(std::uint64_t hash) const {
        if (!wanted_filter.may_hold(hash)) return false;
        const std::uint32_t first = first_bits(hash);
        for (std::size_t at = wanted_buckets.begin(first), end = wanted_buckets.end(first); at < end; ++at)
            if (wanted[at] == first) return true;
        return false;
    }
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
// Most lines are refused by the first bytes of both names: of the real
// one as recorded, where no escape starts among them.
inline bool refused_at_once(const FindPattern& pattern, const NamesLine& line, std::size_t cut) {
    if (pattern.whole_path || pattern.ascii_head.empty()) return false;
    const std::string_view first = line.host.substr(0, pattern.ascii_head.size());
    return first.find('\\') == std::string_view::npos && refused_by_head(pattern, line.host) &&
           refused_by_head(pattern, line.path.substr(cut + 1));
}

template <class DirectoryOf>
Verdict judge(Search& s, const NamesLine& line, std::size_t cut, bool path_too, const DirectoryOf& directory_of) {
    const FindPattern& pattern = *s.pattern;
    const std::string_view directory = line.path.substr(0, cut == 0 ? 1 : cut);
    if (refused_at_once(pattern, line, cut)) return Verdict::none;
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
            s.dos_lower.clear();
            append_lower_component(s.dos_lower, dos);
            dos = std::string_view(s.dos_lower).substr(1);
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

// Whether a DOS name matches as the catalogue's lines are matched by
// theirs (a name with a blank in it is cut there in the catalogue: said
// not to).
bool dos_name_matches(Search& s, std::string_view dos) {
    if (refused_by_head(*s.pattern, dos) || dos.find(' ') != std::string_view::npos) return false;
    if (!is_ascii(dos)) {
        s.dos_lower.clear();
        append_lower_component(s.dos_lower, dos);
        dos = std::string_view(s.dos_lower).substr(1);
    }
    return pattern_matches(*s.pattern, dos);
}

void take_names_line(Search& s, const NamesLine& line, std::uint64_t offset) {
    if (!s.again)
        s.index.note(offset, std::string_view(
                                 line.label.data(),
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
    if (pattern.whole_path && s.dirs->filtered && !s.again) {
        if (++s.named_added > s.limits.line_hashes) {
            s.dirs->filtered = false;
            s.dirs->named.clear();
        } else {
            s.dirs->named.add(std::string_view(line.label.data(), line.label.size() + 1 + line.path.size()));
        }
    }
    // Past the limit only the DOS names of the lines that count are told.
    if (s.full && (pattern.whole_path || s.any_name || s.again)) return;
    if (refused_at_once(pattern, line, cut)) return;
    const Verdict verdict =
        judge(s, line, cut, false, [&s](std::string_view d) -> const std::string& { return disk_directory(s, d); });
    if (verdict == Verdict::none) return;
    s.key.assign(line.label);
    s.key += '\t';
    s.key.append(line.path);
    upper_case(s.key);
    // Catalogue lines go by their DOS names: a name that no kept line ends
    // in needs no look at the lines kept, unless it matches by itself.
    if (!s.any_name && !s.again && verdict == Verdict::matches && !dos_name_matches(s, line.path.substr(cut + 1))) {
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
    const std::uint64_t hash = s.limits.hash(s.key);
    if (s.again && !s.wants(hash)) return;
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
    const std::uint64_t place = offset << 24 | folder;
    s.kept.push_back({first_bits(hash), static_cast<std::uint32_t>(place), static_cast<std::uint32_t>(place >> 32)});
    s.last_kept.assign(s.key);
}

// The lines kept sorted by hash, and the first of each bucket of them.
void sort_kept(Search& s) {
    std::sort(s.kept.begin(), s.kept.end());
    s.kept_buckets.make(s.kept.size(), [&s](std::size_t at) { return s.kept[at].hash; });
}

// Whether a names line is the file line's (key "LABEL\tPATH", upper case).
bool names_line_of(std::string_view text, const std::string& key, NamesLine& line) {
    return split_names_line(text, line) && line.label.size() + 1 + line.path.size() == key.size() &&
           compare_upper(std::string_view(key).substr(0, line.label.size()), line.label) == 0 &&
           key[line.label.size()] == '\t' &&
           compare_upper(std::string_view(key).substr(line.label.size() + 1), line.path) == 0;
}

// The catalogue read for a search: which of its lines may match, by their
// DOS names, and what each of those is shown with.
class CatalogPass {
public:
    CatalogPass(Search& s, RealDirectories& dirs, const NamesSource& source)
        : s_(s), pattern_(*s.pattern), dirs_(dirs), source_(source) {}
    // Whether a line may match: file then holds it taken apart.
    bool may_match(std::string_view line);
    // After may_match: whether it matches; path then holds its real path.
    bool matches();
    FileLine file;
    std::string path;

private:
    const std::string& directory_of(std::string_view label, std::string_view directory) {
        if (dirs_.made.bytes() > s_.limits.made_bytes) dirs_.made.clear();
        return real_directory(dirs_, label, directory);
    }
    Search& s_;
    const FindPattern& pattern_;
    RealDirectories& dirs_;
    const NamesSource& source_;
    std::string text_, bound_probe_;
    std::vector<std::string> found_lines_;
    NamesLine parts_;
    // Lines come in the order of their DOS names: what a name decides is
    // worked out once for the lines that share it.
    std::string last_name_, upper_name_, lower_;
    bool name_kept_ = false, name_matches_ = false;
};

bool CatalogPass::may_match(std::string_view line) {
    if (line.size() <= directory_column) return false;
    if (!pattern_.whole_path) {
        std::string_view field = line.substr(0, name_width);
        if (field != last_name_) {
            last_name_.assign(field);
            std::string_view name = field.substr(0, field.find(' '));
            upper_name_.assign(name);
            upper_case(upper_name_);
            name_kept_ = s_.any_name || s_.names.may_hold(upper_name_);
            // ASCII is matched in lower case however it is written.
            name_matches_ = !refused_by_head(pattern_, name);
            if (name_matches_) {
                lower_.clear();
                append_lower_component(lower_, name);
                name_matches_ = pattern_matches(pattern_, is_ascii(name) ? name : std::string_view(lower_).substr(1));
            }
        }
        if (!name_kept_ && !name_matches_) return false;
    }
    if (!split_file_line(line, file)) return false;
    return s_.only_label.empty() || file.label == s_.only_label;
}

bool CatalogPass::matches() {
    // What the names file says of the line: a line kept (its place read
    // again, which tells a hash that is another key's), or past those
    // kept, the line looked up.
    Verdict verdict = Verdict::none;
    if (!s_.kept.empty()) {
        const std::uint32_t hash = first_bits(s_.limits.hash(file.key));
        for (std::size_t at = s_.kept_buckets.begin(hash), end = s_.kept_buckets.end(hash); at < end; ++at) {
            const Kept& kept = s_.kept[at];
            if (kept.hash != hash) continue;
            const std::uint64_t place = kept.place();
            if (!names_line_at(source_, place >> 24, text_) || !names_line_of(text_, file.key, parts_)) continue;
            const auto folder = static_cast<std::uint32_t>(place & 0xffffff);
            if (folder == RealFolders::none) {
                verdict = Verdict::excludes;
                continue;
            }
            s_.folders.path(folder, path);
            append_host_component(path, parts_.host);
            verdict = Verdict::matches;
            break;
        }
    }
    if (verdict == Verdict::none && s_.full) {
        bound_probe_.assign(file.key);
        bound_probe_ += '\t';
        if (compare_text(bound_probe_, s_.bound) >= 0) {
            look_up_names_lines(source_, bound_probe_, found_lines_);
            for (const std::string& one : found_lines_) {
                if (!split_names_line(one, parts_)) continue;
                const std::size_t cut = last_backslash(parts_.path);
                if (cut == std::string_view::npos) continue;
                const Verdict said = judge(s_, parts_, cut, true, [&](std::string_view d) -> const std::string& {
                    return directory_of(file.label, d);
                });
                if (said == Verdict::matches) {
                    path.assign(s_.path);
                    verdict = said;
                    break;
                }
                if (said == Verdict::excludes) verdict = said;
            }
        }
    }
    if (verdict == Verdict::excludes) return false;
    if (verdict == Verdict::matches) return true;
    if (!pattern_.whole_path) {
        if (!name_matches_) return false;
        path = directory_of(file.label, file.directory);
        path += lower_;
        return true;
    }
    path = directory_of(file.label, file.directory);
    append_lower_component(path, file.name);
    return pattern_matches(pattern_, path);
}

// Reads the names file again from its start (in the file, or the text
// held), each line to take_names_line; false on a read error.
bool read_names_again(Search& s, TextReader& names, const std::string* held) {
    if (held != nullptr) {
        take_held_placed_names(*held, [&s](const NamesLine& line, std::uint64_t at) { take_names_line(s, line, at); });
        return true;
    }
    auto again = names.lines_from(0);
    std::string_view line;
    std::uint64_t at = again->position();
    while (again->read_line(line)) {
        const std::uint64_t start = at;
        at = again->position();
        NamesLine parts;
        if (split_names_line(line, parts)) take_names_line(s, parts, start);
    }
    return !again->failed();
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
    CatalogPass pass(s, dirs, source);
    bool matched = false;
    std::string shown;
    std::string_view line;
    auto show_line = [&] {
        matched = true;
        show_found(shown, line, pass.path);
        show(shown);
    };
    if (!s.full) {
        sort_kept(s);
        while (catalog.read_line(line))
            if (pass.may_match(line) && pass.matches()) show_line();
        return matched;
    }
    // Past the limit the file list goes in stretches: the keys of the lines
    // of one that may match gathered (as many as the limit has room for),
    // the names file read again for those, and the stretch read again and
    // shown. Where the catalogue cannot be read ahead, every line past the
    // limit is looked up in the names file.
    // (A stretch's lines take some 30 bytes each, kept with their folders
    // and wanted: the next one is as long as the last one showed there is
    // room for.)
    std::size_t most = std::max<std::size_t>(1, limits.kept_bytes / 48);
    s.forget_kept();
    s.again = true;
    for (;;) {
        auto ahead = catalog.lines_from(catalog.position());
        s.wanted.clear();
        s.wanted_filter = HashFilter(most);
        std::uint64_t end = ahead->position();
        while (s.wanted.size() < most && ahead->read_line(line)) {
            end = ahead->position();
            if (pass.may_match(line)) {
                const std::uint64_t hash = s.limits.hash(pass.file.key);
                s.wanted_filter.add(hash);
                s.wanted.push_back(first_bits(hash));
            }
        }
        const bool read_ahead = !ahead->failed();
        const std::size_t gathered = s.wanted.size();
        ahead.reset();
        if (read_ahead && end == catalog.position()) break;  // no line left
        if (!read_ahead) {
            // Everything from here is looked up: as past a limit met at once.
            s.forget_kept();
            s.full = true;
            end = ~std::uint64_t(0);
        } else if (!s.wanted.empty()) {
            std::sort(s.wanted.begin(), s.wanted.end());
            s.wanted.erase(std::unique(s.wanted.begin(), s.wanted.end()), s.wanted.end());
            s.wanted_buckets.make(s.wanted.size(), [&s](std::size_t at) { return s.wanted[at]; });
            s.label.clear();
            if (!read_names_again(s, *names, source.text)) {
                names_whole = false;
                return matched;
            }
            s.disk = DiskLines();
            s.folders.new_disk();
            sort_kept(s);
            // What grew with the stretch's lines, beside what did not.
            const double grew = static_cast<double>(s.kept.size() * sizeof(Kept) + s.folders.bytes() +
                                                    s.wanted.size() * sizeof(s.wanted[0]));
            const double fixed = static_cast<double>(s.kept_bytes()) - grew;
            const double room = (static_cast<double>(limits.kept_bytes) * 0.85 - fixed) / std::max(grew, 1.0);
            if (s.full) {
                most = std::max<std::size_t>(1, most / 2);
            } else if (gathered == most) {
                most = std::max<std::size_t>(
                    1, static_cast<std::size_t>(static_cast<double>(most) * std::min(std::max(room, 0.5), 2.0)));
            }
        }
        while (catalog.position() < end && catalog.read_line(line))
            if (pass.may_match(line) && pass.matches()) show_line();
        if (catalog.position() < end || !read_ahead || catalog.failed()) break;
        s.forget_kept();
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
