// The catalogue file: its line helpers, the disk list update and the file
// list sort and update.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "../platform/platform.hpp"

// A file's catalogue line, built by the walk in a block of the counted heap:
// a NUL-terminated text, name in columns 0-11, date 13-20, time 22-29,
// size 30-37, label 39-49, directory from 51.
using FileRecord = char;

// The catalogue's case setting (option u): data lines are written in upper
// case when set, in lower case otherwise.
extern bool upper_case_output;

// The update's streams and its current input line.
extern std::unique_ptr<TextReader> catalog_in;
extern std::unique_ptr<TextWriter> catalog_out;
extern std::string line_buffer;
extern bool catalog_ended;

// The lines of an empty catalogue: the heading, then the end marker of the
// disk list and the three lines above the file list.
inline constexpr const char* catalog_heading = "VolumeLabel      Space";
inline constexpr const char* catalog_structure[4] = {
    "|- End disk listing -|",
    "",
    "Filename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...",
    "|----------| |------| |------||------| |---------| |--------------->",
};

// Column of the label and of the directory in a file line.
constexpr std::size_t label_column = 39;
constexpr std::size_t directory_column = 51;

// Upper- or lower-cases the ASCII letters of [begin, end); nothing else
// changes. Written so that the compiler can do many bytes at a time, since
// every catalogue line goes through them twice.
void upper_case(char* begin, char* end);
void lower_case(char* begin, char* end);
inline void upper_case(std::string& text) { upper_case(text.data(), text.data() + text.size()); }

// Folds the ASCII letters of text to the catalogue's case.
void fold_case(std::string& text);
void fold_case(char* text);

// Reads the next line of catalog_in into line_buffer, upper-cased and
// without its line end; sets catalog_ended when there is none.
void read_catalog_line();

// Folds text (in place), echoes it with a line end when asked, and writes
// it with a line end to catalog_out.
void write_catalog_line(std::string& text, bool echo);
void write_catalog_line(char* text, bool echo);

// Writes the five-line skeleton of an empty catalogue; ends the program
// when the file cannot be created.
void create_catalog(const std::string& path);

// Compares at most n bytes of a and b (n = npos: to the ends) as unsigned
// codes; a text that ends first sorts first. Negative, zero or positive.
int compare_text(std::string_view a, std::string_view b, std::size_t n = std::string_view::npos);

// Decimal text of value, or, when it has more digits than width, the value
// in units of 1024 with a unit letter (K, M, G, T, P, E), rounded down, in
// the fewest units that fit.
std::string number_text(std::uint64_t value, std::size_t width);

// Merges the current disk's line into the disk list and copies the
// structure lines up to the file list.
void update_disk_list();

// Orders record_table slots 1 to file_count so that reading them from
// file_count down gives ascending name, then directory.
int compare_records(const FileRecord* a, const FileRecord* b);
void sort_records();

// Merges the sorted records into the file list, reporting Add, Rev, Del;
// frees every record and leaves file_count at 0.
void update_file_list();
