// The catalogue-wide queries, which read the catalogue and its names file
// in place of cataloguing: --find, --disks, --duplicates, --remove, --tree;
// their options, and what they share: the catalogue and its names file
// read once each, file lines taken apart, real paths made, one hash table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/text_order.hpp"
#include "contents/contents.hpp"
#include "names/names.hpp"
#include "platform/platform.hpp"
#include "platform/utf8.hpp"

// ---- the options (options.cpp) ----

// What the catalogue-wide options ask in place of cataloguing: nothing
// (the disk loop runs), --find PATTERN, --disks, --duplicates, --remove
// LABEL or --tree LABEL (value the pattern or label), with --disk LABEL
// (disk).
struct QueryRequest {
    enum Kind { none, find, disks, duplicates, remove, tree, copies, only_on, manifest } kind = none;
    std::string value;
    bool one_disk = false;
    std::string disk;
};
// Whether name ("--find") is one of them, and whether it takes a value.
bool is_query_option(std::string_view name, bool& takes_value);
// The option that asks for a kind ("--find").
const char* query_option_name(QueryRequest::Kind kind);
// Takes one: false, with why, when it cannot go with those taken before.
bool take_query_option(QueryRequest& request, std::string_view name, const std::string& value, std::string& refusal);
// Once all are taken: false, with why, when they do not go together.
bool check_query_options(const QueryRequest& request, std::string& refusal);
// Their lines of --help.
extern const char query_options_help[];

// ---- the runs (find.cpp, disks.cpp, duplicates.cpp, remove.cpp, tree.cpp) ----

// The run of the query asked, with the DOS arguments: its exit status (0
// or 1 as each option has it, 3 when the catalogue or the names file
// cannot be read; a bad DOS argument throws ProgramEnd).
int run_query(const QueryRequest& request, std::vector<std::string>& arguments);
int run_find(const std::string& pattern, const std::string* only_label, std::vector<std::string>& arguments);
int run_disks(std::vector<std::string>& arguments);
int run_duplicates(const std::string* only_label, std::vector<std::string>& arguments);
int run_remove(const std::string& label, std::vector<std::string>& arguments);
int run_tree(const std::string& label, std::vector<std::string>& arguments);
int run_copies(const std::string* only_label, std::vector<std::string>& arguments);
int run_only_on(const std::string& label, std::vector<std::string>& arguments);
int run_manifest(const std::string& label, std::vector<std::string>& arguments);

// A label as a typed one is taken: upper-cased, blank-filled to 11 bytes,
// cut as the label dialogue cuts a longer one.
std::string typed_label(std::string_view label);

// ---- shell patterns (pattern.cpp) ----

// A shell pattern made ready for matching many names.
struct FindPattern {
    std::string text;
    std::u32string bytes;  // its bytes
    std::u32string chars;  // its folded characters, where it is valid UTF-8
    bool has_chars = false;
    bool whole_path = false;  // it holds a `/`: whole real paths are matched
    // Literal runs of its folded characters, ASCII only, that an ASCII
    // text it matches starts with, ends with and holds somewhere: a quick
    // refusal of most texts before the matching proper.
    std::string ascii_head, ascii_tail, ascii_part;
    // Of bytes and of chars, read once: for a `[`, what it starts (a set,
    // a plain unit, or a set that matches nothing) and where the pattern
    // goes on after it; for a `*`, the last `*` of its run; and the fewest
    // units a text it matches has.
    struct Steps {
        std::vector<std::uint8_t> form;
        std::vector<std::size_t> next;
        std::size_t fewest = 0;
    };
    Steps byte_steps, char_steps;
};
void compile_pattern(std::string_view pattern, FindPattern& out);

