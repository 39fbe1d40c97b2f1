// Durable file I/O: text streams, whole writes, sync, rename, link or
// copy (files.cpp); and scratch files, guarded until committed
// (scratch.cpp).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "platform/posix/places.hpp"

namespace posix {

// Writes all of data, through interruptions; false on failure.
bool write_all(int fd, const char* data, std::size_t size);
// fsync then close; false when either fails. The descriptor is gone after.
bool sync_and_close(int fd);
// Opens without waiting on a FIFO, then drops the non-blocking mode; the
// name is taken in the directory open as dir (AT_FDCWD: the working one).
int open_plain_at(int dir, const std::string& name, int flags, mode_t mode = 0);
bool is_regular_fd(int fd);

// The Status of a call that has just failed, from errno.
inline Status failure() { return Status{errno != 0 ? errno : EIO}; }

// A regular file with a readable first block, as text; never through a
// symbolic link (link()).
Status open_text(const Place& file, std::unique_ptr<TextReader>& reader);
// open_text with an exclusive flock on the file, taken after every other
// holder has let go when `wait`, else busy(); the file locked is checked
// to be the one the name holds, and the name opened again if not.
Status open_locked_text(const Place& file, std::unique_ptr<TextReader>& reader, bool wait);
// The descriptor behind a reader of this layer, -1 for any other.
int descriptor_of(const TextReader* reader);
// A new regular file, created exclusively and never through a link, as
// text.
Status create_text(const Place& file, std::unique_ptr<TextWriter>& writer);
// Removes the name; never follows a link.
bool remove_file(const Place& file);
// Renames from over to; when both were one file already, from is removed.
bool replace_file(const Place& from, const Place& to);
// A hard link, or a synced copy where links are refused; `to` must not exist.
bool link_or_copy_file(const Place& from, const Place& to);
// Makes the renames in a directory durable: dir named in the directory
// open as at (AT_FDCWD: the working one; "." for at itself).
bool sync_directory(int at, const std::string& dir);
// The place of an absolute host path: its folder opened, its last name.
bool folder_place(const std::string& path, Place& place);

// ---- scratch files (scratch.cpp) ----
//
// A scratch file is guarded from before it is made until it is committed:
// renamed into place (commit_scratch) or removed (drop_scratch). A signal
// that ends the program removes every guarded file first (its handler,
// signals.cpp), and so does the program's own end (remove_scratch_files).
// The calls that fail leave errno telling why.

// Made fresh at file: its name guarded, what stood there (a stale file, a
// link) removed, then created exclusively, never through a link; the
// descriptor, or -1 (nothing left guarded).
int make_scratch(const Place& file, mode_t mode);
// The same at a name of its own: file.name, a dot and a suffix no other
// file there has (file.name is set to it). Nothing is removed.
int make_unique_scratch(Place& file, mode_t mode);
// make_scratch as text; with rights_fd >= 0 it gets that file's access
// rights (owner and group where the process may set them, permission
// bits, access ACL), never more open than them even while it is made.
Status create_scratch_text(const Place& file, int rights_fd, std::unique_ptr<TextWriter>& writer);
// A scratch file at `to` that is a second name of `from` (link_or_copy_file).
bool link_scratch_file(const Place& from, const Place& to);
// Renames a scratch file over `to`, its guard ending with no moment between.
bool commit_scratch(const Place& from, const Place& to);
// Removes a file and ends its guard, if it had one.
bool drop_scratch(const Place& file);
// Writes text to fd, the scratch file at temporary, syncs and closes it,
// and commits it over target, a name in the same folder: a file never seen
// half written. On failure temporary is removed and target left as it was.
bool write_into_place(int fd, const Place& temporary, const std::string& target, std::string_view text);
// Removes every scratch file not committed: the program's end.
void remove_scratch_files();

// Removes every scratch file; async-signal-safe, for the signal handler.
void remove_guarded_files();

}  // namespace posix
