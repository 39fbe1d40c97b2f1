// DOS paths found on their drive component by component, through the
// table of each directory's entries under their DOS names. Tables are kept
// along a drive's current path while their directory is unchanged, and
// while a disk is read the directories of that path are held open, so that
// each step from one to the next is one call however deep it lies.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_names.hpp"
#include "platform/posix/drives.hpp"
#include "platform/posix/places.hpp"
#include "platform/posix/tables.hpp"

namespace posix {

void Descriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// Directories held open along a drive's path below its root: a walk keeps
// its nearest levels and opens the others again as it goes back up, so the
// descriptors in use stay few however deep the tree.
constexpr std::size_t held_levels = 32;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Opens the directory `name` in the directory open as parent. One listed
// as a directory is never reached through a link that took its place; a
// link the user names is followed. A directory that may be searched but
// not read still leads on to what lies below it.
int open_directory_at(int parent, const char* name, bool no_follow) {
    const int follow = no_follow ? O_NOFOLLOW : 0;
    int fd;
    do {
        fd = ::openat(parent, name, directory_flags | follow);
    } while (fd < 0 && errno == EINTR);
#ifdef O_PATH
    if (fd < 0 && errno == EACCES) fd = ::openat(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC | follow);
#endif
    return fd;
}

// Whether the directory open as fd is still the one the component met.
bool same_directory(int fd, const Component& c) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_dev == c.dev && st.st_ino == c.ino;
}

// Finds one path component in the directory open as dir_fd (-1 when it
// could not be opened), listed as table (null when it could not be read,
// listing_error telling why). An entry missing from the table (a FIFO, an
// entry that cannot be examined, a directory that can be searched but not
// read) is found only by its exact host name; with may_create, one that is
// not there at all is taken as the name to create.
bool look_up(const Table* table, int listing_error, int dir_fd, const std::string& component, bool may_create,
             Component& next, int& error) {
    const Entry* e = table ? table->find(component) : nullptr;
    if (e != nullptr) {
        next.host = table->host(*e);
        next.dos = e->dos;
        next.listed_directory = (e->attribute & attr_directory) != 0;
        return true;
    }
    if (dir_fd < 0 || (!table && (listing_error == ENOTDIR || listing_error == ENOENT))) {
        error = listing_error != 0 ? listing_error : ENOENT;
        return false;
    }
    struct stat st;
    if (::fstatat(dir_fd, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && !(errno == ENOENT && may_create)) {
        error = errno;
        return false;
    }
    next.host = component;
    next.dos = lone_dos_name(component);
    return true;
}

}  // namespace

bool Drives::place_of(const std::string& path, bool may_create, Place& place, int& error) {
    Resolved r;
    if (!resolve(path, may_create, r)) {
        error = r.error;
        return false;
    }
    Drive& drive = drives_[r.drive];
    const bool root = r.size() == 1;
    int fd = descriptor_of(drive, r, root ? 0 : r.size() - 2, error);
    // A descriptor of its own: those of the path are closed as it goes.
    int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (own < 0) {
        if (fd >= 0) error = errno;
        return false;
    }
    place.dir = Descriptor(own);
    place.name = root ? "." : at(drive, r, r.size() - 1).host;
    return true;
}

bool Drives::place_of(const std::string& path, bool may_create, Place& place) {
    int ignored = 0;
    return place_of(path, may_create, place, ignored);
}

// The directory at position i of a found path, held open: as it is held,
// or one step up from a directory below it that is held, or else down
// from the nearest one above that is held (or the drive's root). Each
// directory opened again must be the very one it was; -1 with error set
// when it cannot be opened or is no longer there.
int Drives::descriptor_of(Drive& drive, Resolved& r, std::size_t i, int& error) {
    Component& wanted = at(drive, r, i);
    if (wanted.dir.open()) return wanted.dir.get();
    if (wanted.known) {
        const Component* below = nullptr;
        if (i + 1 < r.size() && at(drive, r, i + 1).dir.open()) {
            below = &at(drive, r, i + 1);
        } else if (i < r.kept && i + 1 < drive.chain.size() && drive.chain[i + 1].dir.open()) {
            below = &drive.chain[i + 1];
        }
        if (below != nullptr) {
            int fd = ::openat(below->dir.get(), "..", directory_flags);
            if (fd >= 0 && same_directory(fd, wanted)) {
                wanted.dir = Descriptor(fd);
                return fd;
            }
            if (fd >= 0) ::close(fd);
        }
    }
    std::size_t from = i;
    while (from > 0 && !at(drive, r, from - 1).dir.open()) --from;
    for (std::size_t j = from; j <= i; ++j) {
        Component& step = at(drive, r, j);
        int fd = j == 0 ? ::open(drive.root.c_str(), directory_flags)
                        : open_directory_at(at(drive, r, j - 1).dir.get(), step.host.c_str(), step.listed_directory);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            error = errno;
            if (fd >= 0) ::close(fd);
            return -1;
        }
        if (step.known && (st.st_dev != step.dev || st.st_ino != step.ino)) {
            ::close(fd);
            error = ENOENT;  // another directory has taken its place
            return -1;
        }
        step.known = true;
        step.dev = st.st_dev;
        step.ino = st.st_ino;
        step.dir = Descriptor(fd);
        if (j > held_levels + 1 && j - 1 + held_levels < i) at(drive, r, j - 1).dir.reset();
    }
    return wanted.dir.get();
}