// Whether a shell pattern matches text, case ignored: where both are valid
// UTF-8, over their characters in composed form and case-folded, else over
// bytes with ASCII case ignored. `*` matches any run of units and `?` any
// one (both matching `/` and a leading `.`), `[...]` one unit of the set
// (ranges and `[:alpha:]` classes allowed), `[!...]` or `[^...]` one unit
// not in it; every other unit, `\` included, matches itself.
bool pattern_matches(const FindPattern& pattern, std::string_view text);
bool pattern_matches(std::string_view pattern, std::string_view text);
// Whether text is refused by its first bytes alone, as pattern_matches
// would refuse it: it starts in ASCII, and unlike the pattern's head. An
// ASCII unit before another stays one unit of its own however the text is
// matched, and one that folding composes with what follows is no ASCII.
inline bool refused_by_head(const FindPattern& pattern, std::string_view text) {
    const std::string& head = pattern.ascii_head;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (i == text.size()) return true;  // all ASCII, and shorter
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) return false;
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != head[i]) return true;
    }
    return false;
}

// ---- the search (find.cpp) ----

// Shows every file line of the catalogue (read to its file list) whose
// real name (or, when the pattern holds a `/`, real path) the pattern
// matches, of the disk only_label where that is not empty: the line, two
// blanks, the escaped real path and LF. The names file (none: null) is
// read first, once, holding only what can match; a directory's real name
// that it did not keep is looked up in the file (it is sorted). True when
// any matched; names_whole is false when the names file could not be read
// to its end (nothing is shown then, or where it was read again, nothing
// more).
// It holds what the names file decides within some MB, whatever matches:
// past them the file list goes in stretches, the names file read again
// for each (and past them again, or where the catalogue cannot be read
// ahead, its lines are looked up where they stand). A test makes those MB
// few, so that every way is taken, and gives a hash that collides.
struct FindLimits {
    std::size_t kept_bytes = std::size_t(15) << 20;     // the lines kept, their folders and the filters
    std::size_t index_bytes = std::size_t(3) << 20;     // the index of the names file
    std::size_t name_hashes = std::size_t(1) << 20;     // DOS names of the lines kept
    std::size_t line_hashes = std::size_t(1) << 20;     // names lines, for a whole-path pattern
    std::size_t made_bytes = std::size_t(1) << 20;      // real paths of directories met
    std::uint64_t (*hash)(std::string_view) = nullptr;  // text_hash
};
bool find_in_catalog(TextReader& catalog, TextReader* names, const FindPattern& pattern, std::string_view only_label,
                     void (*show)(std::string_view match), bool& names_whole, const FindLimits& limits = {});

// ---- duplicates (duplicates.cpp) ----

// A file line that may have duplicates: where it starts in the catalogue,
// and what makes another its duplicate: its date, time and size as the
// line holds them, and its real name folded as names are compared.
struct DuplicateCandidate {
    std::uint64_t offset;
    std::string stamp;
    std::string name;
};
// The hash every table and filter of the queries takes of a text.
inline std::uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
// The groups of candidates alike in both, two or more each: each group
// their places in candidates in order, the groups in the order of their
// first. They are sorted by hash, which only the texts themselves part.
std::vector<std::vector<std::size_t>> duplicate_groups(const std::vector<DuplicateCandidate>& candidates,
                                                       std::uint64_t (*hash)(std::string_view) = text_hash);

// ---- the hash table and its filter (hash_table.cpp) ----

// Hashes met, kept as a few bits each: one added is always said to be
// there, one never added mostly is not (one in a hundred or so is). Grows
// by layers as hashes come, some sixteen bits each.
class HashFilter {
public:
    HashFilter() = default;
    // One that holds some expected hashes in its first layer (a hash is then
    // told by one look).
    explicit HashFilter(std::size_t expected) : first_(expected) {}
    void add(std::uint64_t hash);
    bool may_hold(std::uint64_t hash) const;
    std::size_t bytes() const;
    // Asks memory for what add and may_hold of hash will look at.
    void prefetch(std::uint64_t hash) const;
    void add(std::string_view key) { add(text_hash(key)); }
    bool may_hold(std::string_view key) const { return may_hold(text_hash(key)); }
    void clear() { layers_.clear(); }

private:
    struct Layer {
        std::vector<std::uint64_t> words;
        std::size_t count = 0;
    };
    std::vector<Layer> layers_;
    std::size_t first_ = 0;
};

