// Inside the POSIX drives and files: the pieces the DOS services are
// assembled from (dos.cpp). Only files of this directory include it.
//
//   dates.cpp   host times packed as DOS dates and times
//   tables.cpp  directory tables and the directory reader
//   drives.cpp  the drives, their mount folders, current
//                     directories and listings; the start-up drive
//   resolve.cpp DOS paths found on a drive through held directories
//   fat.cpp     FAT media: their short names, and the offset of
//                     their stored times
//   files.cpp   durable file I/O: text streams, whole writes, sync,
//                     rename, link or copy
//   labels.cpp  the volume label and free space
//   media.cpp   mounted filesystems: the mount table, their
//                     devices' labels and UUIDs
//   label_store.cpp  labels kept for filesystems without a label file
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/posix/fat.hpp"
#include "platform/posix/posix.hpp"

// ---- packed dates (dates.cpp) ----

// A host time as DOS packs it, in local time; before 1980 is 1 Jan 1980,
// after 2107 is the last moment of 2107.
void pack_time(time_t when, std::uint16_t& date, std::uint16_t& time);
// A host time of a drive's entry as DOS packs it: on FAT the stored time
// as it stands (no TZ rule), elsewhere in local time (pack_time).
void pack_medium_time(time_t when, const Medium& medium, std::uint16_t& date, std::uint16_t& time);

// ---- directory tables (tables.cpp) ----

// What tells that a directory has not changed since it was read.
struct Signature {
    dev_t dev = 0;
    ino_t ino = 0;
    long long mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
    off_t size = 0;
    bool operator==(const Signature&) const = default;
};
// The signature of a directory as fstat describes it.
Signature signature_of(const struct stat& st);

struct Entry {
    std::string host;
    std::string dos;
    std::uint8_t attribute = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint64_t size = 0;
};

// One directory's listed entries, in byte order of their host names, with
// their DOS names settled, and the orders that find a path component.
struct Table {
    Signature signature;
    std::vector<Entry> entries;
    bool named_by_medium = false;  // every DOS name the FAT medium's own

    // The entry of exactly this host name.
    const Entry* exact(std::string_view host) const;
    // A path component: its exact host name, else its DOS name, else its
    // host name in any case (the first in byte order).
    const Entry* find(std::string_view component) const;

private:
    // Entries in byte order of their DOS names, and of their upper-cased
    // host names (equal ones in host name order), each made when first
    // needed: most directories are never looked up by name.
    mutable std::vector<std::uint32_t> by_dos_;
    mutable std::vector<std::uint32_t> by_folded_host_;
};

// Reads the host directory open as dir_fd; nullptr with errno set when it
// cannot be listed, or when one of its entries cannot be examined for any
// reason but that it has gone meanwhile (an entry gone is not listed).
// The root of a drive hides its label files. Entries keep the aliases
// recorded for them where they can (settle_names); on a FAT medium they
// have its short names instead (the rule's names where the kernel refuses
// to hand them out), and its stored times.
std::shared_ptr<Table> read_table(int dir_fd, bool is_root, const std::vector<RecordedNames::Alias>& recorded = {},
                                  const Medium& medium = {});
// read_table without the DOS names of the rule: the listing, examined and
// sorted, with the medium's short names where they name every entry.
std::shared_ptr<Table> list_table(int dir_fd, bool is_root, const Medium& medium = {});
// Whether the directory open as fd lists to its end without an error;
// the descriptor is closed.
bool lists_to_end(int fd);

// ---- directories read ahead of a walk (read_ahead.cpp) ----

// How many threads read directories: one per core, at most 8; 1 (no
// thread besides the program's own) on a machine of one core. The
// environment variable QUARV_WALK_THREADS sets it, for tests.
std::size_t reader_threads();
// Blocks every signal in the calling thread: each thread the readers start
// calls it first, so that signals reach the program's own thread alone
// (whose handlers and held signals keep the files right).
void block_signals_in_this_thread();

