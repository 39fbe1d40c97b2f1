// The DOS drives, directories, labels, free space and text files on a
// POSIX host. Each drive letter is a host directory; DOS paths are found
// in it component by component, and every host name is shown under a
// DOS name (itself when it already is one, an alias otherwise).
#include "posix.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

namespace {

// In a drive's root these two names belong to the label: read_table leaves them out of the listing
// there, and write_label renames the second over the first. In a subdirectory they are ordinary
// hidden files.
constexpr const char* label_file = ".quarv-label";
constexpr const char* label_temporary = ".quarv-label.new";
// Bounds both a given memory setting and a measured one, and is the answer when nothing can be
// measured. Clamping to it in 64 bits comes before the cast to 32, so a large host does not wrap
// round.
constexpr std::uint32_t memory_ceiling = 3473407;

// ---- DOS names ----

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Changes ASCII letters alone, byte for byte, so the length stays and bytes from 128 up pass
// through. Table's index keys and the component looked up in them must both come from here, or
// they would not meet.
std::string upper_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

// Expects upper-cased text: a lower-case letter is refused. Bytes from 128 up are taken one by
// one, so a two-byte UTF-8 letter uses two of the eight places of a base name.
bool valid_name_char(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 128) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero of its string, hence the separate test that c is not
    // 0.
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

bool all_valid(std::string_view text) {
    return std::all_of(text.begin(), text.end(), valid_name_char);
}

// Whether an upper-cased name is BASE or BASE.EXT of valid characters.
bool is_dos_form(std::string_view name) {
    // The split is at the first dot, so a second one lands in the extension and fails there as an
    // invalid character: "A.B.C" is refused. So are "NAME." with its empty extension and ".X" with
    // its empty base.
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > 8 || !all_valid(base)) return false;
    if (dot == std::string_view::npos) return true;
    std::string_view ext = name.substr(dot + 1);
    return !ext.empty() && ext.size() <= 3 && all_valid(ext);
}

// The base and extension an alias is made of.
struct AliasParts {
    std::string base;
    std::string ext;
};

// Spaces and dots vanish, while other characters DOS would refuse become '_': "MY FILE+1" gives
// "MYFILE_1". The result may be empty.
std::string clean_part(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '.') continue;
        out += valid_name_char(c) ? c : '_';
    }
    return out;
}

// Leading dots go first, so that ".profile" has the base "PROFILE" and not an empty base with an
// extension. After that the last dot splits: "archive.tar.gz" gives "ARCHIVETAR" and "GZ".
AliasParts alias_parts(std::string_view host) {
    std::string name = upper_text(host);
    std::size_t first = name.find_first_not_of('.');
    name.erase(0, first == std::string::npos ? name.size() : first);
    AliasParts parts;
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        parts.base = clean_part(name);
    } else {
        parts.base = clean_part(std::string_view(name).substr(0, dot));
        parts.ext = clean_part(std::string_view(name).substr(dot + 1));
    }
    // The extension gets its final width here. The base stays long, because AliasMaker cuts it to
    // fit the number it adds.
    if (parts.ext.size() > 3) parts.ext.resize(3);
    // A name made of dots and spaces leaves nothing, and this gives the alias a character to stand
    // before its '~'.
    if (parts.base.empty()) parts.base = "_";
    return parts;
}

// Gives aliases that differ from every name taken so far. For each cut
// base and width of N it remembers the first N not yet known to be taken,
// so that a directory of many similar names is named in linear time.
class AliasMaker {
public:
    explicit AliasMaker(std::unordered_set<std::string>& taken) : taken_(taken) {}

