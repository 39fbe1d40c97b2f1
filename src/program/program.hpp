// Program control: the command line, the catalogue names, the start screen
// and the loop that catalogues disk after disk; and the run-long state as a
// whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "names/names.hpp"
#include "platform/platform.hpp"
#include "queries/queries.hpp"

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
    std::string sum_path;            // the files' checksums (".sum")
    std::string sum_scratch_path;    // its next text while an update runs (".ssc")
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

// Step 1 for a file of the set beside the catalogue (the names file, the
// checksum file; loop.cpp): merge writes its new text from old (null when
// there is none) to scratch_path, made fresh with the rights of old, else
// the catalogue's, LF line ends kept, checked to its close. False, said as
// a failed update says it, when old cannot be read to its end or the
// scratch file not written; have_lines tells whether the new text has any
// (a text without lines is not kept: the file is to go).
bool write_update_scratch(const std::string& path, const std::string& scratch_path, std::unique_ptr<TextReader> old,
                          const std::function<bool(TextReader* old, TextWriter& out, std::size_t& written)>& merge,
                          bool& have_lines);

// Step 3 for such a file: the new text (have_lines) takes the file's name,
// else the file, where it existed, goes. False, said as a failed update
// says it, with the scratch file removed, when that cannot be done.
bool install_update_scratch(const std::string& path, const std::string& scratch_path, bool have_lines, bool existed);

// ---- The catalogue path from the start (names/disk_names.cpp) ----

// A catalogue path as it will be found once the starting drive and
// directory are current again: on the starting drive, a relative path is
// made absolute against the starting directory.
std::string path_from_start(const std::string& path, int start_drive, const std::string& start_directory);

// One update of the catalogue as every update makes it (loop.cpp): the
// catalogue opened under its lock (waited for when another run holds it);
// check, when given, may still drop it then (false: nothing is written);
// the scratch file made fresh and written by merge from catalog_in to
// catalog_out; the names file's new text by names, and the checksum file's
// by sums where given (else it is left as it is); then the backup and the
// replacement, every failure reported as the disk loop reports it. True
// when the catalogue was replaced.
using SumsRewrite = std::function<bool(TextReader* old, TextWriter& out, std::size_t& written)>;
bool update_catalog_file(const std::function<bool()>& check, const std::function<void()>& merge,
                         const NamesMerge& names, const SumsRewrite* sums = nullptr,
                         const std::function<bool(TextReader& old)>* sums_unchanged = nullptr);

// The run's exit status at the disk prompt: exit_status, or 4 where it is 0
// and the reading of contents reported a Bad or Unreadable file.
int prompt_exit_status();

// ---- Real names compared ignoring case (unicode.cpp) ----

// Text in the form real names are compared in: Unicode's composed form
// (NFC) and default case folding; false where it is no valid UTF-8.
bool unicode_fold(std::string_view text, std::string& folded);
// The characters of valid UTF-8 text; false where it is none.
bool unicode_decode(std::string_view text, std::u32string& units);
// Whether a character from 128 up is of a class named in a set
// (`[:alpha:]`); known is false for a name that is no class.
bool unicode_in_class(std::string_view name, char32_t code, bool& known);

// ---- The command line's options that are the program's (options.cpp) ----

// What the host hands on of the command line: the catalogue-wide options
// go to the queries.
class CommandOptions final : public ProgramOptions {
public:
    QueryRequest query;  // none: the disks are catalogued
    // While cataloguing: --checksums, and --verify (which takes it in).
    bool checksums = false;
    bool verify = false;
    bool knows(std::string_view name, bool& takes_value) const override;
    bool take(std::string_view name, const std::string& value, std::string& refusal) override;
    bool check(std::string& refusal) const override;
    std::string_view options_help() const override;
    std::string_view arguments_help() const override;
    bool rewrites() const override;
};
