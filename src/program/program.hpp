// Program control: the command line, the catalogue names, the start screen
// and the loop that catalogues disk after disk; and the run-long state as a
// whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "names/names.hpp"
#include "platform/platform.hpp"

struct Options {
    char drive_letter = 'A';
    std::string catalog_base = "c:\\quarv";
    bool force_new_label = false;
    bool cross_reference = false;
};

struct CatalogPaths {
    std::string catalog_path;
    std::string scratch_path;
    std::string backup_path;
    std::string names_path;          // the real names of the entries (".nam")
    std::string names_scratch_path;  // its next text while an update runs (".nsc")
};

extern Options options;
extern CatalogPaths catalog_paths;

// The run's exit status when it ends at the disk prompt: 0 while every disk
// read was merged into the catalogue, 1 once one was not (an error of the
// program's own ends it with 3, through abort_program).
extern int exit_status;
// Notes that a disk was not merged: it was not ready, or its update could
// not be read or written. Every such message goes through here.
void note_disk_not_merged();

// Puts every run-long variable back as a run starts: the options and
// catalogue names, the case setting, the catalogue's streams and line, the
// disk's label, free bytes and record table (forgotten, not freed), and the
// heap's counts.
void reset_run_state();

// Fills options (and upper_case_output) from the arguments, program name
// first; ends the program on a bad drive letter.
void parse_command_line(std::vector<std::string>& arguments);
void build_catalog_paths(const std::string& catalog_base);
// Sets max_files and allocates record_table; returns the memory figure.
std::uint32_t size_record_table();
void show_start_screen(std::uint32_t available_memory);
// Makes sure the catalogue exists and is one: creates it when missing;
// ends the program when the name is a link, not a catalogue or unreadable.
void check_catalog(const std::string& path);

// The whole run after the host start-up: start screen, catalogue check,
// then disk after disk until Esc. Ends by throwing ProgramEnd.
[[noreturn]] void run_program(std::vector<std::string>& arguments);

// Waits for a key, then catalogues the disk, until Esc ends the program.
[[noreturn]] void disk_loop();
// Catalogues the disk in the drive (key 'F' forces a new label), leaving
// the drive and directory as they were.
void catalog_disk(char key);

// The disk loop's messages for a disk that was not merged; each notes it.
inline void report_drive_not_ready(char drive_letter) {
    print("\nDrive %c: is not ready, disk skipped\n", drive_letter);
    note_disk_not_merged();
}
// Standard error says why beside them.
inline void report_catalog_unwritten(const std::string& path, Status why) {
    print("\nCannot write %s, catalog left as it was\n", path.c_str());
    report_failure(path, why);
    note_disk_not_merged();
}
inline void report_catalog_unread(const std::string& path, Status why) {
    print("\nCannot read %s, catalog left as it was\n", path.c_str());
    report_failure(path, why);
    note_disk_not_merged();
}

// ---- The catalogue path from the start (names/disk_names.cpp) ----

// A catalogue path as it will be found once the starting drive and
// directory are current again: on the starting drive, a relative path is
// made absolute against the starting directory.
std::string path_from_start(const std::string& path, int start_drive, const std::string& start_directory);

// One update of the catalogue as every update makes it (loop.cpp): the
// catalogue opened under its lock (waited for when another run holds it);
// check, when given, may still drop it then (false: nothing is written);
// the scratch file made fresh and written by merge from catalog_in to
// catalog_out; the names file's new text by names; then the backup and
// the replacement, every failure reported as the disk loop reports it.
// True when the catalogue was replaced.
bool update_catalog_file(const std::function<bool()>& check, const std::function<void()>& merge,
                         const NamesMerge& names);

// ---- Real names compared ignoring case (pattern.cpp, unicode.cpp) ----

// Text in the form real names are compared in: Unicode's composed form
// (NFC) and default case folding; false where it is no valid UTF-8.
bool unicode_fold(std::string_view text, std::string& folded);
// The characters of valid UTF-8 text; false where it is none.
bool unicode_decode(std::string_view text, std::u32string& units);
// Whether a character from 128 up is of a class named in a set
// (`[:alpha:]`); known is false for a name that is no class.
bool unicode_in_class(std::string_view name, char32_t code, bool& known);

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

// ---- The catalogue read whole: --find and its kin (find.cpp, whole.cpp, catalog_files.cpp) ----

// What the host options ask of the catalogue in place of cataloguing.
// The run of one of them with the DOS arguments: its exit status (0 or 1
// as each option has it, 3 when the catalogue or the names file cannot be
// read; a bad DOS argument throws ProgramEnd).
int run_find(const std::string& pattern, const std::string* only_label, std::vector<std::string>& arguments);
int run_disks(std::vector<std::string>& arguments);
int run_duplicates(const std::string* only_label, std::vector<std::string>& arguments);
int run_remove(const std::string& label, std::vector<std::string>& arguments);

// A label as a typed one is taken: upper-cased, blank-filled to 11 bytes,
// cut as the label dialogue cuts a longer one.
std::string typed_label(std::string_view label);

// Shows every file line of the catalogue (read past its heading) whose
// real name (or, when the pattern holds a `/`, real path) the pattern
// matches, of the disk only_label where that is not empty: the line, two
// blanks, the escaped real path and LF. The names file (none: null) is
// read first, once, holding only what can match; a directory's real name
// that it did not keep is looked up in the file (it is sorted). True when
// any matched; names_whole is false when the names file could not be read
// to its end (nothing is shown then).
bool find_in_catalog(TextReader& catalog, TextReader* names, const FindPattern& pattern, std::string_view only_label,
                     void (*show)(std::string_view match), bool& names_whole);
