// Directory tables: a host directory's entries read once, with their DOS
// names settled, and found again by host or DOS name. The reader lists a
// directory a block at a time through a descriptor already open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

#include "platform/dos_names.hpp"
#include "platform/posix/dates.hpp"
#include "platform/posix/labels.hpp"
#include "platform/posix/read_ahead.hpp"
#include "platform/posix/tables.hpp"
#include "platform/text_sort.hpp"

namespace posix {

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

EntryName& EntryName::operator=(std::string_view text) {
    const std::string_view own = view();
    if (text.data() >= own.data() && text.data() < own.data() + own.size()) {
        // (Its own text, or a part of it: copied before it is let go.)
        std::string copy(text);
        return *this = std::string_view(copy);
    }
    release();
    if (text.size() <= in_place) {
        if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
        set_small(text.size());
    } else {
        char* heap = new char[text.size()];
        std::memcpy(heap, text.data(), text.size());
        const auto size = static_cast<std::uint32_t>(text.size());
        std::memcpy(bytes_, &heap, sizeof heap);
        std::memcpy(bytes_ + sizeof heap, &size, sizeof size);
        bytes_[in_place] = heap_mark;
    }
    return *this;
}

void EntryName::swap(EntryName& other) noexcept {
    char bytes[sizeof bytes_];
    std::memcpy(bytes, bytes_, sizeof bytes_);
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    std::memcpy(other.bytes_, bytes, sizeof bytes_);
}

void EntryName::release() {
    if (on_heap()) delete[] heap_text();
    set_small(0);
}

void EntryStats::assign(std::size_t count) {
    pieces_.clear();
    count_ = count;
    released_ = 0;
    // (The last piece only as large as it needs to be: most directories are small.)
    for (std::size_t at = 0; at < count; at += piece)
        pieces_.push_back(std::make_unique_for_overwrite<EntryStat[]>(std::min(piece, count - at)));
}

void EntryStats::release_before(std::size_t i) {
    for (; released_ < pieces_.size() && (released_ + 1) * piece <= i; ++released_) pieces_[released_].reset();
}

const char* NameStore::keep(std::string_view name) {
    const std::size_t size = name.size() + 1;
    if (used_ + size > piece_size_) {
        piece_size_ = std::max(size, piece_size_ == 0 ? first_piece : std::min(largest_piece, 2 * piece_size_));
        pieces_.push_back(std::make_unique_for_overwrite<char[]>(piece_size_));
        used_ = 0;
    }
    char* kept = pieces_.back().get() + used_;
    std::memcpy(kept, name.data(), name.size());
    kept[name.size()] = '\0';
    used_ += size;
    return kept;
}

std::string_view Table::host(const Entry& e, std::string& buffer) const {
    const std::string_view start = host_start(index_of(e));
    if (start.empty()) return e.host_tail.view();
    buffer.assign(start);
    buffer.append(e.host_tail.view());
    return buffer;
}

int Table::compare_host(std::uint32_t i, std::string_view text) const {
    const std::string_view start = host_start(i);
    const std::size_t n = std::min(start.size(), text.size());
    if (n > 0)
        if (const int c = std::memcmp(start.data(), text.data(), n); c != 0) return c;
    if (text.size() < start.size()) return 1;
    const std::string_view tail = entries[i].host_tail.view();
    text.remove_prefix(start.size());
    const std::size_t m = std::min(tail.size(), text.size());
    if (m > 0)
        if (const int c = std::memcmp(tail.data(), text.data(), m); c != 0) return c;
    return tail.size() < text.size() ? -1 : (tail.size() > text.size() ? 1 : 0);
}

const Entry* Table::exact(std::string_view host) const {
    std::uint32_t low = 0, high = static_cast<std::uint32_t>(entries.size());
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (compare_host(middle, host) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low < entries.size() && compare_host(low, host) == 0 ? &entries[low] : nullptr;
}

void Table::share_beginnings() {
    // (Small tables stay as they are: the saving is in the large ones.)
    constexpr std::size_t fewest = 1024;
    if (entries.size() < fewest || !starts_.empty()) return;
    auto shared = [](std::string_view a, std::string_view b) {
        std::size_t n = 0;
        while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
        return n;
    };
    // Entries are in byte order: a run's first and last share what all of
    // it shares.
    std::size_t whole = 0, saved = 0;
    for (std::size_t from = 0; from < entries.size(); from += run) {
        const std::size_t last = std::min(entries.size(), from + run) - 1;
        const std::size_t start = shared(entries[from].host_tail.view(), entries[last].host_tail.view());
        saved += start * (last - from);
        for (std::size_t i = from; i <= last; ++i) whole += entries[i].host_tail.size() + 1;
    }
    if (saved * 4 < whole) return;
    auto fresh = std::make_shared<NameStore>();
    starts_.reserve((entries.size() + run - 1) / run);
    for (std::size_t from = 0; from < entries.size(); from += run) {
        const std::size_t last = std::min(entries.size(), from + run) - 1;
        const std::string_view first = entries[from].host_tail.view();
        const std::size_t size = shared(first, entries[last].host_tail.view());
        starts_.emplace_back(fresh->keep(first.substr(0, size)), size);
        for (std::size_t i = from; i <= last; ++i)
            entries[i].host_tail = HostName(fresh->keep(entries[i].host_tail.view().substr(size)));
    }
    names = std::move(fresh);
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
// `wanted`, or null. A key is key(entry, buffer).
template <typename Key>
const Entry* first_with(const std::vector<Entry>& entries, const std::vector<std::uint32_t>& order,
                        std::string_view wanted, Key key) {
    std::string buffer;
    auto it = std::lower_bound(order.begin(), order.end(), wanted, [&](std::uint32_t i, std::string_view w) {
        return compare_folded(key(entries[i], buffer), w) < 0;
    });
    return it != order.end() && compare_folded(key(entries[*it], buffer), wanted) == 0 ? &entries[*it] : nullptr;
}

// The indexes of entries in the order of key (upper-cased), equal keys in
// the order they stand.
template <typename Key>
std::vector<std::uint32_t> ordered_by(const std::vector<Entry>& entries, Key key) {
    std::vector<std::uint32_t> order(entries.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::string a_buffer, b_buffer;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compare_folded(key(entries[a], a_buffer), key(entries[b], b_buffer)) < 0;
    });
    return order;
}

std::string_view dos_of(const Entry& e, std::string&) { return e.dos; }

}  // namespace

const Entry* Table::find(std::string_view component) const {
    if (const Entry* e = exact(component)) return e;
    if (entries.empty()) return nullptr;
    // DOS names are upper case and unique: the folded component is one.
    if (by_dos_.empty()) by_dos_ = ordered_by(entries, dos_of);
    if (const Entry* e = first_with(entries, by_dos_, component, dos_of)) return e;
    auto host_of = [this](const Entry& e, std::string& buffer) { return host(e, buffer); };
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

namespace {

// What an entry's examination tells: enough for its directory entry.
struct Examined {
    int error = 0;
    mode_t mode = 0;
    off_t size = 0;
    time_t modified = 0;
    long modified_nsec = 0;
};

// A directory needs this many entries before its examination is shared
// out: below it, starting threads costs more than they save.
constexpr std::size_t shared_examination = 4096;
// A large directory is examined this many entries at a time, so that what
// the examination tells is never held for all of them at once.
constexpr std::size_t examined_at_once = 65536;

void examine(int fd, const char* const* names, Examined* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        struct stat es;
        if (::fstatat(fd, names[i], &es, AT_SYMLINK_NOFOLLOW) != 0) {
            out[i].error = errno;
            continue;
        }
        out[i].mode = es.st_mode;
        out[i].size = es.st_size;
        out[i].modified = es.st_mtim.tv_sec;
        out[i].modified_nsec = es.st_mtim.tv_nsec;
    }
}

// Examines every listed name of the directory open as fd, a large
// directory in parts by several threads (the kernel's lookups, which are
// most of the cost, spread over cores). What each entry gives does not
// depend on which thread looked at it.
void examine_all(int fd, const char* const* names, std::size_t count, std::vector<Examined>& out) {
    out.assign(count, Examined{});
    const std::size_t threads = reader_threads();
    if (threads <= 1 || count < shared_examination) {
        examine(fd, names, out.data(), count);
        return;
    }
    const std::size_t part = (count + threads - 1) / threads;
    std::vector<std::thread> helpers;
    std::size_t done_here = count;  // parts from here on are this thread's
    for (std::size_t from = part; from < count; from += part) {
        const std::size_t length = std::min(part, count - from);
        try {
            helpers.emplace_back([names, &out, fd, from, length] {
                block_signals_in_this_thread();
                examine(fd, names + from, out.data() + from, length);
            });
        } catch (const std::system_error&) {
            done_here = from;  // no more threads: the rest is done here
            break;
        }
    }
    examine(fd, names, out.data(), std::min(part, count));
    if (done_here < count) examine(fd, names + done_here, out.data() + done_here, count - done_here);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace

std::shared_ptr<Table> list_table(int dir_fd, bool is_root, const Medium& medium) {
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
    // On FAT the medium's own short names, where the kernel hands them out.
    std::vector<ShortName> short_names;
    const bool short_names_read = medium.fat && read_short_names(fd, medium.code_page, short_names);
    DirectoryNames names(fd, own);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        // (A directory removed while held open lists as empty: it is gone.)
        errno = st.st_nlink == 0 ? ENOENT : errno;
        return nullptr;
    }
    auto table = std::make_shared<Table>();
    table->signature = signature_of(st);
    table->named_by_medium = short_names_read;
    // Every name first, kept in the table's own text, then each examined.
    std::vector<const char*> kept;
    while (const char* name = names.next()) {
        if (is_root && is_label_file(name)) continue;
        kept.push_back(table->names->keep(name));
    }
    std::vector<Entry>& listed = table->entries;
    EntryStats& stats = table->stats;
    listed.reserve(kept.size());
    stats.assign(kept.size());
    std::vector<Examined> examined;
    for (std::size_t from = 0; from < kept.size(); from += examined_at_once) {
        const std::size_t count = std::min(examined_at_once, kept.size() - from);
        examine_all(fd, kept.data() + from, count, examined);
        for (std::size_t i = 0; i < count; ++i) {
            const Examined& x = examined[i];
            if (x.error != 0) {
                if (x.error == ENOENT) continue;  // gone since it was listed
                errno = x.error;                  // what it is cannot be known
                return nullptr;
            }
            const char* name = kept[from + i];
            Entry e;
            EntryStat& stat = stats[listed.size()];
            stat = EntryStat{};
            if (S_ISDIR(x.mode)) {
                e.attribute = attr_directory;
            } else if (S_ISREG(x.mode) || S_ISLNK(x.mode)) {
                stat.size = static_cast<std::uint64_t>(x.size);
                stat.regular = S_ISREG(x.mode);
                stat.modified_ns = time_ns(x.modified, x.modified_nsec);
            } else {
                continue;  // sockets, FIFOs and devices are no files to DOS
            }
            if (name[0] == '.') e.attribute |= attr_hidden;
            pack_medium_time(x.modified, medium, stat.date, stat.time);
            e.host_tail = HostName(name);
            if (table->named_by_medium) {
                // (One the kernel did not hand out, made meanwhile: the rule
                // names the directory.)
                const ShortName* stored = short_name_of(short_names, e.host_tail);
                if (stored != nullptr) {
                    e.dos = stored->dos;
                } else {
                    table->named_by_medium = false;
                }
            }
            listed.push_back(std::move(e));
        }
    }
    if (names.error() != 0) {
        errno = names.error();
        return nullptr;
    }
    std::vector<const char*>().swap(kept);
    std::vector<Examined>().swap(examined);
    // In byte order of host names: sorted as indexes, then each moved to
    // its place in cycles, with no second copy of the table.
    std::vector<std::uint32_t> order(listed.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // (Eight bytes of each name at a time, each name read about once for
    // every eight bytes it shares: names lie in the listing's order, and
    // reading them in every compare is most of a large table's sort.)
    sort_by_text(
        order.begin(), order.end(),
        [&](std::uint32_t i, std::size_t offset) {
            char bytes[9] = {};
            const char* from = listed[i].host_tail.c_str() + offset;
            const std::size_t got = strnlen(from, sizeof bytes);
            std::memcpy(bytes, from, got);
            return TextChunk{ordered_bytes(bytes), got > 8};
        },
        [&](std::uint32_t a, std::uint32_t b) { return listed[a].host_tail < listed[b].host_tail; });
    for (std::uint32_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        Entry moving = std::move(listed[start]);
        const EntryStat moving_stat = stats[start];
        std::uint32_t at = start;
        while (order[at] != start) {
            const std::uint32_t from = order[at];
            listed[at] = std::move(listed[from]);
            stats[at] = stats[from];
            order[at] = at;
            at = from;
        }
        listed[at] = std::move(moving);
        stats[at] = moving_stat;
        order[at] = at;
    }
    // A stored short name with no room in a catalogue line: that entry
    // alone is named by the rule.
    if (table->named_by_medium)
        name_wide_short_names(listed, [](const std::vector<Entry>& entries, std::size_t i, std::string&) {
            return entries[i].host_tail.view();
        });
    table->share_beginnings();
    return table;
}

void settle_table_names(Table& table, const std::vector<RecordedNames::Alias>& recorded) {
    settle_names(table.entries, recorded,
                 [&table](const std::vector<Entry>& entries, std::size_t i, std::string& buffer) {
                     return table.host(entries[i], buffer);
                 });
}

std::shared_ptr<Table> read_table(int dir_fd, bool is_root, const std::vector<RecordedNames::Alias>& recorded,
                                  const Medium& medium) {
    std::shared_ptr<Table> table = list_table(dir_fd, is_root, medium);
    if (table && !table->named_by_medium) settle_table_names(*table, recorded);
    return table;
}

bool lists_to_end(int fd) {
    DirectoryNames names(fd, true);
    while (names.next() != nullptr) {
    }
    return names.error() == 0;
}

}  // namespace posix
