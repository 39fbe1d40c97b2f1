// The program services every host shares, built on `dos`: console
// formatting, the end of the program, the FCB label calls, directory search
// filtering, the counted heap and ASCII case folding.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/platform.hpp"

Dos* dos = nullptr;

void print(const char* format, ...) {
    // A text without conversions, as most are, goes out as it stands.
    if (std::strchr(format, '%') == nullptr) {
        dos->write_console(format);
        return;
    }
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        dos->write_console(std::string_view(small, static_cast<std::size_t>(length)));
    } else {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
        dos->write_console(text);
    }
    va_end(again);
}

bool Status::missing() const { return error == ENOENT || error == ENOTDIR; }
bool Status::link() const { return error == ELOOP; }
bool Status::busy() const { return error == EWOULDBLOCK; }
bool Status::other_disk() const { return error == EXDEV; }

const char* error_text(Status status) { return std::strerror(status.error); }

void report_failure(const std::string& path, Status why) {
    std::string line = "quarv: ";
    line += path;
    line += ": ";
    line += error_text(why);
    line += '\n';
    dos->write_error(line);
}

void end_program() { throw ProgramEnd{}; }

void abort_program() { throw ProgramEnd{true}; }

// ---- FCB label services ----

namespace {

// The area set_transfer_area named: fcb_find_first puts the found label's
// entry there. Null until set.
std::uint8_t* transfer_area = nullptr;

// Size of the found entry written into the transfer area: an extended FCB.
constexpr std::size_t found_entry_size = 44;

bool is_label_block(const std::uint8_t* fcb) { return fcb[0] == 0xFF && (fcb[6] & attr_volume) != 0; }

std::string name_field(const std::uint8_t* field) {
    return std::string(reinterpret_cast<const char*>(field), dos_label_length);
}

}  // namespace

void set_transfer_area(std::uint8_t* area) { transfer_area = area; }

std::uint8_t fcb_find_first(const std::uint8_t* fcb) {
    if (!is_label_block(fcb) || transfer_area == nullptr) return dos_failed;
    std::string label;
    if (!dos->find_label(label)) return dos_failed;
    label.resize(dos_label_length, ' ');
    // The found entry, as an extended block: header, then the name.
    std::memset(transfer_area, 0, found_entry_size);
    transfer_area[0] = 0xFF;
    transfer_area[6] = attr_volume;
    transfer_area[7] = fcb[7];
    std::memcpy(transfer_area + 8, label.data(), dos_label_length);
    return dos_ok;
}

std::uint8_t fcb_create(const std::uint8_t* fcb) {
    if (!is_label_block(fcb)) return dos_failed;
    return dos->create_label(name_field(fcb + 8)) ? dos_ok : dos_failed;
}

std::uint8_t fcb_rename(const std::uint8_t* fcb) {
    if (!is_label_block(fcb)) return dos_failed;
    return dos->rename_label(name_field(fcb + 24)) ? dos_ok : dos_failed;
}

// ---- directory search ----

namespace {

bool wanted(const DirEntry& entry, std::uint8_t mask) {
    if (entry.attribute & attr_volume) return false;
    std::uint8_t special = entry.attribute & (attr_hidden | attr_system | attr_directory);
    return (special & ~mask) == 0;
}

}  // namespace

bool find_next(FindBlock& block, DirEntry& entry) {
    if (block.produce) {
        while (block.next < block.count) {
            block.produce(block.next++, entry);
            if (wanted(entry, block.mask)) return true;
        }
        return false;
    }
    if (block.next >= block.entries.size()) return false;
    entry = std::move(block.entries[block.next++]);  // each is handed out once
    return true;
}

bool find_first(const char* pattern, std::uint8_t mask, FindBlock& block, DirEntry& entry) {
    (void)pattern;  // only "*.*" is ever asked for
    block.entries.clear();
    block.produce = nullptr;
    block.count = 0;
    block.next = 0;
    block.mask = mask;
    block.failed = !dos->list_directory(block);
    if (block.failed) {
        block.entries.clear();
        block.produce = nullptr;
        return false;
    }
    if (block.produce) return find_next(block, entry);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < block.entries.size(); ++i) {
        if (wanted(block.entries[i], mask)) {
            if (kept != i) block.entries[kept] = std::move(block.entries[i]);
            ++kept;
        }
    }
    block.entries.resize(kept);
    return find_next(block, entry);
}

// ---- counted heap ----

