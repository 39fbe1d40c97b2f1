// Drives and DOS paths on a POSIX host. Each drive letter is a host
// directory; DOS paths are found in it component by component, through a
// table of each directory's entries under their DOS names. Tables are kept
// along a drive's current path while their directory is unchanged, and
// while a disk is read the directories of that path are held open, so that
// each step from one to the next is one call however deep it lies.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix_fs.hpp"
#include "platform/posix_names.hpp"

// ---- packed dates ----

void pack_time(time_t when, std::uint16_t& date, std::uint16_t& time) {
    struct tm local {};
    int year;
    if (localtime_r(&when, &local) == nullptr) {
        year = when < 0 ? 0 : INT_MAX;
    } else {
        year = local.tm_year + 1900;
    }
    if (year < 1980) {
        date = static_cast<std::uint16_t>((1 << 5) | 1);
        time = 0;
    } else if (year > 2107) {
        date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
        time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    } else {
        int second = std::min(local.tm_sec, 59);
        date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
        time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2));
    }
}

// ---- directory tables ----

namespace {

Signature signature_of(const struct stat& st) {
    Signature s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mtime_sec = st.st_mtim.tv_sec;
    s.mtime_nsec = st.st_mtim.tv_nsec;
    s.ctime_sec = st.st_ctim.tv_sec;
    s.ctime_nsec = st.st_ctim.tv_nsec;
    s.size = st.st_size;
    return s;
}

}  // namespace

const Entry* Table::exact(std::string_view host) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), host,
                               [](const Entry& e, std::string_view h) { return e.host < h; });
    return it != entries.end() && it->host == host ? &*it : nullptr;
}

namespace {

// Compares two texts as their upper-cased forms, byte by byte.
int compare_folded(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(ascii_upper(a[i]));
        unsigned char y = static_cast<unsigned char>(ascii_upper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The first of `order` (indexes of entries, sorted by key) whose key is
// `wanted`, or null.
template <typename Key>
const Entry* first_with(const std::vector<Entry>& entries, const std::vector<std::uint32_t>& order,
                        std::string_view wanted, Key key) {
    auto it = std::lower_bound(order.begin(), order.end(), wanted, [&](std::uint32_t i, std::string_view w) {
        return compare_folded(key(entries[i]), w) < 0;
    });
    return it != order.end() && compare_folded(key(entries[*it]), wanted) == 0 ? &entries[*it] : nullptr;
}

// The indexes of entries in the order of key (upper-cased), equal keys in
// the order they stand.
template <typename Key>
std::vector<std::uint32_t> ordered_by(const std::vector<Entry>& entries, Key key) {
    std::vector<std::uint32_t> order(entries.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compare_folded(key(entries[a]), key(entries[b])) < 0;
    });
    return order;
}

std::string_view dos_of(const Entry& e) { return e.dos; }
std::string_view host_of(const Entry& e) { return e.host; }

}  // namespace

const Entry* Table::find(std::string_view component) const {
    if (const Entry* e = exact(component)) return e;
    if (entries.empty()) return nullptr;
    // DOS names are upper case and unique: the folded component is one.
    if (by_dos_.empty()) by_dos_ = ordered_by(entries, dos_of);
    if (const Entry* e = first_with(entries, by_dos_, component, dos_of)) return e;
    if (by_folded_host_.empty()) by_folded_host_ = ordered_by(entries, host_of);
    return first_with(entries, by_folded_host_, component, host_of);
}

namespace {

// The names in a directory, read a block at a time into a buffer of its
// own (on Linux straight from the kernel, so that no directory stream is
// made for each directory of a walk). The descriptor is closed at the end
// when `owned`.
class DirectoryNames {
public:
    DirectoryNames(int fd, bool owned) : fd_(fd), owned_(owned) {
#ifndef __linux__
        dir_ = ::fdopendir(fd);
        if (dir_ == nullptr) error_ = errno;
#endif
    }
    ~DirectoryNames() {
        int saved = errno;  // what made the reading stop, for the caller
#ifdef __linux__
        if (owned_) ::close(fd_);
#else
        if (dir_ != nullptr) {
            ::closedir(dir_);
        } else {
            ::close(fd_);
        }
#endif
        errno = saved;
    }
    DirectoryNames(const DirectoryNames&) = delete;
    DirectoryNames& operator=(const DirectoryNames&) = delete;