// Texts by key, held one after another in one block (a key alone, when
// only its presence counts): a key added again keeps its first text. A
// filter in front of the slots tells most keys not held without a look at
// them.
class HashTable {
public:
    void add(std::string_view key, std::string_view value = {}) { add(key, value, text_hash(key)); }
    bool find(std::string_view key, std::string_view& value) const { return find(key, value, text_hash(key)); }
    bool holds(std::string_view key) const {
        std::string_view unused;
        return find(key, unused);
    }
    // The same with the key's hash given (a key that is itself one).
    void add(std::string_view key, std::string_view value, std::uint64_t hash);
    bool find(std::string_view key, std::string_view& value, std::uint64_t hash) const;
    // Entries by their places, 0 on in the order they were added (the
    // place of a key added again is its first one's).
    std::size_t place_of_added(std::string_view key, std::string_view value = {});
    bool find_place(std::string_view key, std::size_t& place) const;
    std::string_view key_at(std::size_t place) const {
        return std::string_view(arena_.data() + entries_[place].at, entries_[place].key_length);
    }
    std::string_view value_at(std::size_t place) const {
        const Entry& e = entries_[place];
        return std::string_view(arena_.data() + e.at + e.key_length, e.value_length);
    }
    std::size_t size() const { return entries_.size(); }
    // What its entries take, about (not what it grew to).
    std::size_t bytes() const { return arena_.size() + entries_.size() * (sizeof(Entry) + 8) + filter_.bytes(); }
    void clear();

private:
    struct Entry {
        std::uint64_t hash;
        std::size_t at;  // of the key in arena_, its text right after it
        std::size_t key_length, value_length;
    };
    std::size_t slot_of(std::uint64_t hash, std::string_view key) const;
    std::string arena_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // an entry's index + 1, 0 when free
    HashFilter filter_;
};

// ---- real paths (real_paths.cpp) ----

// Of the levels of the directory asked before (each where its DOS path
// ends), keeps those the directory asked now shares with it.
template <typename Level>
void keep_shared_levels(std::vector<Level>& levels, std::string_view before, std::string_view directory) {
    std::size_t common = 0;
    const std::size_t most = std::min(before.size(), directory.size());
    while (common < most && before[common] == directory[common]) ++common;
    while (!levels.empty() &&
           !(levels.back().end < common ||
             (levels.back().end == common && (common == directory.size() || directory[common] == '\\'))))
        levels.pop_back();
}

// The real paths of directories: those of short paths kept whole, and a
// tree of those deeper, each with its parent and its own real name, so
// that memory grows with the names of a tree, not the lengths of its
// paths.
struct RealDirectories {
    const NamesSource* names = nullptr;  // where a directory's real name is looked up
    bool filtered = false;               // every names line's key is in named
    HashFilter named;                    // "LABEL\tPATH" of every names line
    // 'R' + label: "", for a disk's root; 'C' + its parent's place (8
    // bytes) + DOS name: real name, for a directory.
    HashTable tree;
    HashTable made;  // "LABEL\tPATH": real path, of a directory whose path is short
    // The last deep directory made: its path and, for each of its
    // directories, where its DOS path ends, its place and its real path's
    // length.
    struct Level {
        std::size_t end, place, length;
    };
    std::vector<Level> levels;
    std::string deep_label, deep_directory, deep;
    std::string last_label, last_directory, found;
    const std::string* last = nullptr;  // the real path of the last one asked
    std::string probe, key, host, component, whole;
    std::vector<std::size_t> chain;  // of short_directory
    void clear();
};
// The real path of a directory of a disk ("/My Photos/2024"; "" for the
// root), label and directory in upper case: each of its directories named
// as the names file records it, else by its DOS name in lower case. Good
// until the next call.
const std::string& real_directory(RealDirectories& dirs, std::string_view label, std::string_view directory);
// The same with the real name of a directory not met before found by
// host_of: from its key ("LABEL\tPATH\t") or its DOS path, the escaped
// host name; false for none. Where keep is false, a path that is short is
// not kept (one made for a few lines only).
using HostOf = std::function<bool(std::string_view key, std::string_view path, std::string& host)>;
const std::string& real_directory(RealDirectories& dirs, std::string_view label, std::string_view directory,
                                  const HostOf& host_of, bool keep);

