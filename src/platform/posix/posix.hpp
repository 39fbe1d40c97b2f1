// The POSIX host layer's seams: its host options, its console, and the DOS
// services it assembles from its drive and file pieces. Only files of this
// directory include it, and the tests of this layer; nothing above
// platform/ does (that goes through platform.hpp). Everything of this
// layer is in namespace posix. The pieces, each with a private header:
//
//   dates        host times packed as DOS dates and times
//   tables       directory tables and the directory reader
//   read_ahead   directories read by threads ahead of a walk
//   places       held directory descriptors and the places of files
//   drives       the drives, their mount folders, current directories and
//                listings (drives.cpp); DOS paths found through held
//                directories (resolve.cpp)
//   fat          FAT media: their short names and stored times
//   files        durable file I/O and guarded scratch files
//   labels       the volume label and free space
//   media        mounted filesystems, their devices' labels and UUIDs
//   label_store  labels kept for filesystems without a label file
//   signals      the ending signals' handlers and their holds
//   contents     files' contents read whole and their SHA-256
//   console.cpp, host.cpp, dos.cpp: declared here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace posix {

// ---- host options and memory (host.cpp) ----

// The memory figure where the host reports none available: what DOS had.
constexpr std::uint32_t dos_memory = 3473407;

// What the host options said.
struct HostSettings {
    std::string drive_path[26];  // absolute host directory per letter, "" = unmapped
    // X=PATH/*: the drive is the one filesystem mounted in drive_path.
    bool drive_mounts[26] = {};
    bool memory_given = false;
    std::uint32_t memory = 0;
};

// Splits the host options from the DOS arguments (program name first),
// handing the program's own options to program as they come. False when
// the program is to end at once with `status`: --help and --version (0), a
// bad option (2, message on standard error).
bool parse_host_options(int argc, char** argv, ProgramOptions& program, HostSettings& settings,
                        std::vector<std::string>& dos_arguments, int& status);

// The process's working directory, links resolved; "" when it cannot be
// found.
std::string working_directory();

// The memory the host reports as available (MemAvailable of a file laid
// out as /proc/meminfo is), up to 4294967295; dos_memory where it reports
// none.
std::uint32_t host_memory(const char* meminfo = "/proc/meminfo");

// ---- the DOS services (dos.cpp) ----

// The DOS services on this host: C: defaults to the home directory, the
// start-up drive and directory follow the working directory.
std::unique_ptr<Dos> make_posix_dos(const HostSettings& settings);

// ---- the console on standard input and output (console.cpp) ----

void console_start();    // raw mode when stdin is a terminal, signal handlers
void console_stop();     // flushes output, restores the terminal
int console_read_key();  // flushes output first; Esc at end of input
void console_write(std::string_view text);
int console_output_error();  // flushes output first; 0, or why some could not be written
// On a terminal, the count of files a walk has found, once it has run half
// a second; erased again before the next text.
void console_progress(std::uint32_t files);
// The same for a reading of files' contents: the bytes read so far, their
// part of the bytes to read, and the time left as the pace so far gives
// it, after elapsed_ms of the reading.
void console_contents_progress(std::uint64_t done, std::uint64_t total, long long elapsed_ms);
// Its text: " 1048576 of 4194304 bytes, 25%, 0:03 left".
std::string contents_progress_text(std::uint64_t done, std::uint64_t total, long long elapsed_ms);

// The progress count as the console shows it: after half a second without
// other text, the count is written, then rewritten in place five times a
// second; the next text first takes it away, so the screen ends as if it
// had never been shown. Times in milliseconds of a steady clock.
class ProgressCount {
public:
    // Before other text: the bytes that erase the count shown, if any.
    std::string before_text(long long now);
    // The bytes that show files, or "" when it is not time.
    std::string update(std::uint32_t files, long long now);
    // The same for any one-line text of printable characters.
    std::string update_text(const std::string& text, long long now);

private:
    long long text_at_ = 0;   // when the last other text was written
    long long shown_at_ = 0;  // when the count was last written
    std::size_t width_ = 0;   // columns the count takes; 0 = not shown
};

void console_flush();                       // shows what was written so far
void console_error(std::string_view text);  // to standard error, after the output

}  // namespace posix
