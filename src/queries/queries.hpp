// What --find, --disks, --duplicates and --remove share: the catalogue and
// its names file read once each, file lines taken apart, real paths made.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/text_order.hpp"
#include "names/names.hpp"
#include "platform/platform.hpp"

// ---- hash tables (key_table.cpp) ----

// Texts by key, held one after another in one block: a key added again
// keeps its first text.
class KeyTable {
public:
    void add(std::string_view key, std::string_view value);
    bool find(std::string_view key, std::string_view& value) const;
    std::size_t size() const { return entries_.size(); }
    void clear();

private:
    struct Entry {
        std::uint64_t hash;
        std::size_t key_at, key_length, value_at, value_length;
    };
    std::size_t slot_of(std::uint64_t hash, std::string_view key) const;
    void mark(std::uint64_t hash);
    bool marked(std::uint64_t hash) const;
    std::string arena_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // an entry's index + 1, 0 when free
    std::vector<std::uint64_t> bits_;   // a filter in front of the slots
};

// Keys met, kept as a few bits each: a key added is always said to be
// there, one never added mostly is not. Grows by layers as keys come.
class KeyFilter {
public:
    void add(std::string_view key);
    bool may_hold(std::string_view key) const;

private:
    struct Layer {
        std::vector<std::uint64_t> words;
        std::size_t count = 0;
    };
    std::vector<Layer> layers_;
};

// ---- real paths (real_paths.cpp) ----

// The real paths of directories, kept once made.
struct RealDirectories {
    const NamesSource* names = nullptr;  // where those not kept are looked up
    bool filtered = false;               // every names line's key is in named
    KeyFilter named;                     // "LABEL\tPATH" of every names line
    KeyTable made;                       // "LABEL\tPATH": real path
    std::string probe, found;
};
// The real path of a directory of a disk ("/My Photos/2024"; "" for the
// root), label and directory in upper case.
const std::string& real_directory(RealDirectories& dirs, std::string_view label, std::string_view directory);

// Path components as a real path takes them: a host name as the names
// file records it (escaped), a DOS name in lower case.
void append_host_component(std::string& path, std::string_view escaped);
void append_lower_component(std::string& path, std::string_view dos);

// ---- the catalogue opened, its file lines (catalog_files.cpp) ----

// Whether text is ASCII only.
inline bool is_ascii(std::string_view text) {
    std::size_t at = 0;
    for (std::uint64_t word; at + 8 <= text.size(); at += 8) {  // eight bytes at a time
        std::memcpy(&word, text.data() + at, 8);
        if ((word & 0x8080808080808080ull) != 0) return false;
    }
    for (; at < text.size(); ++at)
        if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
    return true;
}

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
