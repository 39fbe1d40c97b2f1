// Drives and DOS paths on a POSIX host. Each drive letter is a host
// directory; DOS paths are found in it component by component, through a
// table of each directory's entries under their DOS names. Tables are kept
// along a drive's current path while their directory is unchanged.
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

const Entry* Table::find(std::string_view component) const {
    if (const Entry* e = exact(component)) return e;
    std::string folded = upper_text(component);
    auto named = by_dos.find(folded);
    if (named != by_dos.end()) return &entries[named->second];
    auto folded_match = by_folded_host.find(folded);
    if (folded_match != by_folded_host.end()) return &entries[folded_match->second];
    return nullptr;
}

std::shared_ptr<Table> read_table(const std::string& host_dir, bool is_root) {
    int fd = ::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto table = std::make_shared<Table>();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    table->signature = signature_of(st);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    for (;;) {
        errno = 0;
        struct dirent* d = ::readdir(dir);
        if (d == nullptr) break;
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (is_root && is_label_file(name)) continue;
        struct stat es;
        if (::fstatat(::dirfd(dir), name, &es, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone since it was listed
            break;                          // what it is cannot be known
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
    int read_error = errno;
    ::closedir(dir);
    if (read_error != 0) {
        errno = read_error;
        return nullptr;
    }
    auto& entries = table->entries;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.host < b.host; });
    settle_names(entries);
    table->by_dos.reserve(entries.size());
    table->by_folded_host.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        table->by_dos.emplace(entries[i].dos, i);
        table->by_folded_host.emplace(upper_text(entries[i].host), i);
    }
    return table;
}

// ---- drives and paths ----

std::string join_host(const std::string& base, const std::string& name) {
    if (!base.empty() && base.back() == '/') return base + name;
    return base + "/" + name;
}

namespace {

std::string host_path(const std::string& root, const Chain& chain, std::size_t count) {
    std::string path = root;
    for (std::size_t i = 1; i < count; ++i) path = join_host(path, chain[i].host);
    return path;
}

std::string host_path(const std::string& root, const Chain& chain) {
    return host_path(root, chain, chain.size());
}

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

// Finds one path component in the host directory dir, listed as table
// (null when it could not be read, listing_error telling why). An entry
// missing from the table (a FIFO, an entry that cannot be examined, a
// directory that can be searched but not read) is found only by its exact
// host name; with may_create, one that is not there at all is taken as the
// name to create.
bool look_up(const Table* table, int listing_error, const std::string& dir, const std::string& component,
             bool may_create, Component& next, int& error) {
    const Entry* e = table ? table->find(component) : nullptr;
    if (e != nullptr) {
        next.host = e->host;
        next.dos = e->dos;
        return true;
    }
    if (!table && (listing_error == ENOTDIR || listing_error == ENOENT)) {
        error = listing_error;
        return false;
    }
    std::string host = join_host(dir, component);
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0 && !(errno == ENOENT && may_create)) {
        error = errno;
        return false;
    }
    next.host = component;
    next.dos = lone_dos_name(component);
    return true;
}

void add_dot(FindBlock& block, const char* name, const std::string& host) {
    DirEntry d;
    d.attribute = attr_directory;
    d.name = name;
    struct stat st;
    if (::stat(host.c_str(), &st) == 0) pack_time(st.st_mtim.tv_sec, d.date, d.time);
    block.entries.push_back(std::move(d));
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
    std::string host = host_path(drive.root, r.chain);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (::faccessat(AT_FDCWD, host.c_str(), R_OK | X_OK, AT_EACCESS) != 0) return false;
    drive.chain = std::move(r.chain);
    return true;
}

bool Drives::ready(int drive) {
    if (drive < 0 || drive >= 26) return false;
    Drive& d = drives_[drive];
    if (d.root.empty() && d.mounts.empty() && drive != 2) d.media = true;
    if (d.media || !d.mounts.empty()) log_in_mounts(d);
    if (d.root.empty()) return false;
    const std::string& root = d.root;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return ::faccessat(AT_FDCWD, root.c_str(), X_OK, AT_EACCESS) == 0;
}

bool Drives::identity(int drive, DriveIdentity& out) const {
    if (drive < 0 || drive >= 26 || drives_[drive].root.empty()) return false;
    int fd = ::open(drives_[drive].root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    errno = 0;
    while (::readdir(dir) != nullptr) {
    }
    bool listed = errno == 0;
    ::closedir(dir);
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    return listed;
}

void Drives::release() {
    for (Drive& drive : drives_)
        for (Component& c : drive.chain) c.table.reset();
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
            for (const std::string& point : points) drive.several.push_back(escape_host_name(point));
        }
    }
    if (root != drive.root) {
        drive.root = root;
        drive.chain.assign(1, Component{});
    }
}