// Path components as a real path takes them: a host name as the names
// file records it (escaped), a DOS name in lower case.
void append_host_component(std::string& path, std::string_view escaped);
void append_lower_component(std::string& path, std::string_view dos);

// ---- the catalogue opened, its file lines (catalog_files.cpp) ----

// Reads the catalogue past its disk list (each of its lines handed to
// disk_line) and the lines above the file list; false when it ends first.
bool skip_to_file_list(TextReader& catalog, const std::function<void(std::string_view)>& disk_line);

// A found line as --find shows it: the line, two blanks, the escaped real
// path, LF.
void show_found(std::string& shown, std::string_view line, std::string_view real_path);

// The catalogue that the DOS arguments name, past its heading, and its
// names file (null when there is none). 0, or the status of a refusal
// (said on standard error).
struct CatalogFiles {
    std::unique_ptr<TextReader> catalog;
    std::unique_ptr<TextReader> names;
};
int open_catalog_files(std::vector<std::string>& arguments, CatalogFiles& files);
// "quarv: cannot read PATH: REASON" on standard error; status 3.
int cannot_read_file(const std::string& path, Status why);

// ---- a disk named on the command line (named_disk.cpp) ----

// Which disk of the disk list a LABEL given to --disk, --remove, --tree,
// --only-on or --manifest names: the one whose label is LABEL as a typed
// label would be (upper-cased, blank-filled, cut to 11 bytes; the
// catalogue writes labels in its own case, so ASCII case is ignored);
// where none is, the one disk whose label equals LABEL cut to 11 bytes,
// trailing blanks dropped from both, compared as real names are (NFC and
// Unicode's case folding), so `fotos äöü` names `FOTOS ÄÖ`. Fed the lines
// of the disk list in their order.
class DiskNaming {
public:
    explicit DiskNaming(std::string_view given);
    void disk_line(std::string_view line);

    enum Outcome { one, none, several };
    Outcome outcome() const;
    // The disk's label as the disk list holds it, when it names one.
    const std::string& label() const;
    // That label upper-cased, as FileLine::label and a names line's
    // upper-cased label hold it.
    std::string key() const;
    // "quarv: no disk LABEL in the catalog\n" or "quarv: LABEL names more
    // than one disk in the catalog\n", LABEL as given; "" when it names one.
    std::string refusal() const;

private:
    std::string given_, typed_, folded_, probe_;
    std::string label_, alike_label_;
    bool exact_ = false, alike_ = false, several_ = false;
};

// ---- a disk's folders (tree.cpp) ----

// The folders of one disk, each with the files and bytes in and below it:
// every folder that holds a file line, and every folder above one; the
// root always.
class FolderTree {
public:
    FolderTree();
    // A file line's directory (its DOS path from the root, "\\" or
    // "\\DOCS\\1988", in any case) and its size in bytes.
    void add_file(std::string_view directory, std::uint64_t bytes);
    // A folder's real name as the names file records it, unescaped (a
    // path that is no folder of the tree is passed over); one not given
    // one is its DOS name in lower case.
    void name(std::string_view directory, std::string_view host);
    // Each folder in tree order, a folder before those within it, the
    // folders of one in byte order of their real names: its real path
    // escaped and ending in "/", two blanks, "N files", two blanks,
    // "B bytes", LF.
    void show(const std::function<void(std::string_view)>& write);

private:
    struct Folder {
        std::string dos;  // its own DOS name, upper case
        std::string name;
        std::size_t parent;
        std::uint64_t files, bytes;  // those directly in it
    };
    bool child(std::size_t parent, std::string_view dos, bool make, std::size_t& at);
    bool folder(std::string_view directory, bool make, std::size_t& at);
    std::vector<Folder> folders_;
    HashTable index_;  // parent's place + DOS name: the folder's place in folders_
    // DOS paths of at most so many bytes (upper case, without the leading
    // backslash): the folder's place.
    static constexpr std::size_t short_path_length = 64;
    HashTable whole_;
    std::string whole_key_;
    std::string last_directory_;
    std::size_t last_ = 0;
    std::string key_;
};

// ---- the checksums of file lines (checksums.cpp) ----