    // Tries the numbers by width, shortening the base as they grow: six bytes before ~1 to ~9,
    // five before ~10 to ~99. So "LONGFILENAME.TXT" becomes LONGFI~1.TXT, and once nine such names
    // are taken, LONGF~10.TXT. The alias is entered in taken_ before it is returned.
    std::string make(const AliasParts& parts) {
        std::uint64_t low = 1;
        // Nineteen digits are the most for which low * 10 - 1, and the high + 1 after it, still
        // fit in 64 bits.
        for (unsigned digits = 1; digits <= 19; ++digits) {
            std::uint64_t high = low * 10 - 1;
            std::size_t keep = digits < 7 ? 7 - digits : 0;
            std::string cut = parts.base.substr(0, keep);
            // Cut base and extension never hold control codes.
            std::string key = cut + '\x01' + std::to_string(digits) + '\x01' + parts.ext;
            // A key not seen before starts at 0, and the loop then begins at low. The key holds
            // the width because a short base is cut alike at several: "AB" stays "AB" for one to
            // five digits, and each width counts on its own.
            std::uint64_t& next = next_[key];
            for (std::uint64_t n = std::max(low, next); n <= high; ++n) {
                std::string alias = cut + "~" + std::to_string(n);
                if (!parts.ext.empty()) alias += "." + parts.ext;
                if (taken_.count(alias) == 0) {
                    // Numbers passed over were found in taken_, from which this class removes
                    // nothing, so later calls with this key need not try them again.
                    next = n + 1;
                    taken_.insert(alias);
                    return alias;
                }
            }
            // This width is used up. The next call with the same key finds next above high and
            // goes straight to the wider numbers.
            next = high + 1;
            low = high + 1;
        }
        return "_";  // beyond any real directory
    }

private:
    // The caller's set, which must outlive this object. settle_names fills it with the plain DOS
    // names before the first alias is asked for.
    std::unordered_set<std::string>& taken_;
    std::unordered_map<std::string, std::uint64_t> next_;
};

// The DOS name of a host name seen on its own (when its directory cannot
// be listed to settle aliases against its neighbours).
std::string lone_dos_name(std::string_view host) {
    // The set of taken names is empty here, so a name that needs an alias gets number 1: "Long
    // Name.txt" gives LONGNA~1.TXT. Its full directory listing might settle on another number.
    std::string up = upper_text(host);
    if (is_dos_form(up)) return up;
    std::unordered_set<std::string> taken;
    return AliasMaker(taken).make(alias_parts(host));
}

// ---- packed dates ----

void pack_time(time_t when, std::uint16_t& date, std::uint16_t& time) {
    // Times outside the years 1980 to 2107 are moved to the nearest end, since the year has seven
    // bits counted from 1980. When localtime_r cannot express the time at all, its sign tells
    // which end is meant.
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
        // Seconds are stored halved, and a leap second (60) is held at 59 so that the field stays
        // within 29. For example, 2024-03-15 14:30:45 packs to the date 44<<9 | 3<<5 | 15 = 22639
        // and the time 14<<11 | 30<<5 | 22 = 29654.
        int second = std::min(local.tm_sec, 59);
        date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
        time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2));
    }
}

// ---- directory tables ----

// What tells that a directory has not changed since it was read.
struct Signature {
    // Device and inode reveal another directory put at the same path. The change time is compared
    // beside the modification time because a program can set the latter back, as utimensat does,
    // but not the former.
    dev_t dev = 0;
    ino_t ino = 0;
    long long mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
    off_t size = 0;
    bool operator==(const Signature&) const = default;
};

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

// `host` keeps the exact bytes that host paths are built from. `dos` stays empty until
// settle_names has seen the whole directory, and `size` stays 0 for a directory.
struct Entry {
    std::string host;
    std::string dos;
    std::uint8_t attribute = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint64_t size = 0;
};

// One directory's listed entries, in byte order of their host names, with
// their DOS names settled, and the indexes that find a path component.
struct Table {
    Signature signature;
    std::vector<Entry> entries;
    // Both indexes hold positions in `entries`, so that vector must not be sorted or changed once
    // they are filled.
    std::unordered_map<std::string, std::size_t> by_dos;
    std::unordered_map<std::string, std::size_t> by_folded_host;  // first in byte order

    // The exact host name wins, then the DOS name, then the host name without regard to ASCII
    // case. With hosts "README" and "readme", the second is shown as README~1: "readme" finds it
    // exactly, while "Readme" folds to "README" and finds the first. The pointer returned is into
    // `entries` and lasts as long as the table does.
    const Entry* find(std::string_view component) const {
        auto exact = std::lower_bound(entries.begin(), entries.end(), component,
                                      [](const Entry& e, std::string_view c) { return e.host < c; });
        if (exact != entries.end() && exact->host == component) return &*exact;
        std::string folded = upper_text(component);
        auto named = by_dos.find(folded);
        if (named != by_dos.end()) return &entries[named->second];
        auto folded_match = by_folded_host.find(folded);
        if (folded_match != by_folded_host.end()) return &entries[folded_match->second];
        return nullptr;
    }
};

