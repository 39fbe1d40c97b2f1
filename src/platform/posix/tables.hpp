// Directory tables: one host directory listed, examined and sorted, with
// its DOS names settled (tables.cpp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/posix/fat.hpp"

namespace posix {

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

// An entry's host name: a NUL-terminated text its table holds (a pointer,
// so that a directory of a million entries keeps each name once, where the
// listing put it).
class HostName {
public:
    HostName() = default;
    explicit HostName(const char* text) : text_(text) {}
    operator std::string_view() const { return text_; }
    std::string_view view() const { return text_; }
    const char* c_str() const { return text_; }
    std::size_t size() const { return view().size(); }
    bool empty() const { return text_[0] == '\0'; }
    char operator[](std::size_t i) const { return text_[i]; }
    // (Byte order, unsigned, without measuring either: a table's sort
    // compares names a million times.)
    friend bool operator==(const HostName& a, const HostName& b) { return std::strcmp(a.text_, b.text_) == 0; }
    friend std::strong_ordering operator<=>(const HostName& a, const HostName& b) {
        return std::strcmp(a.text_, b.text_) <=> 0;
    }

private:
    const char* text_ = "";
};

// An entry's DOS name: in place up to 13 bytes (every name of a catalogue
// line has at most 12), a longer one (a FAT medium's stored name, until it
// is found too wide) on the heap. Its bytes have no alignment, so that an
// entry of a million-entry table stays small.
class EntryName {
public:
    EntryName() { set_small(0); }
    EntryName(const EntryName& other) : EntryName() { *this = other.view(); }
    EntryName(EntryName&& other) noexcept : EntryName() { swap(other); }
    EntryName& operator=(const EntryName& other) { return *this = other.view(); }
    EntryName& operator=(EntryName&& other) noexcept {
        swap(other);
        return *this;
    }
    EntryName& operator=(std::string_view text);
    ~EntryName() { release(); }

    operator std::string_view() const { return view(); }
    std::string_view view() const {
        return on_heap() ? std::string_view(heap_text(), heap_size()) : std::string_view(bytes_, bytes_[in_place]);
    }
    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    char operator[](std::size_t i) const { return view()[i]; }
    void swap(EntryName& other) noexcept;

private:
    static constexpr std::size_t in_place = 13;  // the last byte: the size, or heap_mark
    static constexpr char heap_mark = static_cast<char>(0xFF);
    bool on_heap() const { return bytes_[in_place] == heap_mark; }
    void set_small(std::size_t size) { bytes_[in_place] = static_cast<char>(size); }
    // On the heap: the text's address, then its size, in the bytes.
    char* heap_text() const {
        char* text;
        std::memcpy(&text, bytes_, sizeof text);
        return text;
    }
    std::uint32_t heap_size() const {
        std::uint32_t size;
        std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
        return size;
    }
    void release();
    char bytes_[in_place + 1];
};
static_assert(sizeof(char*) + sizeof(std::uint32_t) <= 13);

// One entry of a table: its names and attribute, all a lookup needs. Its
// host name is the table's to give (Table::host): host_tail is what
// follows the beginning it shares with its neighbours, where the table
// keeps those once (all of the name in most tables).
struct Entry {
    HostName host_tail;
    EntryName dos;
    std::uint8_t attribute = 0;
};

// What an entry's examination told beyond its names, until the entry is
// handed out (a walk needs it once).
struct EntryStat {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // the host's own time, to the nanosecond
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    bool regular = false;  // a regular file (no link)
};

// The stats of a table's entries, in pieces: a hand-out lets each piece go
// once it is past it, so that a large directory's stats are not held while
// its files' records are made.
class EntryStats {
public:
    void assign(std::size_t count);
    std::size_t size() const { return count_; }
    EntryStat& operator[](std::size_t i) { return pieces_[i / piece][i % piece]; }
    const EntryStat& operator[](std::size_t i) const { return pieces_[i / piece][i % piece]; }
    // Lets every piece go whose stats are all before `i`.
    void release_before(std::size_t i);
    void clear() { *this = EntryStats(); }

private:
    // (Large enough for the host to give each piece back on its own.)
    static constexpr std::size_t piece = 8192;
    std::vector<std::unique_ptr<EntryStat[]>> pieces_;
    std::size_t count_ = 0;
    std::size_t released_ = 0;  // pieces let go
};

// The host names of one table, one after another in pieces that never
// move, each twice the last up to a largest size (most directories are
// small, and a walk may keep the names of every one).
class NameStore {
public:
    // The name kept, NUL-terminated.
    const char* keep(std::string_view name);

private:
    static constexpr std::size_t first_piece = 256;
    // (Pieces this large are the host's to map on their own, so that the
    // names a large table lets go are given back at once.)
    static constexpr std::size_t largest_piece = std::size_t{1} << 18;
    std::vector<std::unique_ptr<char[]>> pieces_;
    std::size_t piece_size_ = 0;  // of the last piece
    std::size_t used_ = 0;        // in the last piece
};

// A host time in nanoseconds, for telling times apart (wrapping beyond
// the year 2262, where no two times a walk compares are that far apart).
inline std::int64_t time_ns(time_t seconds, long nanoseconds) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds) * 1000000000u +
                                     static_cast<std::uint64_t>(nanoseconds));
}

