// The 26 drives: each letter's host directory (a folder of mount points
// settled at log-in), its current directory and the listing of it, and
// the start-up drive found from the working directory. Host paths of the
// home directory and of links resolved.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos_names.hpp"
#include "platform/posix/dates.hpp"
#include "platform/posix/drives.hpp"
#include "platform/posix/media.hpp"
#include "platform/posix/places.hpp"
#include "platform/posix/read_ahead.hpp"
#include "platform/posix/tables.hpp"

namespace posix {

std::string join_host(const std::string& base, const std::string& name) {
    if (!base.empty() && base.back() == '/') return base + name;
    return base + "/" + name;
}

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

// Whether an entry's DOS name in lower case is not its host name, so that
// its real name needs telling.
bool needs_host_name(std::string_view host, std::string_view dos) {
    if (host.size() != dos.size()) return true;
    for (std::size_t i = 0; i < host.size(); ++i)
        if (ascii_lower(dos[i]) != host[i]) return true;
    return false;
}

DirEntry dot_entry(const char* name, time_t modified, const Medium& medium) {
    DirEntry d;
    d.attribute = attr_directory;
    d.name = name;
    pack_medium_time(modified, medium, d.date, d.time);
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
    for (Drive& drive : drives_)
        if (!drive.root.empty()) drive.medium = medium_of(drive.root);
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
    d.not_ready.clear();
    if (d.root.empty() && d.mounts.empty() && drive != 2) d.media = true;
    if (d.media || !d.mounts.empty()) log_in_mounts(d, static_cast<char>('A' + drive));
    if (d.root.empty()) return false;
    const std::string& root = d.root;
    // The disk may be another, or mounted otherwise: its tables are read
    // again when it is named or dated differently.
    Medium medium = medium_of(root);
    if (!(medium == d.medium)) {
        d.medium = medium;
        for (Component& c : d.chain) c.table.reset();
    }
    int fd = ::open(root.c_str(), directory_flags);
    bool searchable = fd >= 0 && ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
    if (!searchable) d.not_ready = escaped(root) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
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
    bool listed = lists_to_end(fd);
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    // A root held open that is no longer the drive's directory is the last
    // disk's, not this one.
    const Component& root = drives_[drive].chain[0];
    if (root.known && (root.dev != st.st_dev || root.ino != st.st_ino)) return false;
    return listed;
}

void Drives::release() {
    stop_read_ahead();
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
    for (Drive& d : drives_) {
        for (Component& c : d.chain) {
            c.table.reset();
            c.recorded_found = false;
        }
    }
}

// Found from the nearest directory above whose place is known, and kept
// along the path: a walk down a chain of directories looks one step down
// for each.
std::vector<RecordedNames::Alias> Drives::recorded_of(Drive& drive, Resolved& r, std::size_t i) {
    if (named_drive_ < 0 || &drive != &drives_[named_drive_]) return {};
    std::size_t k = i;
    while (k > 0 && !at(drive, r, k).recorded_found) --k;
    RecordedNames::Directory directory = k == 0 ? RecordedNames::root : at(drive, r, k).recorded;
    for (++k; k <= i; ++k) {
        Component& c = at(drive, r, k);
        directory = recorded_.below(directory, c.dos);
        c.recorded = directory;
        c.recorded_found = true;
    }
    return recorded_.of(directory);
}

std::vector<std::string> Drives::several_disks(int drive) const {
    if (drive < 0 || drive >= 26) return {};
    return drives_[drive].several;
}

std::string Drives::not_ready_reason(int drive) const {
    if (drive < 0 || drive >= 26) return {};
    return drives_[drive].not_ready;
}

// The one filesystem mounted directly in the drive's folder becomes its
// directory; with none, or several, the drive has none, and says why.
void Drives::log_in_mounts(Drive& drive, char letter) {
    std::string root;
    drive.several.clear();
    if (drive.media) drive.mounts = media_folder();
    std::string folder = drive.mounts.empty() ? "" : real_path(drive.mounts);
    std::vector<MountEntry> table;
    if (drive.mounts.empty()) {
        drive.not_ready = "user id " + std::to_string(::getuid()) + " has no name in the password database";
    } else if (!folder.empty() && !read_mount_table("/proc/self/mountinfo", table)) {
        drive.not_ready = "cannot read /proc/self/mountinfo";
    } else {
        std::vector<std::string> points;
        if (!folder.empty()) points = mounts_in(table, folder);
        if (points.size() == 1) {
            root = points[0];
        } else if (points.empty()) {
            drive.not_ready =
                "nothing is mounted in " + escaped(drive.mounts) + "; --drive " + letter + "=PATH names a folder";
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
    std::vector<RecordedNames::Alias> recorded = recorded_of(drive, here, here.size() - 1);
    // Read ahead, when it was, and still this very directory as it is now.
    std::shared_ptr<Table> table;
    ReadPlace place;
    if (chain.size() > 1) {
        const Component& up = chain[chain.size() - 2];
        struct stat now {};
        if (up.known && ::fstat(fd, &now) == 0 && now.st_nlink > 0) {
            table = take_read_ahead(up.dev, up.ino, chain.back().host, signature_of(now), place);
            if (table && !table->named_by_medium) settle_table_names(*table, recorded);
        }
        const Entry* listed = place.empty() && up.table ? up.table->exact(chain.back().host) : nullptr;
        if (listed != nullptr) {
            place = up.place;
            place_below(place, static_cast<std::uint32_t>(listed - up.table->entries.data()));
        }
    }
    const bool read_here = !table;
    if (read_here) table = read_table(fd, chain.size() == 1, recorded, drive.medium);
    if (!table) return false;
    chain.back().table = table;
    chain.back().place = std::move(place);
    // What the readers ahead did not list, they are given now.
    if (read_here && chain.back().known)
        read_ahead(fd, chain.back().dev, chain.back().ino, chain.back().place, *table, drive.medium);
    // "." and "..", then the table's entries, handed out one at a time from
    // the table itself (it is held until the search is done).
    std::vector<DirEntry> dots;
    if (chain.size() > 1) {
        dots.push_back(dot_entry(".", table->signature.mtime_sec, drive.medium));
        const Component& up = chain[chain.size() - 2];
        struct stat parent {};
        if (up.table) {
            parent.st_mtim.tv_sec = up.table->signature.mtime_sec;
        } else {
            ::fstatat(fd, "..", &parent, 0);
        }
        dots.push_back(dot_entry("..", parent.st_mtim.tv_sec, drive.medium));
    }
    block.entries.clear();
    block.count = dots.size() + table->entries.size();
    // The stats go with the hand-out, each piece let go once handed out.
    auto stats = std::make_shared<EntryStats>(std::move(table->stats));
    table->stats.clear();
    block.produce = [table, stats, dots = std::move(dots)](std::size_t i, DirEntry& d) {
        if (i < dots.size()) {
            d = dots[i];
            return;
        }
        const std::size_t at = i - dots.size();
        const Entry& e = table->entries[at];
        const EntryStat& stat = (*stats)[at];
        d.attribute = e.attribute;
        d.date = stat.date;
        d.time = stat.time;
        d.size = stat.size;
        d.regular = stat.regular;
        d.modified_ns = stat.modified_ns;
        stats->release_before(at);
        d.name = e.dos;
        d.host.assign(table->host_start(static_cast<std::uint32_t>(at)));
        d.host.append(e.host_tail.view());
        if (needs_host_name(d.host, d.name)) {
            if (d.listing != table) d.listing = table;
            d.listed = static_cast<std::uint32_t>(at);
        } else {
            d.host.clear();
            d.listing = nullptr;
        }
    };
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
        next.dos = e ? std::string(e->dos.view()) : lone_dos_name(next.host);
        next.listed_directory = e != nullptr && (e->attribute & attr_directory) != 0;
        drive.chain.push_back(std::move(next));
        keep_few_open(drive.chain, true);
    }
}

}  // namespace posix