bool Drives::list(FindBlock& block) {
    Drive& drive = drives_[current_];
    if (drive.root.empty()) return false;
    Chain& chain = drive.chain;
    std::string host = host_path(drive.root, chain);
    std::shared_ptr<Table> table = read_table(host, chain.size() == 1);
    if (!table) return false;
    chain.back().table = table;
    block.entries.clear();
    block.entries.reserve(table->entries.size() + 2);
    if (chain.size() > 1) {
        add_dot(block, ".", host);
        add_dot(block, "..", host_path(drive.root, chain, chain.size() - 1));
    }
    for (const Entry& e : table->entries) {
        DirEntry d;
        d.attribute = e.attribute;
        d.date = e.date;
        d.time = e.time;
        d.size = e.size;
        d.name = e.dos;
        block.entries.push_back(std::move(d));
    }
    return true;
}

bool Drives::host_of(const std::string& path, bool may_create, std::string& host, int& error) {
    Resolved r;
    if (!resolve(path, may_create, r)) {
        error = r.error;
        return false;
    }
    host = host_path(drives_[r.drive].root, r.chain);
    return true;
}

bool Drives::host_of(const std::string& path, bool may_create, std::string& host) {
    int ignored = 0;
    return host_of(path, may_create, host, ignored);
}

bool Drives::directory_of(const std::string& path, std::string& dir) {
    Resolved r;
    if (!resolve(path, true, r)) return false;
    std::size_t count = r.chain.size() > 1 ? r.chain.size() - 1 : 1;
    dir = host_path(drives_[r.drive].root, r.chain, count);
    return true;
}

// The table of the directory chain names (at host), from the chain's own
// copy while the directory is unchanged, else read afresh. A table read for
// a directory on the drive's current path is kept there as well.
std::shared_ptr<Table> Drives::table_of(Drive& drive, Chain& chain, const std::string& host,
                                        std::size_t shared_depth, int& error) {
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) {
        error = errno;
        return nullptr;
    }
    Component& last = chain.back();
    if (last.table && last.table->signature == signature_of(st)) return last.table;
    std::shared_ptr<Table> fresh = read_table(host, chain.size() == 1);
    error = errno;
    last.table = fresh;
    if (fresh && shared_depth == chain.size()) drive.chain[chain.size() - 1].table = fresh;
    return fresh;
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
    Chain& chain = out.chain;
    if (pos < path.size() && is_separator(path[pos])) {
        chain.assign(drive.chain.begin(), drive.chain.begin() + 1);
    } else {
        chain = drive.chain;
    }
    // How many leading entries of chain are those of the drive's path.
    std::size_t shared = chain.size();
    const std::size_t last_char = path.find_last_not_of("\\/");

    while (pos <= path.size()) {
        std::size_t end = pos;
        while (end < path.size() && !is_separator(path[end])) ++end;
        std::string component = path.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (chain.size() > 1) chain.pop_back();
            shared = std::min(shared, chain.size());
            continue;
        }
        const bool last = last_char == std::string::npos || end > last_char;
        std::string dir = host_path(drive.root, chain);
        int listing_error = 0;
        std::shared_ptr<Table> table = table_of(drive, chain, dir, shared, listing_error);
        Component next;
        if (!look_up(table.get(), listing_error, dir, component, may_create && last, next, out.error))
            return false;
        // While on the drive's current path, the next directory of that
        // path brings its kept table along.
        if (shared == chain.size() && chain.size() < drive.chain.size() &&
            drive.chain[chain.size()].host == next.host) {
            next.table = drive.chain[chain.size()].table;
            ++shared;
        }
        chain.push_back(std::move(next));
    }
    return true;
}

// The start-up drive: the deepest mapping that holds the working
// directory (then the lowest letter), with that directory current.
void Drives::start_where_we_are() {
    std::string here = real_path(".");
    int best = -1;
    std::size_t best_length = 0;
    std::string best_root;
    if (!here.empty()) {
        for (int d = 0; d < 26; ++d) {
            if (drives_[d].root.empty()) continue;
            std::string root = real_path(drives_[d].root);
            if (root.empty()) continue;
            bool inside = here == root || root == "/" ||
                          (here.size() > root.size() && here.compare(0, root.size(), root) == 0 &&
                           here[root.size()] == '/');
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
        int ignored = 0;
        std::shared_ptr<Table> table =
            table_of(drive, drive.chain, host_path(drive.root, drive.chain), drive.chain.size(), ignored);
        const Entry* e = table ? table->exact(next.host) : nullptr;
        next.dos = e ? e->dos : lone_dos_name(next.host);
        drive.chain.push_back(std::move(next));
    }
}
