// Labels kept for filesystems without a label file (label_store.cpp).
#pragma once

#include <string>
#include <string_view>

namespace posix {

// $XDG_STATE_HOME/quarv/labels; where state_home is unset, empty or not
// absolute, .local/state/quarv/labels in home.
std::string label_store_path(const char* state_home, const std::string& home);
enum class StoreState { ok, missing, unreadable };
// The store's whole text ("" unless ok).
StoreState read_label_store(const std::string& path, std::string& text);
// The label of the line for uuid (as the line holds it); false when none.
bool stored_label(std::string_view text, std::string_view uuid, std::string& label);
// The store's text with uuid's line holding label: in the place of its
// line where it has one, else added at the end; with label null, without
// the line.
std::string store_with_label(std::string_view text, std::string_view uuid, const std::string* label);
// Replaces the store with text, through a temporary file of its own renamed
// into place, making its folders (the last with mode 0700) as needed.
bool write_label_store(const std::string& path, const std::string& text);
// Sets (or, with label null, drops) the store's line for uuid: under an
// exclusive lock on the store's folder, the store read and rewritten.
// False when it cannot be read or written, and then it stays as it was.
bool change_label_store(const std::string& path, std::string_view uuid, const std::string* label);

}  // namespace posix
