// The program services every host shares, built on `dos` (dos_calls.cpp,
// escapes.cpp): console output, the end of the program, the FCB label
// calls, directory search filtering, the counted heap, ASCII case folding
// and the escapes of host names. Included by platform.hpp, whose host
// interface they are built on.
#pragma once

#include "platform/platform.hpp"

// printf-style console output through dos->write_console.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Standard error's line for a failed file operation, beside the console's
// own text: "quarv: C:\QUARV.SCR: No space left on device" (the path as
// the console shows it).
void report_failure(const std::string& path, Status why);

// Ends the program: end_program where the run ends as it should (at the
// disk prompt), abort_program on an error of the program's own (a bad
// argument, a catalogue it cannot use, no memory), which a script sees as
// a failed run. Thrown, so that the entry point can restore the terminal
// and tests can watch it happen.
struct ProgramEnd {
    bool aborted = false;
};
[[noreturn]] void end_program();
[[noreturn]] void abort_program();

// FCB services for the volume label, working on the blocks as DOS lays
// them out: an extended FCB (FFh, attribute at 6, drive at 7, name at
// 8-18, new name at 24-34 for a rename) and a transfer area that receives
// the found entry. The transfer area is remembered until the next call.
void set_transfer_area(std::uint8_t* area);
std::uint8_t fcb_find_first(const std::uint8_t* fcb);
std::uint8_t fcb_create(const std::uint8_t* fcb);
std::uint8_t fcb_rename(const std::uint8_t* fcb);

// Find first / find next over the current directory. Entries whose
// hidden, system or directory bits are not in the mask are passed over,
// as are volume labels. False when no (further) entry is found; after
// find_first, block.failed tells a directory that cannot be listed from
// an empty one.
bool find_first(const char* pattern, std::uint8_t mask, FindBlock& block, DirEntry& entry);
bool find_next(FindBlock& block, DirEntry& entry);

// The heap behind the record table and records. Every block is counted
// against the memory figure, which memory_figure() reports (never below 0).
void* heap_alloc(std::size_t size);
void heap_free(void* block);
// A block counted at `counted` bytes from the start while it takes only
// `size` from the host, and its resize (nullptr when the host has no more,
// the block then as it was), which keeps the count: the record table,
// which DOS allocates whole but which grows here as files fill it.
void* heap_alloc_counted(std::size_t counted, std::size_t size);
void* heap_resize(void* block, std::size_t size);
// A small block counted at `counted` bytes that takes only `size` and a
// few bytes more from the host, packed with others into large pieces
// rather than a block of the host's own each; it is never resized, and
// has no alignment. The records: a million of them take about what their
// texts take.
void* heap_alloc_packed(std::size_t counted, std::size_t size);
std::uint32_t memory_figure();
// Forgets every counted block: the run's state is reset at start-up, and
// each test case starts afresh.
void heap_reset_counts();

// ASCII case folding: only a-z / A-Z change, every other byte (those from
// 128 up included) stays as it is. Branch-free, so that loops over many
// bytes fold many at a time.
inline char ascii_upper(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return static_cast<char>(u - (static_cast<unsigned char>(u - 'a') < 26 ? 32 : 0));
}
inline char ascii_lower(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return static_cast<char>(u + (static_cast<unsigned char>(u - 'A') < 26 ? 32 : 0));
}
// The same for eight bytes at once, held in one number (in either byte
// order): a byte's high bit marks where the letters are, and 20h comes off
// or goes onto those bytes, no sum carrying into the next.
inline std::uint64_t ascii_letters_of(std::uint64_t bytes, char first, char last) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high = 0x80 * ones;
    std::uint64_t low7 = bytes & ~high;
    std::uint64_t from_first = low7 + static_cast<std::uint64_t>(0x80 - first) * ones;
    std::uint64_t past_last = low7 + static_cast<std::uint64_t>(0x80 - last - 1) * ones;
    return ((from_first ^ past_last) & ~bytes & high) >> 2;
}
inline std::uint64_t ascii_upper_bytes(std::uint64_t bytes) { return bytes - ascii_letters_of(bytes, 'a', 'z'); }
inline std::uint64_t ascii_lower_bytes(std::uint64_t bytes) { return bytes + ascii_letters_of(bytes, 'A', 'Z'); }
// The same in place over [begin, end).
void ascii_upper_case(char* begin, char* end);
void ascii_lower_case(char* begin, char* end);
// A copy of text with its ASCII letters upper-cased.
std::string ascii_upper_text(std::string_view text);

// Appends the component name to a DOS path, with a `\` between them
// unless the path ends with one.
inline void append_dos_component(std::string& path, std::string_view name) {
    if (path.empty() || path.back() != '\\') path += '\\';
    path.append(name);
}

// The character of a host name that begins at text[i], the name read one
// character at a time from its start: its length, that of a valid UTF-8
// character (1 for ASCII), else 1 (a byte that begins none); and whether
// it is a C1 control code, U+0080 to U+009F in UTF-8 or a byte 80h to 9Fh
// that is part of no valid character, which a terminal takes for a
// command (escapes.cpp).
std::size_t host_char_at(std::string_view text, std::size_t i, bool& c1);

// A host name as text files and messages show it, so that no name can put
// a control code on a line or the screen: `\` is written `\\`, tab `\t`,
// LF `\n`, CR `\r`, every other code below 32, 127 and each byte of a C1
// control code `\xNN` (lower-case hex); other codes from 128 up stand
// (escapes.cpp).
void append_escaped(std::string& out, std::string_view host);
std::string escaped(std::string_view host);
// The host name an escaped text stands for; a `\` that begins none of
// these escapes stands for itself.
std::string unescaped(std::string_view text);