// The checksum file beside the catalogue, opened (null when there is
// none): 0, or the status of a refusal, said on standard error.
int open_checksum_file(std::unique_ptr<TextReader>& sums);
// "quarv: cannot read" the checksum file, when in failed; else 0.
int checksum_file_status(const TextReader& in);

// What makes a checksum line a file line's, as one text: "LABEL\tPATH"
// upper-cased, a tab, the stamp, a tab and the size as a size field writes
// it, upper-cased. Equal texts of both sides are a line and its file line.
void sum_line_key(const SumLine& parts, std::string& key);
// The same of a file line (its size field as it stands); false when the
// line has no stamp or no size in it.
bool file_line_key(std::string_view line, const FileLine& file, std::string& key);
// Whether a file line's size field says it is empty.
bool size_field_is_zero(std::string_view line);

// One label's lines of the checksum file, wherever they stand, by the
// file line each belongs to.
class LabelChecksums {
public:
    // label as FileLine::label holds it (and the file writes it).
    Status read(TextReader* in, std::string_view label);
    // The 64 hex digits of a file line's checksum; false when it has none.
    bool find(std::string_view line, const FileLine& file, std::string_view& digest);
    std::size_t size() const { return table_.size(); }

private:
    HashTable table_;  // sum_line_key: digest
    std::string key_;
};

// The files of a query of one disk's contents (--only-on, --manifest):
// the catalogue, its names file and the checksum file opened, the disk
// list read up to the file list (has_list: there is one), the disk that
// `given` names found, its label as a key, and that label's lines of the
// checksum file read. 0, or the status of a refusal, said on standard
// error: 3 where given names no disk or several, so that no mistyped
// label reads as an answer.
struct DiskContentsFiles {
    CatalogFiles files;
    std::unique_ptr<TextReader> sums;
    bool has_list = false;
    std::string label;
    LabelChecksums label_sums;
};
int open_disk_contents(const std::string& given, std::vector<std::string>& arguments, DiskContentsFiles& open);

// The groups --copies shows, from a catalogue read to its file list and
// its checksum file (null: none): each group's number of lines, and the
// offsets of their lines, one group after another, groups in the order
// of their first lines; with a label (upper case), only the groups that
// hold a line of it. wanted_names, when given, gets the keys of the names
// file the real paths of those lines take. hash: of a checksum and of a
// key, which only narrows what the texts in full then decide (a test
// gives one that collides). The files are read in parts of part_size
// bytes or more (a test gives small ones).
// False when a file could not be read to its end: catalog_read or
// sums_read tells.
bool copy_groups(TextReader* sums, TextReader& catalog, std::string_view label, std::vector<std::uint32_t>& sizes,
                 std::vector<std::uint64_t>& offsets, HashFilter* wanted_names, Status& sums_read, Status& catalog_read,
                 std::uint64_t (*hash)(std::string_view) = text_hash, std::uint64_t part_size = std::uint64_t(1) << 20);

class RealPaths;
// The file lines of a disk (label upper case) that have no copy on another
// disk, by their offsets in catalogue order: from a catalogue read to its
// file list, its checksum file (null: none), the disk's own checksum lines
// and the real paths. hash: of what ties a checksum line to its file line,
// which only narrows what the texts in full then decide (a test gives one
// that collides). False when a file could not be read to its end: the
// catalogue's reader tells, or catalog_read (a second reading of it), or
// sums_read the checksum file's error. Read in parts as copy_groups reads.
bool only_on_lines(TextReader* sums, TextReader& catalog, std::string_view label, LabelChecksums& label_sums,
                   RealPaths& paths, std::vector<std::uint64_t>& shown, Status& sums_read, Status& catalog_read,
                   std::uint64_t (*hash)(std::string_view) = text_hash,
                   std::uint64_t part_size = std::uint64_t(1) << 20);

// The size of a file read through read_at, found by halving (0 where it
// cannot be read so).
std::uint64_t file_size(TextReader& file);

