// The catalogue file: its layout, what the disk gives it, its line
// helpers, the disk list update and the file list sort and update (the
// names file beside it is names/names.hpp's). The order its texts sort in is text_order.hpp's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

// ---- Layout ----
// Every column and width of the catalogue, named once.
//
// A file line: name left-aligned in columns 0-11 and a blank; the stamp
// from column 13 (date "mm/dd/yy", a blank, time "hh:mm:ss"); the size
// right-aligned in columns 30-37; a blank, the label in 39-49, a blank, the
// directory from 51. A file counts as changed when its stamp differs, which
// takes in the size's first column (so a size reaching column 30 counts).
constexpr std::size_t name_width = 12;
constexpr std::size_t stamp_column = name_width + 1;
constexpr std::size_t stamp_width = 18;
constexpr std::size_t size_column = 30;
constexpr std::size_t size_width = 8;  // number_text width of the size
constexpr std::size_t label_column = size_column + size_width + 1;
constexpr std::size_t label_width = dos_label_length;
constexpr std::size_t directory_column = label_column + label_width + 1;
static_assert(label_column == 39 && directory_column == 51);

// A disk line: the label and a blank (the sort key), the free bytes
// right-aligned to column 21, " Free" in columns 22-26.
constexpr std::size_t disk_key_width = label_width + 1;
constexpr std::size_t free_width = 10;  // number_text width of the free bytes
constexpr std::size_t disk_line_width = disk_key_width + free_width + 5;
static_assert(disk_line_width == 27);

// Bytes of the memory figure reckoned for each file of a disk: the record
// table has memory / table_bytes_per_file slots.
constexpr std::uint32_t table_bytes_per_file = 53;

// The lines of an empty catalogue: the heading, then the end marker of the
// disk list and the three lines above the file list.
inline constexpr const char* catalog_heading = "VolumeLabel      Space";
inline constexpr const char* catalog_structure[4] = {
    "|- End disk listing -|",
    "",
    "Filename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...",
    "|----------| |------| |------||------| |---------| |--------------->",
};

// The parts of a catalogue, as every reader finds them: the heading (its
// first line); the disk list, up to the end marker (the first line after
// the heading that begins with '|'); the structure lines, the end marker
// and the three after it (the empty line, the column header, the bar
// line); then the file list. The update copies those three as they stand;
// a reader of the whole catalogue starts the file list after the first
// line from the end marker on that begins with the bar line's first field.
inline bool ends_disk_list(std::string_view line) { return !line.empty() && line[0] == '|'; }
constexpr int lines_after_end_marker = 3;
inline bool is_bar_line(std::string_view line) {
    return line.substr(0, name_width) == std::string_view(catalog_structure[3]).substr(0, name_width);
}

// Where a reader stands in those parts, given every line in order from
// the first (or, started at disk_list, from the first after the heading).
class CatalogParts {
public:
    enum Part { heading, disk_list, structure, file_list };
    explicit CatalogParts(Part start = heading) : next_(start) {}
    // The part of this line.
    Part take(std::string_view line) {
        const Part part = next_;
        if (part == heading) {
            next_ = disk_list;
        } else if (part == disk_list && ends_disk_list(line)) {
            next_ = structure;
            return structure;
        } else if (part == structure && is_bar_line(line)) {
            next_ = file_list;
        }
        return part;
    }
    // Whether the next line is the file list's.
    bool at_file_list() const { return next_ == file_list; }

private:
    Part next_;
};

// ---- Shared with disk/ ----
// What the disk in the drive gives the catalogue update: the walk fills
// record_table and unread_directories, read_volume_label and the
// free-space figure fill volume_label and free_bytes; the merges read them
// into the disk line and the file lines. Defined in disk/variables.cpp,
// rewritten for every disk. disk/ includes this header; catalogue/ never
// includes disk/.

// A file's catalogue line, built by the walk in a block of the counted heap:
// a NUL-terminated text in the file line layout above, or that line kept
// short (pack_record): the name field, then packed_mark where the line has
// a blank, the date and time as numbers, the size in as few bytes as it
// needs (seven bits a byte), and the directory text. The
// rest of the line (the label) is the current disk's; record_line gives
// the line back whole.
using FileRecord = char;
constexpr char packed_mark = '\x01';

// The record table: slot 0 is never used; slots 1 to file_count hold the
// current disk's records. At most max_files - 1 records fit. The memory
// figure counts all max_files slots from the start, but the table takes
// memory only as records fill it: it has room for record_slots so far.
extern FileRecord** record_table;
extern std::uint32_t file_count;
extern std::uint32_t max_files;
extern std::uint32_t record_slots;

// A record's block holds the directory text and this much more: the widest
// stage of the build is the size field followed by the label's blanks and
// the label, before the label is cut into its columns.
constexpr std::size_t record_room = size_column + size_width + 2 * label_width;
static_assert(record_room == 60);
// The bytes a record of a file of `directory` is built in: as for the
// current-directory text with its drive ("X:\" is the shortest), and
// record_room more.
inline std::size_t record_build_size(std::string_view directory) {
    return std::max<std::size_t>(directory.size() + 2, 3) + record_room;
}
// Builds the record of a file of `directory` (its path from the root,
// "\DOCS") in the block `record`, of the directory's length and
// record_room more: the file line of the entry, in upper case, NUL-ended.
void build_record(char* record, const DirEntry& entry, std::string_view directory);
// Keeps the record built in `record` (length bytes, then its NUL) short, in
// place, where its line has the usual columns; the bytes it then takes,
// its NUL included.
std::size_t pack_record(char* record, std::size_t length, const DirEntry& entry);
// Whether the record is kept short.
inline bool is_packed(const FileRecord* record) {
    return strnlen(record, name_width + 1) > name_width && record[name_width] == packed_mark;
}
// A record's text from the directory column on ("" where it has none).
const char* record_directory(const FileRecord* record);
// The record's whole line and its length: the record's own text, or the
// short one's made whole in `buffer` (valid until buffer next changes).
char* record_line(FileRecord* record, std::string& buffer, std::size_t& length);