namespace {

// Bytes handed out by heap_alloc and not yet freed: what memory_figure()
// takes off the host's base figure. heap_reset_counts() sets it to 0.
std::uint64_t held_bytes = 0;

// Each block carries its size in front, so that freeing it can be counted;
// the byte just before the block tells how it was allocated.
constexpr std::size_t header_size = alignof(std::max_align_t);
constexpr unsigned char own_block = 0;
constexpr unsigned char packed_block = 1;

// Packed blocks lie in pieces of pack_size bytes, aligned to their size so
// that a block's piece is found from its address. A piece begins with the
// count of its blocks still held and is given back with the last of them;
// a block has three bytes in front, unaligned: its counted size (two
// bytes) and the packed_block mark.
constexpr std::size_t pack_size = std::size_t{1} << 20;
constexpr std::size_t largest_packed = 4096;
constexpr std::size_t pack_start = alignof(std::max_align_t);
char* current_pack = nullptr;
std::size_t pack_used = 0;

std::uint32_t& blocks_held(char* pack) { return *reinterpret_cast<std::uint32_t*>(pack); }

void free_packed(unsigned char* block) {
    held_bytes -= block[-3] | block[-2] << 8;
    char* pack = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(block) & ~(pack_size - 1));
    if (--blocks_held(pack) != 0) return;
    if (pack == current_pack) {
        pack_used = pack_start;  // empty again: used from its start
    } else {
        std::free(pack);
    }
}

}  // namespace

void* heap_alloc(std::size_t size) { return heap_alloc_counted(size, size); }

// A block of no bytes still gets one: its address then lies inside what
// was allocated, not just past it, so that it is seen to be held.
void* heap_alloc_counted(std::size_t counted, std::size_t size) {
    void* raw = std::malloc(std::max<std::size_t>(size, 1) + header_size);
    if (raw == nullptr) return nullptr;
    *static_cast<std::size_t*>(raw) = counted;
    static_cast<unsigned char*>(raw)[header_size - 1] = own_block;
    held_bytes += counted;
    return static_cast<char*>(raw) + header_size;
}

void* heap_alloc_packed(std::size_t counted, std::size_t size) {
    if (size > largest_packed || counted >= (std::size_t{1} << 16)) return heap_alloc_counted(counted, size);
    const std::size_t taken = std::max<std::size_t>(size, 1) + 3;
    if (current_pack == nullptr || pack_used + taken > pack_size) {
        char* fresh = static_cast<char*>(std::aligned_alloc(pack_size, pack_size));
        if (fresh == nullptr) return nullptr;
        // The piece left behind goes with its last block (now, if none is held).
        if (current_pack != nullptr && blocks_held(current_pack) == 0) std::free(current_pack);
        current_pack = fresh;
        blocks_held(current_pack) = 0;
        pack_used = pack_start;
    }
    unsigned char* block = reinterpret_cast<unsigned char*>(current_pack + pack_used + 3);
    block[-3] = static_cast<unsigned char>(counted);
    block[-2] = static_cast<unsigned char>(counted >> 8);
    block[-1] = packed_block;
    ++blocks_held(current_pack);
    pack_used += taken;
    held_bytes += counted;
    return block;
}

void* heap_resize(void* block, std::size_t size) {
    char* raw = static_cast<char*>(block) - header_size;
    void* moved = std::realloc(raw, std::max<std::size_t>(size, 1) + header_size);
    if (moved == nullptr) return nullptr;
    return static_cast<char*>(moved) + header_size;
}

void heap_free(void* block) {
    if (block == nullptr) return;
    if (static_cast<unsigned char*>(block)[-1] == packed_block) {
        free_packed(static_cast<unsigned char*>(block));
        return;
    }
    char* raw = static_cast<char*>(block) - header_size;
    held_bytes -= *reinterpret_cast<std::size_t*>(raw);
    std::free(raw);
}

std::uint32_t memory_figure() {
    std::uint64_t base = dos->base_memory();
    return base > held_bytes ? static_cast<std::uint32_t>(base - held_bytes) : 0;
}

void heap_reset_counts() { held_bytes = 0; }

// ---- ASCII case folding ----

namespace {

// Records and lines are folded whole: eight bytes at a time.
template <std::uint64_t (*fold_bytes)(std::uint64_t), char (*fold)(char)>
void fold_ascii(char* begin, char* end) {
    char* p = begin;
    for (; end - p >= 8; p += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p, 8);
        bytes = fold_bytes(bytes);
        std::memcpy(p, &bytes, 8);
    }
    for (; p != end; ++p) *p = fold(*p);
}

}  // namespace

void ascii_upper_case(char* begin, char* end) { fold_ascii<ascii_upper_bytes, ascii_upper>(begin, end); }
void ascii_lower_case(char* begin, char* end) { fold_ascii<ascii_lower_bytes, ascii_lower>(begin, end); }

std::string ascii_upper_text(std::string_view text) {
    std::string out(text);
    ascii_upper_case(out.data(), out.data() + out.size());
    return out;
}