// One directory's listed entries, in byte order of their host names, with
// their DOS names settled, and the orders that find a path component. A
// large table whose neighbouring names share long beginnings keeps each
// run's beginning once (share_beginnings).
struct Table : ListedNames {
    Signature signature;
    std::shared_ptr<NameStore> names = std::make_shared<NameStore>();  // the entries' host names
    std::vector<Entry> entries;
    EntryStats stats;              // entries[i]'s, until it is handed out
    bool named_by_medium = false;  // DOS names the FAT medium's own (the rule's where too wide)

    // Entry i's host name: the beginning it shares, then its tail.
    std::string_view host_start(std::uint32_t i) const override {
        return starts_.empty() ? std::string_view() : starts_[i / run];
    }
    const char* host_rest(std::uint32_t i) const override { return entries[i].host_tail.c_str(); }
    std::string_view dos_name(std::uint32_t i) const override { return entries[i].dos; }
    // The whole host name of an entry of this table, in buffer.
    std::string_view host(const Entry& e, std::string& buffer) const;
    std::string host(const Entry& e) const {
        std::string buffer;
        return std::string(host(e, buffer));
    }
    std::uint32_t index_of(const Entry& e) const { return static_cast<std::uint32_t>(&e - entries.data()); }
    // Keeps the names again, each run of `run` entries' shared beginning
    // once, where that saves a quarter of their text or more.
    void share_beginnings();

    // The entry of exactly this host name.
    const Entry* exact(std::string_view host) const;
    // A path component: its exact host name, else its DOS name, else its
    // host name in any case (the first in byte order).
    const Entry* find(std::string_view component) const;

private:
    static constexpr std::size_t run = 16;
    // Entry i's host name against text: negative, zero or positive.
    int compare_host(std::uint32_t i, std::string_view text) const;
    std::vector<std::string_view> starts_;  // of each run, in names; empty when names are whole
    // Entries in byte order of their DOS names, and of their upper-cased
    // host names (equal ones in host name order), each made when first
    // needed: most directories are never looked up by name.
    mutable std::vector<std::uint32_t> by_dos_;
    mutable std::vector<std::uint32_t> by_folded_host_;
};

// Settles the DOS names of a table's entries (settle_names).
void settle_table_names(Table& table, const std::vector<RecordedNames::Alias>& recorded);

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
// sorted, with the medium's short names where they name every entry (and
// the rule's for those too wide for a line).
std::shared_ptr<Table> list_table(int dir_fd, bool is_root, const Medium& medium = {});
// Whether the directory open as fd lists to its end without an error;
// the descriptor is closed.
bool lists_to_end(int fd);

}  // namespace posix
