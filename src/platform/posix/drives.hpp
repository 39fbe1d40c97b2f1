// The 26 drives, their mount folders, current directories and listings
// (drives.cpp), and DOS paths found on a drive through held directories
// (resolve.cpp).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/posix/fat.hpp"
#include "platform/posix/places.hpp"
#include "platform/posix/posix.hpp"
#include "platform/posix/read_ahead.hpp"
#include "platform/posix/tables.hpp"

namespace posix {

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
    // Enters a subdirectory of the current directory as a walk does: never
    // through a link, only a directory, and never a mount point of another
    // filesystem (errno EXDEV). errno tells why it was not entered.
    bool enter_directory(const std::string& name);
    // Logs the drive in: a folder of mount points (and a drive no option
    // maps, but C:, which is the desktop's folder of removable media) takes
    // the one filesystem mounted in it as its directory. Then whether that
    // directory can be listed.
    bool ready(int drive);
    // The mount points, escaped for the screen, of a folder that held more
    // than one at the drive's last log-in; empty otherwise.
    std::vector<std::string> several_disks(int drive) const;
    // Why the drive's last log-in found it not ready, where that is not
    // several disks: for standard error, escaped; empty otherwise.
    std::string not_ready_reason(int drive) const;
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
        std::string not_ready;             // why the last log-in found no directory to read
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
    void log_in_mounts(Drive& drive, char letter);

    Drive drives_[26];
    int current_ = 2;
    int named_drive_ = -1;  // the drive whose directories recorded_ names
    RecordedNames recorded_;
};

}  // namespace posix