// DOS names first for the names that already are DOS names, in byte order
// (a later one differing only in case gets an alias), then the aliases.
void settle_names(std::vector<Entry>& entries) {
    std::unordered_set<std::string> taken;
    taken.reserve(entries.size() * 2);
    // Aliases wait until the plain names are all known. Handed out in the same pass, an alias such
    // as LONGNA~1 could take the name of a host file really called that, further down the list.
    std::vector<std::size_t> need_alias;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string up = upper_text(entries[i].host);
        // The order of the tests matters: a name not in DOS form must not enter `taken`. An insert
        // that adds nothing means an earlier entry, differing in case, already has this DOS name.
        if (is_dos_form(up) && taken.insert(up).second) {
            entries[i].dos = std::move(up);
        } else {
            need_alias.push_back(i);
        }
    }
    AliasMaker maker(taken);
    for (std::size_t i : need_alias) entries[i].dos = maker.make(alias_parts(entries[i].host));
}

// Reads a host directory; nullptr with errno set when it cannot be listed.
std::shared_ptr<Table> read_table(const std::string& host_dir, bool is_root) {
    // Until fdopendir succeeds, each failure closes the descriptor by hand and keeps errno across
    // the close. After that the stream owns it and closedir closes it.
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
    // Taken before the entries are read, so that a change made during the reading can still show
    // as a different signature in the next table_of.
    table->signature = signature_of(st);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    for (;;) {
        // readdir returns null both at the end and on an error, and errno alone tells them apart.
        // It is cleared on each turn because the calls in the loop body may have set it.
        errno = 0;
        struct dirent* d = ::readdir(dir);
        if (d == nullptr) break;
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (is_root && (std::strcmp(name, label_file) == 0 || std::strcmp(name, label_temporary) == 0)) continue;
        struct stat es;
        // An entry that is gone by now or cannot be examined is left out and the listing goes on.
        // resolve can still try such a name by its exact spelling.
        if (::fstatat(::dirfd(dir), name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
        Entry e;
        if (S_ISDIR(es.st_mode)) {
            // Links are not followed here: a link, even one to a directory, is listed as a file
            // with the link's own size.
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
    // Saved at once, since closedir may change errno. A listing broken off by an error is thrown
    // away whole, as its aliases would have been settled without the missing neighbours.
    int read_error = errno;
    ::closedir(dir);
    if (read_error != 0) {
        errno = read_error;
        return nullptr;
    }
    auto& entries = table->entries;
    // Sorted before anything else uses the entries: the lookups search them by halves,
    // settle_names gives the first of two rivals the plain name, and the indexes keep the first
    // entry for a key.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.host < b.host; });
    settle_names(entries);
    table->by_dos.reserve(entries.size());
    table->by_folded_host.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        table->by_dos.emplace(entries[i].dos, i);
        // emplace leaves an existing key alone, so hosts that differ only in ASCII case leave the
        // first in byte order here.
        table->by_folded_host.emplace(upper_text(entries[i].host), i);
    }
    return table;
}

// ---- drives and paths ----

// One directory on a drive's path: its host and DOS names, and the table
// of its contents once read (kept only while it is still valid).
struct Component {
    // `host` builds host paths and `dos` is what current_directory shows. `table` lists what is
    // inside this component, not the directory it stands in. Being shared, it is not duplicated
    // when a chain is copied.
    std::string host;
    std::string dos;
    std::shared_ptr<Table> table;
};

// chain[0] is the drive's root, with empty names.
using Chain = std::vector<Component>;

std::string join_host(const std::string& base, const std::string& name) {
    // A root of "/" already ends in the separator, so "/" and "a" give "/a" and not "//a".
    if (!base.empty() && base.back() == '/') return base + name;
    return base + "/" + name;
}

// `count` includes chain[0], whose place `root` takes. With the root "/srv/d" and the components
// "a" and "b" after it, a count of 1 gives "/srv/d", 2 gives "/srv/d/a" and 3 the whole path.
std::string host_path(const std::string& root, const Chain& chain, std::size_t count) {
    std::string path = root;
    for (std::size_t i = 1; i < count; ++i) path = join_host(path, chain[i].host);
    return path;
}

std::string host_path(const std::string& root, const Chain& chain) {
    return host_path(root, chain, chain.size());
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string home_directory() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, and the user's passwd entry is asked instead. The empty
    // result when that fails too leaves drive C without a root.
    if (home != nullptr && *home != '\0') return home;
    struct passwd* pw = ::getpwuid(::getuid());
    if (pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "";
}

// Also serves as a test: an empty result means that the path could not be resolved. realpath
// allocates its result when given a null buffer, hence the free.
std::string real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return "";
    std::string out(resolved);
    std::free(resolved);
    return out;
}

std::uint32_t host_memory() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (f != nullptr) {
        char line[256];
        unsigned long long kb = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(f);
        // The figure is in units of 1024 bytes; it is multiplied and clamped in 64 bits before it
        // is narrowed.
        if (found) return static_cast<std::uint32_t>(std::min<unsigned long long>(kb * 1024, memory_ceiling));
    }
    // Reached when /proc/meminfo cannot be opened or has no MemAvailable line. sysconf answers -1
    // for what it does not know, so both values must be positive before they are multiplied.
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) {
        unsigned long long bytes = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
        return static_cast<std::uint32_t>(std::min<unsigned long long>(bytes, memory_ceiling));
    }
    return memory_ceiling;
}

// One write may take only part of the data, so the loop goes on from where it stopped. On failure
// errno tells why, but some of the data may already be in the file.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes nothing sets no errno and would keep this loop running for ever, so
        // it is turned into an error.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// fsync then close; false when either fails. The descriptor is gone after.
bool sync_and_close(int fd) {
    bool ok = ::fsync(fd) == 0;
    // The close happens even after a failed fsync, so callers must not close the descriptor again.
    if (::close(fd) != 0) ok = false;
    return ok;
}

// ---- text streams ----

class FdReader : public TextReader {
public:
    // The reader owns the descriptor from here on and closes it when destroyed.
    explicit FdReader(int fd) : fd_(fd) {}
    ~FdReader() override { ::close(fd_); }
    FdReader(const FdReader&) = delete;
    FdReader& operator=(const FdReader&) = delete;

protected:
    // Returns the bytes read, 0 at the end of the file and -1 on an error. A read interrupted by a
    // signal is repeated and not reported.
    long fill(char* buf, std::size_t size) override {
        for (;;) {
            ssize_t n = ::read(fd_, buf, size);
            if (n >= 0) return static_cast<long>(n);
            if (errno != EINTR) return -1;
        }
    }

private:
    int fd_;
};

class FdWriter : public TextWriter {
public:
    explicit FdWriter(int fd) : fd_(fd) {}
    ~FdWriter() override {
        // Closes without a sync when finish was not called, so a writer dropped early gives no
        // promise that its text reached the disk.
        if (fd_ >= 0) ::close(fd_);
    }
    FdWriter(const FdWriter&) = delete;
    FdWriter& operator=(const FdWriter&) = delete;

protected:
    bool sink(const char* data, std::size_t size) override { return write_all(fd_, data, size); }
    bool finish() override {
        if (fd_ < 0) return false;
        int fd = fd_;
        // Cleared before the close, so that the destructor does not close the same number again,
        // which may by then belong to another open file. A second finish reports failure.
        fd_ = -1;
        return sync_and_close(fd);
    }

private:
    int fd_;
};

// Opens without waiting on a FIFO, then drops the non-blocking mode.
int open_plain(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Non-blocking mode served the open alone; it is dropped so that later reads and writes wait
    // as usual.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

bool is_regular_fd(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Copies an open file into a new one and syncs it.
bool copy_into(int from, int to) {
    // Copies in blocks of 64 KiB from the present offset until read returns 0. Both descriptors
    // stay open: link_or_copy syncs and closes them.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!write_all(to, buffer.data(), static_cast<std::size_t>(n))) return false;
    }
}

// ---- the service ----

class PosixDos : public Dos {
public:
    explicit PosixDos(const HostSettings& settings) {
        for (int d = 0; d < 26; ++d) {
            std::string root = settings.drive_path[d];
            // No trailing slashes, so that joined paths stay plain.
            while (root.size() > 1 && root.back() == '/') root.pop_back();
            drives_[d].root = root;
            // Each chain holds at least its root component from here on. Code such as chain.back()
            // and chain.size() - 1 relies on that, and resolve keeps it by not popping the last
            // one.
            drives_[d].chain.resize(1);
        }
        // Index 2 is drive C, which falls back to the home directory when the settings give it no
        // path.
        if (settings.drive_path[2].empty()) {
            std::string home = home_directory();
            while (home.size() > 1 && home.back() == '/') home.pop_back();
            drives_[2].root = home;
        }
        ::tzset();  // dates are local time, as TZ says
        memory_ = settings.memory_given ? std::min(settings.memory, memory_ceiling) : host_memory();
        // Comes last because it needs the roots set above, and the tables it reads pack their
        // dates with localtime_r, which need not read TZ by itself.
        start_where_we_are();
    }

    int read_key() override { return console_read_key(); }
    void write_console(std::string_view text) override { console_write(text); }

    int current_drive() override { return current_; }

    void select_drive(int drive) override {
        // A number outside 0 to 25 is ignored. A letter without a root is accepted, and the calls
        // that need its directory then fail.
        if (drive >= 0 && drive < 26) current_ = drive;
    }

    std::string current_directory() override {
        const Chain& chain = drives_[current_].chain;
        std::string text(1, static_cast<char>('A' + current_));
        text += ":\\";
        for (std::size_t i = 1; i < chain.size(); ++i) {
            // The root already ends in a backslash, so one is added only from the second directory
            // on: "C:\", "C:\DOCS", "C:\DOCS\LONGNA~1".
            if (i > 1) text += '\\';
            text += chain[i].dos;
        }
        return text;
    }

    // The drive's chain is replaced only after all the checks, so a failure leaves the current
    // directory as it was. A path such as "A:\X" moves drive A's own directory and does not select
    // that drive.
    bool change_directory(const std::string& path) override {
        Resolved r;
        if (!resolve(path, false, r)) return false;
        Drive& drive = drives_[r.drive];
        std::string host = host_path(drive.root, r.chain);
        struct stat st;
        if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        // AT_EACCESS checks the effective user, as an open would. Reading is needed to list the
        // directory and searching to reach what is in it.
        if (::faccessat(AT_FDCWD, host.c_str(), R_OK | X_OK, AT_EACCESS) != 0) return false;
        drive.chain = std::move(r.chain);
        return true;
    }

    bool drive_ready(int drive) override {
        if (drive < 0 || drive >= 26 || drives_[drive].root.empty()) return false;
        const std::string& root = drives_[drive].root;
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return ::faccessat(AT_FDCWD, root.c_str(), X_OK, AT_EACCESS) == 0;
    }

    bool list_directory(FindBlock& block) override {
        Drive& drive = drives_[current_];
        if (drive.root.empty()) return false;
        Chain& chain = drive.chain;
        std::string host = host_path(drive.root, chain);
        // Read afresh even when the chain has a table, so a listing shows sizes and dates as they
        // are now: a file can grow without its directory's signature changing.
        std::shared_ptr<Table> table = read_table(host, chain.size() == 1);
        if (!table) return false;
        // Kept so that paths resolved after this listing find the same aliases without another
        // read, as long as the directory is unchanged.
        chain.back().table = table;
        block.entries.clear();
        block.entries.reserve(table->entries.size() + 2);
        // A drive's root has no "." and ".." entries. Below it, "..", dated from its own
        // directory, is the path one component shorter.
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

    bool find_label(std::string& label) override {
        const std::string& root = drives_[current_].root;
        if (root.empty()) return false;
        std::string path = join_host(root, label_file);
        int fd = open_plain(path, O_RDONLY);
        if (fd < 0) {
            // Only a missing label file passes the question on to the filesystem's own label.
            if (errno == ENOENT) return filesystem_label(root, label);
            return false;  // there, but unreadable: no label
        }
        bool ok = is_regular_fd(fd);
        std::string line;
        char buf[256];
        // Twelve bytes are enough when no line end comes first: clean_label keeps eleven, and the
        // twelfth may be a '\r' still to be dropped.
        while (ok && line.size() < 12 && line.find('\n') == std::string::npos) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = false;
            } else if (n == 0) {
                break;
            } else {
                line.append(buf, static_cast<std::size_t>(n));
            }
        }
        ::close(fd);
        if (!ok) return false;
        std::size_t lf = line.find('\n');
        if (lf != std::string::npos) line.resize(lf);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        label = clean_label(line);
        return true;
    }

    // Creating and renaming are one operation here: write_label replaces a label that exists and
    // makes one that does not.
    bool create_label(const std::string& label) override { return write_label(label); }
    bool rename_label(const std::string& label) override { return write_label(label); }

    DiskSpace free_space(int drive) override {
        // Drive 0 means the current one, 1 is A and 3 is C, while drives_ counts from 0 for A.
        int d = drive == 0 ? current_ : drive - 1;
        DiskSpace space;
        if (d < 0 || d >= 26 || drives_[d].root.empty()) return space;
        struct statvfs vfs;
        if (::statvfs(drives_[d].root.c_str(), &vfs) != 0) return space;
        space.sectors_per_cluster = 1;
        // f_bavail counts blocks of f_frsize bytes, so with one sector per cluster the product is
        // the free bytes: 1000 blocks of 4096 give 4,096,000. It leaves out blocks reserved for
        // privileged users.
        space.bytes_per_sector = vfs.f_frsize;
        space.available_clusters = vfs.f_bavail;
        return space;
    }

    bool delete_file(const std::string& path) override {
        std::string host;
        if (!host_of(path, false, host)) return false;
        // Removes the name itself: for a link, the link and not the file it leads to.
        return ::unlink(host.c_str()) == 0;
    }

    bool rename_file(const std::string& from, const std::string& to) override {
        std::string host_from, host_to;
        if (!host_of(from, false, host_from) || !host_of(to, true, host_to)) return false;
        // A file put in another's place keeps that one's access rights, so
        // a catalogue the user keeps private stays private.
        struct stat target;
        // Done before the rename, so that the file does not stand under the new name with its old
        // rights even for a moment.
        if (::stat(host_to.c_str(), &target) == 0 && S_ISREG(target.st_mode))
            ::chmod(host_from.c_str(), target.st_mode & 07777);
        return ::rename(host_from.c_str(), host_to.c_str()) == 0;
    }

    bool link_or_copy(const std::string& from, const std::string& to) override {
        std::string host_from, host_to;
        if (!host_of(from, false, host_from) || !host_of(to, true, host_to)) return false;
        // link does not replace an existing name: EEXIST takes the default case below and fails.
        // The copy keeps to the same rule through O_EXCL.
        if (::link(host_from.c_str(), host_to.c_str()) == 0) return true;
        switch (errno) {
            case EPERM: case EXDEV: case EMLINK: case EOPNOTSUPP: case ENOSYS:
                break;  // links refused here: copy instead
            default:
                return false;
        }
        int in = open_plain(host_from, O_RDONLY);
        if (in < 0) return false;
        struct stat st;
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(in);
            return false;
        }
        int out = open_plain(host_to, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 0777);
        if (out < 0) {
            ::close(in);
            return false;
        }
        bool ok = copy_into(in, out);
        ::close(in);
        if (ok) {
            ok = sync_and_close(out);
        } else {
            ::close(out);
        }
        // Reached only after this call has itself created the target, so what is removed is its
        // own incomplete copy.
        if (!ok) ::unlink(host_to.c_str());
        return ok;
    }

    bool sync_directory_of(const std::string& path) override {
        Resolved r;
        // Creation is allowed so that the path may name a file that has just been removed or
        // renamed away; its directory is what counts.
        if (!resolve(path, true, r)) return false;
        const Drive& drive = drives_[r.drive];
        // Drops the last component to get the directory that holds it. A path that resolves to the
        // root has none to drop, and the root itself is synced.
        std::size_t count = r.chain.size() > 1 ? r.chain.size() - 1 : 1;
        std::string dir = host_path(drive.root, r.chain, count);
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        return sync_and_close(fd);
    }

    OpenResult open_read(const std::string& path, std::unique_ptr<TextReader>& reader) override {
        Resolved r;
        if (!resolve(path, false, r)) return r.error == ENOENT || r.error == ENOTDIR ? OpenResult::missing
                                                                                     : OpenResult::unreadable;
        std::string host = host_path(drives_[r.drive].root, r.chain);
        int fd = open_plain(host, O_RDONLY);
        if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? OpenResult::missing : OpenResult::unreadable;
        // A directory, a device or a file whose first block fails to read
        // is there, but no text to read.
        char probe;
        ssize_t n;
        do {
            // pread leaves the file offset alone, so the reader still starts at the first byte. An
            // empty file gives 0 here and opens normally.
            n = ::pread(fd, &probe, 1, 0);
        } while (n < 0 && errno == EINTR);
        if (!is_regular_fd(fd) || n < 0) {
            ::close(fd);
            return OpenResult::unreadable;
        }
        reader = std::make_unique<FdReader>(fd);
        return OpenResult::ok;
    }

    std::unique_ptr<TextWriter> open_write(const std::string& path) override {
        std::string host;
        if (!host_of(path, true, host)) return nullptr;
        // An existing file is emptied as soon as this open succeeds, before any text is written.
        // The rights 0666 are narrowed by the process's umask for a new file.
        int fd = open_plain(host, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) return nullptr;
        if (!is_regular_fd(fd)) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<FdWriter>(fd);
    }

    std::uint32_t base_memory() override { return memory_; }

private:
    struct Drive {
        std::string root;  // host directory, "" when unmapped
        Chain chain;       // current directory
    };

    // A working copy of the path, so that a failed resolve leaves the drive's current directory
    // where it was. `error` has a meaning only after such a failure.
    struct Resolved {
        int drive = 0;
        Chain chain;
        int error = 0;
    };

    Drive drives_[26];
    int current_ = 2;
    std::uint32_t memory_ = 0;

    // The table of the directory chain names, from the chain's own copy
    // while the directory is unchanged, else read afresh. A table read for
    // a directory on the drive's current path is kept there as well.
    std::shared_ptr<Table> table_of(Drive& drive, Chain& chain, std::size_t shared_depth, int& error) {
        std::string host = host_path(drive.root, chain);
        struct stat st;
        if (::stat(host.c_str(), &st) != 0) {
            error = errno;
            return nullptr;
        }
        Component& last = chain.back();
        // The stat above is the whole cost when nothing has changed; a differing signature makes
        // the directory be read again.
        if (last.table && last.table->signature == signature_of(st)) return last.table;
        std::shared_ptr<Table> fresh = read_table(host, chain.size() == 1);
        error = errno;
        // Also stored when the read failed, so that an outdated table is not kept.
        last.table = fresh;
        // `chain` may be a copy that dies with its Resolved. When it still matches the drive's own
        // path down to here, the table goes there too and serves later calls.
        if (fresh && shared_depth == chain.size()) drive.chain[chain.size() - 1].table = fresh;
        return fresh;
    }

    // Finds a DOS path on its drive. With may_create, a last component
    // that matches no entry is taken as the host name to create.
    bool resolve(const std::string& path, bool may_create, Resolved& out) {
        std::size_t pos = 0;
        int d = current_;
        // "A:X" starts from drive A's own current directory and "A:\X" from its root. Without a
        // letter the current drive is used.
        if (path.size() >= 2 && path[1] == ':') {
            char letter = ascii_upper(path[0]);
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
        // The last byte that is no separator tells which component is the last one even with
        // separators after it. In "DOCS\NEW\" it is at 7: DOCS ends at 4 and is not the last, NEW
        // ends at 8 and is.
        const std::size_t last_char = path.find_last_not_of("\\/");

        while (pos <= path.size()) {
            std::size_t end = pos;
            while (end < path.size() && !is_separator(path[end])) ++end;
            std::string component = path.substr(pos, end - pos);
            pos = end + 1;
            // Doubled and trailing separators give empty components, and so does an empty path,
            // which therefore resolves to the current directory.
            if (component.empty() || component == ".") continue;
            if (component == "..") {
                // At the root ".." stays where it is, so these steps do not climb above the
                // drive's host directory.
                if (chain.size() > 1) chain.pop_back();
                // After a step back, no more of the chain than is left can match the drive's path.
                shared = std::min(shared, chain.size());
                continue;
            }
            const bool last = last_char == std::string::npos || end > last_char;
            Component next;
            int listing_error = 0;
            std::shared_ptr<Table> table = table_of(drive, chain, shared, listing_error);
            const Entry* e = table ? table->find(component) : nullptr;
            if (e != nullptr) {
                next.host = e->host;
                next.dos = e->dos;
            } else {
                // A missing directory, or a file used as one, ends the search. Other errors, such
                // as a directory that may not be read, go on to the exact name below.
                if (!table && (listing_error == ENOTDIR || listing_error == ENOENT)) {
                    out.error = listing_error;
                    return false;
                }
                // Not among the listed entries (a FIFO, an entry that cannot
                // be examined, a directory that can be searched but not
                // read): only its exact host name finds it.
                std::string host = join_host(host_path(drive.root, chain), component);
                struct stat st;
                // A missing name passes only as the last component and only when the caller may
                // create it. lstat does not follow links, so a link that leads nowhere counts as
                // present.
                if (::lstat(host.c_str(), &st) != 0 && !(errno == ENOENT && may_create && last)) {
                    out.error = errno;
                    return false;
                }
                // The name is taken as typed, letter case included, and becomes the host name of a
                // file created through this path.
                next.host = component;
                next.dos = lone_dos_name(component);
            }
            if (shared == chain.size() && chain.size() < drive.chain.size() &&
                drive.chain[chain.size()].host == next.host) {
                // The step follows the drive's current path, so its table is taken over and
                // `shared` grows. With C:\A\B current, the path "\A\B\F" starts at the root and
                // picks up both tables again on the way.
                next.table = drive.chain[chain.size()].table;
                ++shared;
            }
            chain.push_back(std::move(next));
        }
        return true;
    }

    bool host_of(const std::string& path, bool may_create, std::string& host) {
        Resolved r;
        if (!resolve(path, may_create, r)) return false;
        host = host_path(drives_[r.drive].root, r.chain);
        return true;
    }

    static void add_dot(FindBlock& block, const char* name, const std::string& host) {
        DirEntry d;
        d.attribute = attr_directory;
        d.name = name;
        struct stat st;
        if (::stat(host.c_str(), &st) == 0) pack_time(st.st_mtim.tv_sec, d.date, d.time);
        block.entries.push_back(std::move(d));
    }

    // The start-up drive: the deepest mapping that holds the working
    // directory (then the lowest letter), with that directory current.
    void start_where_we_are() {
        std::string here = real_path(".");
        int best = -1;
        std::size_t best_length = 0;
        std::string best_root;
        if (!here.empty()) {
            for (int d = 0; d < 26; ++d) {
                if (drives_[d].root.empty()) continue;
                // Both sides are compared as real paths, since a mapping may go through links. The
                // byte after the common part must be '/', so that "/data/a" does not claim
                // "/data/ab".
                std::string root = real_path(drives_[d].root);
                if (root.empty()) continue;
                bool inside = here == root || root == "/" ||
                              (here.size() > root.size() && here.compare(0, root.size(), root) == 0 &&
                               here[root.size()] == '/');
                // Only a longer root replaces the best one, so of two letters mapped to the same
                // directory the lower one stays.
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
        // Skips the root and the separator after it: for "/srv/d/a/b" under "/srv/d" the first
        // component starts at 7. The root "/" is its own separator, so there it starts at 1.
        std::size_t pos = best_root == "/" ? 1 : best_root.size() + 1;
        while (pos < here.size()) {
            std::size_t end = here.find('/', pos);
            if (end == std::string::npos) end = here.size();
            Component next;
            next.host = here.substr(pos, end - pos);
            pos = end + 1;
            int ignored = 0;
            // The drive's own chain is passed, so each table read here stays in it for later use.
            // A failed read gives null and is not fatal.
            std::shared_ptr<Table> table = table_of(drive, drive.chain, drive.chain.size(), ignored);
            const Entry* e = nullptr;
            if (table) {
                // Searches by exact host name and not through find, whose looser matches could
                // pick a neighbour differing in case.
                auto it = std::lower_bound(table->entries.begin(), table->entries.end(), next.host,
                                           [](const Entry& x, const std::string& h) { return x.host < h; });
                if (it != table->entries.end() && it->host == next.host) e = &*it;
            }
            // An unlisted directory still gets a DOS name, so the chain reaches the working
            // directory in full.
            next.dos = e ? e->dos : lone_dos_name(next.host);
            drive.chain.push_back(std::move(next));
        }
    }

    // A label read from a disk holds no control codes.
    static std::string clean_label(std::string text) {
        if (text.size() > 11) text.resize(11);
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 32) c = '_';
        // Padded with spaces to eleven bytes: "WORK" is returned with seven spaces after it, and
        // an empty line as eleven spaces.
        text.resize(11, ' ');
        return text;
    }

    // The label of a filesystem whose mount point is the drive's root.
    // Not read on this host yet: no such label.
    static bool filesystem_label(const std::string& root, std::string& label) {
        (void)root;
        (void)label;
        return false;
    }

    // Writes the label file through a temporary file renamed into place.
    bool write_label(const std::string& label) {
        const std::string& root = drives_[current_].root;
        if (root.empty()) return false;
        std::string temporary = join_host(root, label_temporary);
        std::string target = join_host(root, label_file);
        ::unlink(temporary.c_str());
        // A temporary file left from an earlier run was removed just above; otherwise O_EXCL would
        // refuse the name.
        int fd = open_plain(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (fd < 0) return false;
        std::string text = label + "\n";
        bool ok = write_all(fd, text.data(), text.size());
        if (ok) {
            // The text is synced before the rename, so that the label's name does not come to
            // stand for a file whose content is not yet on the disk.
            ok = sync_and_close(fd);
        } else {
            ::close(fd);
        }
        // The rename swaps the label in one step: a reader finds the old text or the new one, not
        // a part of it.
        if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
        if (!ok) {
            ::unlink(temporary.c_str());
            return false;
        }
        int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);  // the label is in place either way
            ::close(dir);
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<Dos> make_posix_dos(const HostSettings& settings) { return std::make_unique<PosixDos>(settings); }