// A text's lines from an offset on, cut into parts that begin at line
// starts, of about part_size bytes or more, to be read at once (run_parts):
// each line is read by one part, by the text's own rules, as a reading
// from the offset would read it.
class LineParts {
public:
    LineParts(TextReader& file, std::uint64_t from, std::uint64_t part_size);
    std::size_t size() const { return starts_.size(); }
    // About how many bytes a part holds (1 at least).
    std::uint64_t part_bytes() const { return part_bytes_; }
    // Hands each line of part k, and where it begins, to each. False when
    // the text ended within the part (its last part ends so): its data,
    // or a read error (error tells); parts after such a part hold nothing
    // a reading from the start would have read.
    template <typename Each>
    bool read(std::size_t k, Each each, Status& error) const {
        std::unique_ptr<TextReader> in = file_.lines_from(k == 0 ? starts_[0] : starts_[k] - 1);
        std::string_view line;
        // The end of the line before the part's first.
        if (k > 0 && !in->read_line(line)) {
            error = in->read_error();
            return false;
        }
        const std::uint64_t end = k + 1 < starts_.size() ? starts_[k + 1] : ~std::uint64_t(0);
        for (std::uint64_t at = in->position(); at < end; at = in->position()) {
            if (!in->read_line(line)) {
                error = in->read_error();
                return false;
            }
            each(line, at);
        }
        return true;
    }

private:
    TextReader& file_;
    std::vector<std::uint64_t> starts_;
    std::uint64_t part_bytes_ = 1;
};
// Of parts read so (ended[k]: read returned false), how many a reading from
// the start would have read: those up to the first the text ended in,
// whose error, if any, goes to error.
std::size_t parts_taken(const std::vector<std::uint8_t>& ended, const std::vector<Status>& errors, Status& error);
// The keys of checksum lines wanted by their numbers in the file (line_bases[k]
// the number of part k's first line, its last entry the count), the parts
// read at once. each_wanted(put, placing) hands put every wanted pair of a
// checksum line's number and a number of the caller's, the same pairs both
// times it is called: to count them, then (placing) to place them, after
// which the caller may let its own go. take(number, key) is told each
// wanted line's key on its part's thread; a line that is no checksum line,
// none.
Status read_wanted_sum_keys(
    const LineParts& sum_parts, const std::vector<std::uint32_t>& line_bases,
    const std::function<void(const std::function<void(std::uint32_t line, std::uint32_t number)>& put, bool placing)>&
        each_wanted,
    const std::function<void(std::uint32_t number, std::string_view key)>& take);

// A file's lines by their offsets, read in blocks that are kept a while,
// so that lines close together cost one read between them.
class LineCache {
public:
    // kept: how many blocks are kept (a reading in the file's order needs
    // few).
    explicit LineCache(TextReader& file, std::size_t kept = 16) : file_(file), kept_(kept) {}
    bool line_at(std::uint64_t offset, std::string& line);

private:
    struct Block {
        std::uint64_t at = 0;
        std::size_t size = 0;
        std::uint64_t used = 0;
        std::unique_ptr<char[]> bytes;
    };
    TextReader& file_;
    std::size_t kept_;
    std::vector<Block> blocks_;
    std::uint64_t clock_ = 0;
};

// The real paths of file lines, from the names file.
class RealPaths {
public:
    // Every line (names null: none); with a filter, only the entries it
    // may hold ("LABEL\tPATH" upper-cased); false when it could not be
    // read to its end.
    bool read(TextReader* names, const HashFilter* only = nullptr);
    // One label's lines alone (label as FileLine::label holds it).
    Status read_label(TextReader* names, std::string_view label);
    // "/docs/My Photo.jpeg", unescaped. Where no names are held, of()
    // keeps nothing and can be called by several parts at once.
    std::string of(const FileLine& file);
    bool holds_names() const { return hosts_.size() > 0; }
    // The real name of the file, folded as names are compared (several
    // parts at once may ask).
    std::string folded_name(const FileLine& file) const;
    // The keys a filter for read must hold for the real path of a file.
    static void add_keys(const FileLine& file, HashFilter& filter);

private:
    void take(std::string_view line);
    void append_step(std::string& path, std::string& probe, std::string_view label, std::string_view dos_path,
                     std::string_view name) const;
    HashTable hosts_;  // "LABEL\tPATH": the escaped host name
    HashTable dirs_;   // "LABEL\tDIRECTORY": its real path
    std::string probe_;
};