// Where a walk enters a directory, as the places of its directories in
// their tables from the walk's start: the walk's order is their order.
// Below deepest_place levels a directory has the place of its ancestor
// there (the readers take those in the order they were found), so that a
// place costs the same however deep the tree.
using ReadPlace = std::vector<std::uint32_t>;
constexpr std::size_t deepest_place = 48;
// place made that of the entry `index` of its directory's table.
inline void place_below(ReadPlace& place, std::uint32_t index) {
    if (place.size() < deepest_place) place.push_back(index);
}
// Hands the subdirectories of the directory open as dir_fd, whose identity
// is dev and ino and whose listing is table, to the readers: each is
// opened from a descriptor of their own of that directory and listed
// (list_table, named and dated as medium says) while the walk does other work, and so are theirs in turn,
// in the walk's order, a bounded number ahead of it. Nothing is read ahead
// with one thread, or while too many descriptors are held already.
void read_ahead(int dir_fd, dev_t dev, ino_t ino, const ReadPlace& place, const Table& table,
                const Medium& medium = {});
// The listing read ahead of the directory `name` of the directory dev and
// ino, taken from the readers (waiting for a read under way), when it was
// read without an error and is still that of the directory whose
// signature is `now`; nullptr otherwise (the directory is then read as it
// would have been). place is where the walk enters it, when the readers
// knew it (else empty). What lies before it in the walk's order is given up.
std::shared_ptr<Table> take_read_ahead(dev_t dev, ino_t ino, const std::string& name, const Signature& now,
                                       ReadPlace& place);
// Gives up every listing read ahead or waiting to be, once reads under
// way are done: no descriptor is held after it.
void stop_read_ahead();

// ---- drives (drives.cpp) and paths (resolve.cpp) ----

// How every directory of a drive is opened to be listed and searched.
inline constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A directory descriptor owned by one component of a path.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

// A file as the file operations take it: the directory that holds (or
// would hold) it, held open, and its host name there ("." for a drive's
// root itself). Each operation is made relative to the directory, so no
// host limit on the length of a path limits where a file may be.
struct Place {
    Descriptor dir;
    std::string name;
};

// One directory on a drive's path: its host and DOS names, the table of
// its contents once read (kept only while it is still valid), and, while a
// disk is read, the directory held open with the identity it had when it
// was first opened, so that it is never taken for another.
struct Component {
    std::string host;
    std::string dos;
    std::shared_ptr<Table> table;
    Descriptor dir;
    bool known = false;  // dev and ino hold its identity
    dev_t dev = 0;
    ino_t ino = 0;
    bool listed_directory = false;  // listed as a directory: no link is followed to it
    // Where the recorded aliases of its entries are, once looked up.
    bool recorded_found = false;
    RecordedNames::Directory recorded = RecordedNames::none;
    ReadPlace place;  // where the walk entered it, for the readers ahead
};

// chain[0] is the drive's root, with empty names.
using Chain = std::vector<Component>;

std::string join_host(const std::string& base, const std::string& name);
// The directory HOME names, else the password database's; "" when neither.
std::string home_directory();
// The path with every link resolved; "" when it cannot be.
std::string real_path(const std::string& path);

// The 26 drives: each a host directory (or unmapped) with its current
// directory, and the current drive. Paths are followed from directory to
// directory through descriptors, so no host limit on the length of a path
// limits their depth.
class Drives {
public:
    explicit Drives(const HostSettings& settings);

    int current() const { return current_; }
    void select(int drive);
    // Host directory of a drive (0 = A), "" when unmapped.
    const std::string& root(int drive) const { return drives_[drive].root; }

    std::string current_directory() const;
    bool change_directory(const std::string& path);
    // Logs the drive in: a folder of mount points (and a drive no option
    // maps, but C:, which is the desktop's folder of removable media) takes
    // the one filesystem mounted in it as its directory. Then whether that
    // directory can be listed.
    bool ready(int drive);
    // The mount points, escaped for the screen, of a folder that held more
    // than one at the drive's last log-in; empty otherwise.
    std::vector<std::string> several_disks(int drive) const;
    bool identity(int drive, DriveIdentity& out);
    // Closes every directory held and forgets what is kept along every
    // drive's path but the names.
    void release();
    // Names the drive's directories with these aliases first, until other
    // (or no) names are given.
    void use_recorded_names(int drive, RecordedNames names);
    bool list(FindBlock& block);

