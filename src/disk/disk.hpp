// Reading the disk in the catalogued drive: its volume label, its free
// space and the walk that turns every file into a catalogue line. What the
// disk gives the catalogue (record_table, file_count, max_files,
// volume_label, free_bytes, unread_directories) is declared in the "Shared
// with disk/" block of catalogue.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "names/names.hpp"

// Settles volume_label, running the label dialogue when label_mode is 'F'
// or the disk has no label; may write a label to the disk. Reads
// volume_identity as well.
void read_volume_label(char label_mode);

// The disk's identity, read with its label: the UUID of the filesystem
// whose mount point the drive's root is; empty when it has none.
extern std::string volume_identity;

// The label dialogue again on the settled volume_label, as if F had been
// pressed: for a label that another disk holds. Enter alone, which would
// put this disk in that one's place, is confirmed first with the number of
// that label's files in the catalogue (files_of_label, asked for then); a
// key other than Y or Esc there runs the dialogue again. True when the
// user kept the label shown (Enter alone and Y; it is written again);
// otherwise volume_label is the label typed, or empty after Esc.
bool relabel_volume(const std::function<unsigned long()>& files_of_label);

// Free bytes of the current drive.
std::uint64_t disk_free_bytes();

// How a walk went. A disk that was not read is no empty disk: merging it
// would delete entries whose files were never seen to be gone. The root
// walk does not read the disk when its root cannot be listed, when it
// cannot go back up to a directory it came from, or when the drive's
// directory is no longer the one it began in (the disk went away).
enum class WalkResult { read, not_read };

// Walks the current directory and everything below it into record_table.
// A call with depth above 0 ends by changing to "..". A directory below
// that cannot be entered or listed is skipped and named in
// unread_directories.
[[nodiscard]] WalkResult walk_directory(unsigned depth);

// The names-file lines of the last walk: every entry it listed (file or
// directory) whose host name is not its DOS name in lower case, at its DOS
// path from the root.
extern NameLines walk_names;

// Frees the records (and names-file lines) of a disk that is not merged
// and empties the table.
void drop_records();