    // The next name but "." and "..", or null at the end or on an error.
    const char* next() {
        for (;;) {
            const char* name = next_any();
            if (name == nullptr || (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)) return name;
        }
    }
    // The errno of a read that failed, else 0.
    int error() const { return error_; }

private:
    const char* next_any() {
        if (error_ != 0) return nullptr;
#ifdef __linux__
        if (at_ >= end_) {
            ssize_t n;
            do {
                n = ::getdents64(fd_, buffer_, sizeof buffer_);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                if (n < 0) error_ = errno;
                return nullptr;
            }
            at_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const auto* d = reinterpret_cast<const struct dirent64*>(buffer_ + at_);
        at_ += d->d_reclen;
        return d->d_name;
#else
        errno = 0;
        struct dirent* d = ::readdir(dir_);
        if (d == nullptr) error_ = errno;
        return d != nullptr ? d->d_name : nullptr;
#endif
    }

    int fd_;
    bool owned_;
    int error_ = 0;
#ifdef __linux__
    alignas(struct dirent64) char buffer_[32768];
    std::size_t at_ = 0;
    std::size_t end_ = 0;
#else
    DIR* dir_ = nullptr;
#endif
};

}  // namespace

std::shared_ptr<Table> read_table(int dir_fd, bool is_root, const std::vector<RecordedNames::Alias>& recorded) {
#ifdef __linux__
    // Read from its start through the descriptor held, whose offset
    // nothing else uses (it is only ever the base of *at calls); one held
    // only to search through (O_PATH) is opened again to be read.
    int fd = dir_fd;
    bool own = ::lseek(dir_fd, 0, SEEK_SET) != 0;
    if (own) fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#else
    // A description of its own, as the directory stream takes it over.
    int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool own = true;
#endif
    if (fd < 0) return nullptr;
    DirectoryNames names(fd, own);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        // (A directory removed while held open lists as empty: it is gone.)
        errno = st.st_nlink == 0 ? ENOENT : errno;
        return nullptr;
    }
    auto table = std::make_shared<Table>();
    table->signature = signature_of(st);
    while (const char* name = names.next()) {
        if (is_root && is_label_file(name)) continue;
        struct stat es;
        if (::fstatat(fd, name, &es, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone since it was listed
            return nullptr;                 // what it is cannot be known
        }
        Entry e;
        if (S_ISDIR(es.st_mode)) {
            e.attribute = attr_directory;
        } else if (S_ISREG(es.st_mode) || S_ISLNK(es.st_mode)) {
            e.size = static_cast<std::uint64_t>(es.st_size);
        } else {
            continue;  // sockets, FIFOs and devices are no files to DOS
        }
        if (name[0] == '.') e.attribute |= attr_hidden;
        pack_time(es.st_mtim.tv_sec, e.date, e.time);
        e.host = name;
        table->entries.push_back(std::move(e));
    }
    if (names.error() != 0) {
        errno = names.error();
        return nullptr;
    }
    // In byte order of host names: sorted as indexes, then moved once.
    std::vector<Entry>& listed = table->entries;
    std::vector<std::uint32_t> order(listed.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return listed[a].host < listed[b].host; });
    std::vector<Entry> sorted;
    sorted.reserve(listed.size());
    for (std::uint32_t i : order) sorted.push_back(std::move(listed[i]));
    listed = std::move(sorted);
    settle_names(listed, recorded);
    return table;
}

// ---- drives and paths ----

std::string join_host(const std::string& base, const std::string& name) {
    if (!base.empty() && base.back() == '/') return base + name;
    return base + "/" + name;
}

void Descriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Directories held open along a drive's path below its root: a walk keeps
// its nearest levels and opens the others again as it goes back up, so the
// descriptors in use stay few however deep the tree.
constexpr std::size_t held_levels = 32;

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string home_directory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    struct passwd* pw = ::getpwuid(::getuid());
    if (pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "";
}

std::string real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return "";
    std::string out(resolved);
    std::free(resolved);
    return out;
}