    // The place of a DOS path's file; with may_create, a last component
    // that matches no entry is taken as the host name to create. On
    // failure, error is the errno that tells why.
    bool place_of(const std::string& path, bool may_create, Place& place, int& error);
    bool place_of(const std::string& path, bool may_create, Place& place);

private:
    struct Drive {
        std::string root;                  // host directory, "" when unmapped
        Chain chain;                       // current directory
        std::string mounts;                // a folder of mount points; root is settled at log-in
        bool media = false;                // mounts is the desktop's folder, found at log-in
        std::vector<std::string> several;  // mount points at the last log-in, when more than one
        Medium medium;                     // how the directory's entries are named and dated
    };

    // A path found on a drive: the first `kept` components of the drive's
    // current path, then `added`.
    struct Resolved {
        int drive = 0;
        std::size_t kept = 0;
        Chain added;
        int error = 0;
        std::size_t size() const { return kept + added.size(); }
    };

    static Component& at(Drive& drive, Resolved& r, std::size_t i) {
        return i < r.kept ? drive.chain[i] : r.added[i - r.kept];
    }
    bool resolve(const std::string& path, bool may_create, Resolved& out);
    int descriptor_of(Drive& drive, Resolved& r, std::size_t i, int& error);
    std::shared_ptr<Table> table_of(Drive& drive, Resolved& r, std::size_t i, int& error);
    // The recorded aliases of the directory at position i.
    std::vector<RecordedNames::Alias> recorded_of(Drive& drive, Resolved& r, std::size_t i);
    void keep_few_open(Chain& chain, bool one_step_down);
    void start_where_we_are();
    void log_in_mounts(Drive& drive);

    Drive drives_[26];
    int current_ = 2;
    int named_drive_ = -1;  // the drive whose directories recorded_ names
    RecordedNames recorded_;
};

// ---- durable file I/O (files.cpp) ----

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

// ---- scratch files (files.cpp) ----
//
// A scratch file is guarded from before it is made until it is committed:
// renamed into place (commit_scratch) or removed (drop_scratch). A signal
// that ends the program removes every guarded file first (the console's
// handler), and so does the program's own end (remove_scratch_files). The
// calls that fail leave errno telling why.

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

// ---- labels and free space (labels.cpp) ----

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

// ---- mounted filesystems (media.cpp) ----

// One entry of the mount table.
struct MountEntry {
    std::string target;   // mount point, its escapes decoded
    std::string root;     // the folder of the filesystem mounted there; "/" = all of it
    std::string source;   // the device (or other source) named by the table
    dev_t device = 0;     // the number the table gives the mounted filesystem
    std::string type;     // the filesystem type
    std::string options;  // the filesystem's own options
};

// Reads a mount table written as /proc/self/mountinfo writes it; false
// when it cannot be read.
bool read_mount_table(const char* path, std::vector<MountEntry>& mounts);
// The mount seen at a mount point: the last one there, since a later mount
// covers the earlier ones. nullptr when nothing is mounted there.
const MountEntry* mount_at(const std::vector<MountEntry>& mounts, const std::string& point);
// The mount points directly inside folder (an absolute path, links
// resolved), each once, in byte order.
std::vector<std::string> mounts_in(const std::vector<MountEntry>& mounts, const std::string& folder);

// A name of /dev/disk/by-label or by-uuid with its \xNN escapes decoded.
std::string decode_device_name(std::string_view name);
// The decoded name of the entry of folder that is the block device
// `device` (or a link to it); false when there is none.
bool device_link_name(const std::string& folder, dev_t device, std::string& name);

// The filesystem mounted at a drive's root, when all of it is (a bind
// mount of one of its folders is not), with the device it lives on.
struct MountedFilesystem {
    bool whole = false;
    std::string device;  // "" when no block device holds it
    dev_t device_number = 0;
};
// root is an absolute path with its links resolved.
MountedFilesystem filesystem_at(const std::string& root);
// Its UUID and its own label, as the system names them in /dev/disk, else
// as read from the device itself.
bool filesystem_uuid(const MountedFilesystem& fs, std::string& uuid);
bool filesystem_own_label(const MountedFilesystem& fs, std::string& label);

// ---- the label store (label_store.cpp) ----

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
