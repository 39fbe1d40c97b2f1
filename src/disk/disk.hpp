// Reading the disk in the catalogued drive: its volume label, its free
// space and the walk that turns every file into a catalogue line. What the
// disk gives the catalogue (record_table, file_count, max_files,
// volume_label, free_bytes) is declared in the "Shared with disk/" block of
// catalogue.hpp.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.hpp"

// Settles volume_label, running the label dialogue when label_mode is 'F'
// or the disk has no label; may write a label to the disk.
void read_volume_label(char label_mode);

// Free bytes of the current drive.
std::uint64_t disk_free_bytes();

// How a walk went. A root that cannot be listed makes the disk unreadable,
// which is no empty disk: cataloguing it would delete every entry of its
// label.
enum class WalkResult { read, unreadable };

// Walks the current directory and everything below it into record_table.
// A call with depth above 0 ends by changing to ".." and never finds the
// disk unreadable; a directory below that cannot be listed is skipped.
[[nodiscard]] WalkResult walk_directory(unsigned depth);

// Appends to the record being built (slot file_count) a "0" when digits
// has fewer than 2 characters, then digits, then separator.
void append_field(const char* digits, const char* separator);