namespace {

// Where the desktop mounts this user's removable media: /run/media/USER
// where that folder exists, else /media/USER; "" for a user without a name.
std::string media_folder() {
    struct passwd* pw = ::getpwuid(::getuid());
    if (pw == nullptr || pw->pw_name == nullptr || pw->pw_name[0] == '\0') return "";
    std::string run = std::string("/run/media/") + pw->pw_name;
    struct stat st;
    if (::stat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return run;
    return std::string("/media/") + pw->pw_name;
}

// No trailing slashes, so that joined paths stay plain.
std::string without_trailing_slashes(std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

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
        next.host = e->host;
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

// Whether an entry's DOS name in lower case is not its host name, so that
// its real name needs telling.
bool needs_host_name(const Entry& e) {
    if (e.host.size() != e.dos.size()) return true;
    for (std::size_t i = 0; i < e.host.size(); ++i)
        if (ascii_lower(e.dos[i]) != e.host[i]) return true;
    return false;
}

DirEntry dot_entry(const char* name, time_t modified) {
    DirEntry d;
    d.attribute = attr_directory;
    d.name = name;
    pack_time(modified, d.date, d.time);
    return d;
}

}  // namespace

Drives::Drives(const HostSettings& settings) {
    for (int d = 0; d < 26; ++d) {
        if (settings.drive_mounts[d]) {
            drives_[d].mounts = settings.drive_path[d];
        } else {
            drives_[d].root = without_trailing_slashes(settings.drive_path[d]);
        }
        drives_[d].chain.resize(1);
    }
    if (settings.drive_path[2].empty()) drives_[2].root = without_trailing_slashes(home_directory());
    ::tzset();  // dates are local time, as TZ says
    start_where_we_are();
}

void Drives::select(int drive) {
    if (drive >= 0 && drive < 26) current_ = drive;
}

std::string Drives::current_directory() const {
    const Chain& chain = drives_[current_].chain;
    std::string text(1, static_cast<char>('A' + current_));
    text += ":\\";
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (i > 1) text += '\\';
        text += chain[i].dos;
    }
    return text;
}

bool Drives::change_directory(const std::string& path) {
    Resolved r;
    if (!resolve(path, false, r)) return false;
    Drive& drive = drives_[r.drive];
    // Entered only where it can be listed and searched; a directory of the
    // current path held open (going back up) was entered before.
    const bool held = r.added.empty() && drive.chain[r.kept - 1].dir.open();
    int error = 0;
    int fd = descriptor_of(drive, r, r.size() - 1, error);
    if (fd < 0 || (!held && ::faccessat(fd, ".", R_OK | X_OK, AT_EACCESS) != 0)) return false;
    // Going back up opens nothing new above; one step down can only have
    // left one more open there; any other change is looked at whole.
    const bool only_up = r.added.empty();
    const bool one_down = r.kept == drive.chain.size() && r.added.size() == 1;
    drive.chain.resize(r.kept);
    for (Component& c : r.added) drive.chain.push_back(std::move(c));
    if (!only_up) keep_few_open(drive.chain, one_down);
    return true;
}

bool Drives::ready(int drive) {
    if (drive < 0 || drive >= 26) return false;
    Drive& d = drives_[drive];
    if (d.root.empty() && d.mounts.empty() && drive != 2) d.media = true;
    if (d.media || !d.mounts.empty()) log_in_mounts(d);
    if (d.root.empty()) return false;
    const std::string& root = d.root;
    int fd = ::open(root.c_str(), directory_flags);
    if (fd < 0) return false;
    bool searchable = ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
    ::close(fd);
    return searchable;
}

bool Drives::identity(int drive, DriveIdentity& out) {
    if (drive < 0 || drive >= 26 || drives_[drive].root.empty()) return false;
    int fd = ::open(drives_[drive].root.c_str(), directory_flags);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    bool listed;
    {
        DirectoryNames names(fd, true);
        while (names.next() != nullptr) {
        }
        listed = names.error() == 0;
    }
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    // A root held open that is no longer the drive's directory is the last
    // disk's, not this one.
    const Component& root = drives_[drive].chain[0];
    if (root.known && (root.dev != st.st_dev || root.ino != st.st_ino)) return false;
    return listed;
}

void Drives::release() {
    for (Drive& drive : drives_) {
        for (Component& c : drive.chain) {
            c.dir.reset();
            c.table.reset();
            c.known = false;
        }
    }
}

// The tables kept were named the old way: all are read again. The
// directories held stay held, so the disk is still known to be the one
// whose label was read. (The drive is at its root when a disk's reading
// begins and ends.)
void Drives::use_recorded_names(int drive, RecordedNames names) {
    named_drive_ = names.empty() ? -1 : drive;
    recorded_ = std::move(names);
    for (Drive& d : drives_)
        for (Component& c : d.chain) c.table.reset();
}

std::vector<RecordedNames::Alias> Drives::recorded_of(Drive& drive, Resolved& r, std::size_t i) {
    if (named_drive_ < 0 || &drive != &drives_[named_drive_]) return {};
    std::string directory;
    for (std::size_t k = 1; k <= i; ++k) {
        directory += '\\';
        directory += at(drive, r, k).dos;
    }
    if (directory.empty()) directory.push_back('\\');  // the root
    return recorded_.of(directory);
}

std::vector<std::string> Drives::several_disks(int drive) const {
    if (drive < 0 || drive >= 26) return {};
    return drives_[drive].several;
}

// The one filesystem mounted directly in the drive's folder becomes its
// directory; with none, or several, the drive has none.
void Drives::log_in_mounts(Drive& drive) {
    std::string root;
    drive.several.clear();
    if (drive.media) drive.mounts = media_folder();
    std::string folder = drive.mounts.empty() ? "" : real_path(drive.mounts);
    std::vector<MountEntry> table;
    if (!folder.empty() && read_mount_table("/proc/self/mountinfo", table)) {
        std::vector<std::string> points = mounts_in(table, folder);
        if (points.size() == 1) {
            root = points[0];
        } else {
            for (const std::string& point : points) drive.several.push_back(escaped(point));
        }
    }
    if (root != drive.root) {
        drive.root = root;
        drive.chain.clear();
        drive.chain.emplace_back();
    }
}

bool Drives::list(FindBlock& block) {
    Drive& drive = drives_[current_];
    if (drive.root.empty()) return false;
    Resolved here;
    here.drive = current_;
    here.kept = drive.chain.size();
    int error = 0;
    int fd = descriptor_of(drive, here, here.size() - 1, error);
    if (fd < 0) return false;
    Chain& chain = drive.chain;
    std::shared_ptr<Table> table = read_table(fd, chain.size() == 1, recorded_of(drive, here, here.size() - 1));
    if (!table) return false;
    chain.back().table = table;
    block.entries.clear();
    block.entries.reserve(table->entries.size() + 2);
    if (chain.size() > 1) {
        block.entries.push_back(dot_entry(".", table->signature.mtime_sec));
        const Component& up = chain[chain.size() - 2];
        struct stat parent {};
        if (up.table) {
            parent.st_mtim.tv_sec = up.table->signature.mtime_sec;
        } else {
            ::fstatat(fd, "..", &parent, 0);
        }
        block.entries.push_back(dot_entry("..", parent.st_mtim.tv_sec));
    }
    for (const Entry& e : table->entries) {
        DirEntry d;
        d.attribute = e.attribute;
        d.date = e.date;
        d.time = e.time;
        d.size = e.size;
        d.name = e.dos;
        if (needs_host_name(e)) d.host = e.host;
        block.entries.push_back(std::move(d));
    }
    return true;
}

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
    c.table = read_table(fd, i == 0, recorded);
    error = errno;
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

// The start-up drive: the deepest mapping that holds the working
// directory (then the lowest letter), with that directory current.
void Drives::start_where_we_are() {
    std::string here = working_directory();
    int best = -1;
    std::size_t best_length = 0;
    std::string best_root;
    if (!here.empty()) {
        for (int d = 0; d < 26; ++d) {
            if (drives_[d].root.empty()) continue;
            std::string root = real_path(drives_[d].root);
            if (root.empty()) continue;
            bool inside =
                here == root || root == "/" ||
                (here.size() > root.size() && here.compare(0, root.size(), root) == 0 && here[root.size()] == '/');
            if (inside && (best < 0 || root.size() > best_length)) {
                best = d;
                best_length = root.size();
                best_root = root;
            }
        }
    }
    if (best < 0) {
        current_ = 2;
        return;
    }
    current_ = best;
    Drive& drive = drives_[best];
    std::size_t pos = best_root == "/" ? 1 : best_root.size() + 1;
    while (pos < here.size()) {
        std::size_t end = here.find('/', pos);
        if (end == std::string::npos) end = here.size();
        Component next;
        next.host = here.substr(pos, end - pos);
        pos = end + 1;
        Resolved r;
        r.drive = best;
        r.kept = drive.chain.size();
        int ignored = 0;
        std::shared_ptr<Table> table = table_of(drive, r, r.size() - 1, ignored);
        const Entry* e = table ? table->exact(next.host) : nullptr;
        next.dos = e ? e->dos : lone_dos_name(next.host);
        next.listed_directory = e != nullptr && (e->attribute & attr_directory) != 0;
        drive.chain.push_back(std::move(next));
        keep_few_open(drive.chain, true);
    }
}