// A file line taken apart: its key, "LABEL\tDIRECTORY\NAME" upper-cased,
// label and directory parts of the key, and its DOS name as the line holds
// it.
struct FileLine {
    std::string key;             // "LABEL\t\\DOCS\\README.TXT"
    std::string_view label;      // 11 bytes of key
    std::string_view directory;  // "\\DOCS", of key
    std::string_view name;       // the DOS name as it stands in the line
};
// False when the line is too short to be a file line.
bool split_file_line(std::string_view line, FileLine& out);

// Allocates record_table for max_files slots; false when it cannot be.
bool allocate_record_table();
// Makes sure slot `slot` of record_table exists, growing the table (never
// past max_files slots); false when it cannot.
bool record_table_room(std::uint32_t slot);

// The label of the current disk: label_width upper-case characters,
// blank-filled, or empty when the user aborted and the disk is to be
// skipped.
extern char volume_label[label_width + 1];

// Free bytes of the current disk.
extern std::uint64_t free_bytes;

// The directories the last walk skipped, as DOS paths from the root in
// upper case, exactly as a record's directory column shows them
// ("\DOCS\PRIVAT~1"). What they hold is not known to be gone.
extern std::vector<std::string> unread_directories;

// The run's end when the record table or a record cannot be allocated.
inline constexpr const char* out_of_memory_message = "Out of memory, aborting...\n";
[[noreturn]] inline void end_out_of_memory() {
    print("%s", out_of_memory_message);
    abort_program();
}
// The same end when the disk has more files than the table holds; the
// error stream says how to make room.
[[noreturn]] inline void end_table_full() {
    print("%s", out_of_memory_message);
    dos->write_error("quarv: the disk has more files than the record table holds (" +
                     std::to_string(max_files > 0 ? max_files - 1 : 0) + "); a larger --memory figure makes room\n");
    abort_program();
}

// ---- The catalogue's own state ----

// The catalogue's case setting (option u): data lines are written in upper
// case when set, in lower case otherwise.
extern bool upper_case_output;

// The update's streams and its current input line.
extern std::unique_ptr<TextReader> catalog_in;
extern std::unique_ptr<TextWriter> catalog_out;
extern std::string line_buffer;
extern bool catalog_ended;

// ---- Line helpers ----

// Upper-cases the ASCII letters of text (ascii_upper_case over all of it).
inline void upper_case(std::string& text) { ascii_upper_case(text.data(), text.data() + text.size()); }

// Folds the ASCII letters of [begin, end) to the catalogue's case.
void fold_case(char* begin, char* end);
inline void fold_case(std::string& text) { fold_case(text.data(), text.data() + text.size()); }

// Reads the next line of catalog_in as it stands (its own case, no line
// end) into a view good until the next read; false, with catalog_ended
// set, when there is none.
bool read_catalog_line(std::string_view& line);

// Folds text (in place; length is strlen(text)), echoes it with a line end
// when asked, and writes it with a line end to catalog_out.
void write_catalog_line(char* text, std::size_t length, bool echo);
inline void write_catalog_line(std::string& text, bool echo) { write_catalog_line(text.data(), text.size(), echo); }

// Writes a line as read_catalog_line gave it to catalog_out, folded to the
// catalogue's case, leaving it as it is: for a merge that folds case only
// where a line is written or compared.
void copy_catalog_line(std::string_view line);
// Goes on from line, copying the lines after it as copy_catalog_line does
// while copy_only accepts them (most go across in runs, unseen one by one
// by the caller); then line is the first refused, or catalog_ended is set.
void copy_catalog_lines(std::string_view& line, const std::function<bool(std::string_view)>& copy_only);

// Writes the five-line skeleton of an empty catalogue, never over an
// existing file; ends the program when the file cannot be created.
void create_catalog(const std::string& path);

// Whether a line read from a file is the catalogue's heading, in any case.
bool is_catalog_heading(std::string line);

// Decimal text of value, or, when it has more digits than width, the value
// in units of 1024 with a unit letter (K, M, G, T, P, E), rounded down, in
// the fewest units that fit.
std::string number_text(std::uint64_t value, std::size_t width);
// The bytes a number text stands for, read back as number_text writes it:
// its digits, times the unit where it ends in one (K to E, powers of 1024;
// either case); blanks are passed over.
std::uint64_t number_value(std::string_view text);

// ---- The update ----

// Merges the current disk's line into the disk list and copies the
// structure lines up to the file list.
void update_disk_list();

// Orders record_table slots 1 to file_count so that reading them from
// file_count down gives ascending name, then directory.
int compare_records(const FileRecord* a, const FileRecord* b);
void sort_records();

// Merges the sorted records into the file list, reporting Add, Rev, Del;
// frees every record and leaves file_count at 0. A line of this disk in a
// directory the walk could not read is copied as it stands.
void update_file_list();

// Whether a directory text (a line's directory column, upper case) is one
// of unread_directories or below one.
bool in_unread_directory(std::string_view directory);
