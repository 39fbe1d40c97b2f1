// Reading the disk in the catalogued drive: its volume label, its free
// space and the walk that turns every file into a catalogue line.
#pragma once

#include <cstdint>

#include "../catalogue/catalogue.hpp"

// The label of the current disk: 11 upper-case characters, blank-filled,
// or empty when the user aborted and the disk is to be skipped.
extern char volume_label[12];

// Free bytes of the current disk.
extern std::uint64_t free_bytes;

// The record table: slot 0 is never used; slots 1 to file_count hold the
// current disk's records. At most max_files - 1 records fit.
extern FileRecord** record_table;
extern std::uint16_t file_count;
extern std::uint16_t max_files;

// Settles volume_label, running the label dialogue when label_mode is 'F'
// or the disk has no label; may write a label to the disk.
void read_volume_label(char label_mode);

// Free bytes of the current drive.
std::uint64_t disk_free_bytes();

// Set by a root walk whose root directory could not be listed: the disk
// is then unreadable, not empty.
extern bool disk_unreadable;

// Walks the current directory and everything below it into record_table.
// A call with depth above 0 ends by changing to "..".
void walk_directory(unsigned depth);

// Appends to the record being built (slot file_count) a "0" when digits
// has fewer than 2 characters, then digits, then separator.
void append_field(const char* digits, const char* separator);
