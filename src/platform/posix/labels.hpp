// The volume label and free space of a drive (labels.cpp).
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace posix {

// Whether a name in a drive's root is one of the label's own files.
bool is_label_file(const char* name);
// The label of the drive whose host directory is root.
bool read_label(const std::string& root, std::string& label);
// Where a typed label was kept: the label file, the label store, nowhere
// (it holds for this update only), or no drive to label.
enum class LabelKept { label_file, label_store, this_update, no_drive };
LabelKept write_label(const std::string& root, const std::string& label);
// The UUID of the filesystem whose mount point root is, if all of one is.
bool read_disk_uuid(const std::string& root, std::string& uuid);
// A label read from a disk: its first dos_label_length bytes (never half a
// character of UTF-8 text), control codes (below 32, and the C1 codes of
// either form, one '_' each) made '_', blank-filled.
std::string clean_label(std::string text);
// Text that is not valid UTF-8 taken as code page 437, as DOS wrote labels,
// in UTF-8; valid UTF-8 as it stands.
std::string label_text_from_cp437(std::string text);
DiskSpace free_space_of(const std::string& root);

}  // namespace posix