// One step down from the current directory, as a walk takes it: opened
// without following a link, checked to be a directory on the filesystem
// of the one above and no mount point, and entered only where it can be
// listed and searched. (A link that took a listed directory's place, or
// a directory another filesystem is mounted on, is never entered.)
bool Drives::enter_directory(const std::string& name) {
    Drive& drive = drives_[current_];
    Resolved r;
    if (drive.root.empty() || !resolve(name, false, r)) {
        errno = drive.root.empty() ? ENOENT : r.error;
        return false;
    }
    if (r.kept != drive.chain.size() || r.added.size() != 1) {
        errno = ENOENT;  // no subdirectory of the current one
        return false;
    }
    int error = 0;
    const int parent = descriptor_of(drive, r, r.kept - 1, error);
    if (parent < 0) {
        errno = error;
        return false;
    }
    const Component& above = drive.chain.back();
    Component& next = r.added.back();
    Descriptor held(open_directory_at(parent, next.host.c_str(), true));
    if (!held.open()) return false;
    dev_t dev;
    ino_t ino;
    mode_t mode;
    bool mount_root = false;
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
    struct statx sx;
    if (::statx(held.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &sx) != 0) return false;
    dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    ino = sx.stx_ino;
    mode = sx.stx_mode;
    mount_root = (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
    struct stat st;
    if (::fstat(held.get(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    mode = st.st_mode;
#endif
    if (!S_ISDIR(mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (mount_root || (above.known && dev != above.dev)) {
        errno = EXDEV;
        return false;
    }
    if (::faccessat(held.get(), ".", R_OK | X_OK, AT_EACCESS) != 0) return false;
    next.known = true;
    next.dev = dev;
    next.ino = ino;
    next.listed_directory = true;
    next.dir = std::move(held);
    drive.chain.push_back(std::move(next));
    keep_few_open(drive.chain, true);
    return true;
}

// Closes the descriptors of the chain's directories more than held_levels
// above its end. After one step down only the one that step left behind
// can be open there; after any other change the whole chain is looked at.
void Drives::keep_few_open(Chain& chain, bool one_step_down) {
    if (chain.size() <= held_levels + 1) return;
    for (std::size_t i = chain.size() - 1 - held_levels; i >= 1; --i) {
        if (!chain[i].dir.open()) {
            if (one_step_down) break;
            continue;
        }
        chain[i].dir.reset();
    }
}

// The table of the directory at position i, from its own copy while the
// directory is unchanged, else read afresh.
std::shared_ptr<Table> Drives::table_of(Drive& drive, Resolved& r, std::size_t i, int& error) {
    int fd = descriptor_of(drive, r, i, error);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = errno;
        return nullptr;
    }
    Component& c = at(drive, r, i);
    if (c.table && c.table->signature == signature_of(st)) return c.table;
    std::vector<RecordedNames::Alias> recorded = recorded_of(drive, r, i);
    c.table = read_table(fd, i == 0, recorded, drive.medium);
    error = errno;
    if (c.table) c.table->stats.clear();  // only looked up in, never handed out
    return c.table;
}

// Finds a DOS path on its drive: the drive and the directory it starts
// from, then each component in turn.
bool Drives::resolve(const std::string& path, bool may_create, Resolved& out) {
    std::size_t pos = 0;
    int d = current_;
    if (path.size() >= 2 && path[1] == ':') {
        char letter = path[0];
        ascii_upper_case(&letter, &letter + 1);
        if (letter < 'A' || letter > 'Z') {
            out.error = ENOENT;
            return false;
        }
        d = letter - 'A';
        pos = 2;
    }
    Drive& drive = drives_[d];
    if (drive.root.empty()) {
        out.error = ENOENT;
        return false;
    }
    out.drive = d;
    out.kept = pos < path.size() && is_separator(path[pos]) ? 1 : drive.chain.size();
    out.added.clear();
    const std::size_t last_char = path.find_last_not_of("\\/");

    while (pos <= path.size()) {
        std::size_t end = pos;
        while (end < path.size() && !is_separator(path[end])) ++end;
        std::string component = path.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!out.added.empty()) {
                out.added.pop_back();
            } else if (out.kept > 1) {
                --out.kept;
            }
            continue;
        }
        const bool last = last_char == std::string::npos || end > last_char;
        const std::size_t here = out.size() - 1;
        int listing_error = 0;
        int dir_fd = descriptor_of(drive, out, here, listing_error);
        std::shared_ptr<Table> table = dir_fd >= 0 ? table_of(drive, out, here, listing_error) : nullptr;
        Component next;
        if (!look_up(table.get(), listing_error, dir_fd, component, may_create && last, next, out.error)) return false;
        // The next directory of the drive's current path brings along what
        // that path holds of it.
        if (out.added.empty() && out.kept < drive.chain.size() && drive.chain[out.kept].host == next.host) {
            ++out.kept;
        } else {
            out.added.push_back(std::move(next));
        }
    }
    return true;
}

}  // namespace posix
