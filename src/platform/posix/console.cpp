// The console on standard input and output: buffered output, and keys one
// at a time. A terminal is put in raw mode and its escape sequences become
// DOS extended keys; a pipe or a file gives its bytes as they stand.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix/files.hpp"
#include "platform/posix/posix.hpp"
#include "platform/posix/signals.hpp"

namespace posix {

namespace {

constexpr int input_fd = 0;
constexpr int output_fd = 1;
constexpr int sequence_gap_ms = 50;  // longest pause inside one escape sequence
constexpr std::size_t output_flush_size = 1 << 16;

// ---- state ----

bool detected = false;
bool terminal_input = false;
bool terminal_output = false;
bool started = false;

std::string output;
int output_error = 0;           // why some output could not be written, the first time
std::size_t clear_matched = 0;  // bytes of the clear-screen sequence seen so far
ProgressCount progress;         // a long walk's count, on a terminal

unsigned char input[256];
std::size_t input_start = 0;
std::size_t input_end = 0;
bool input_ended = false;
int pending_code = -1;  // second code of an extended key

// The terminal as found and as used; read by the signal handlers.
struct termios saved_modes;
struct termios raw_modes;
volatile sig_atomic_t raw_active = 0;

void detect() {
    if (detected) return;
    detected = true;
    struct termios modes;
    terminal_input = isatty(input_fd) && tcgetattr(input_fd, &modes) == 0;
    terminal_output = isatty(output_fd);
}

// ---- terminal modes (async-signal-safe) ----

bool in_foreground() { return tcgetpgrp(input_fd) == getpgrp(); }

void restore_modes() {
    if (raw_active) tcsetattr(input_fd, TCSANOW, &saved_modes);
}

void apply_raw_modes() {
    if (raw_active && in_foreground()) tcsetattr(input_fd, TCSANOW, &raw_modes);
}

void enter_raw_mode() {
    if (tcgetattr(input_fd, &saved_modes) != 0) return;
    raw_modes = saved_modes;
    raw_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw_modes.c_lflag |= ISIG;
    raw_modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw_modes.c_oflag |= OPOST;
    raw_modes.c_cc[VMIN] = 1;
    raw_modes.c_cc[VTIME] = 0;
    // The ending handlers are in place already, so that no signal can find
    // the terminal raw without them.
    install_stop_handlers();
    raw_active = 1;
    if (tcsetattr(input_fd, TCSANOW, &raw_modes) != 0) raw_active = 0;
}

// ---- output ----

void flush_output() {
    std::size_t done = 0;
    while (done < output.size()) {
        ssize_t written = write(output_fd, output.data() + done, output.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd ready = {output_fd, POLLOUT, 0};
            poll(&ready, 1, -1);
        } else {
            // The output cannot be shown anywhere: let it go, and keep why
            // (a reader that has gone, as head does, is no failure).
            if (output_error == 0 && !(written < 0 && errno == EPIPE)) output_error = written < 0 ? errno : EIO;
            break;
        }
    }
    output.clear();
}

// Appends text; on a terminal every clear screen is followed by the
// cursor going home, as on the DOS console.
void append_output(std::string_view text) {
    static constexpr char clear[] = "\x1b[2J";
    if (!terminal_output) {
        output.append(text);
        return;
    }
    for (char c : text) {
        output += c;
        if (c == clear[clear_matched]) {
            if (++clear_matched == sizeof clear - 1) {
                output += "\x1b[H";
                clear_matched = 0;
            }
        } else {
            clear_matched = c == clear[0] ? 1 : 0;
        }
    }
}

// ---- input ----

enum class Byte { got, timed_out, ended };

long long now_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until input can be read; timeout_ms < 0 waits without limit.
bool wait_for_input(int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        int wait = timeout_ms < 0 ? -1 : static_cast<int>(std::max(0LL, deadline - now_ms()));
        struct pollfd ready = {input_fd, POLLIN, 0};
        int result = poll(&ready, 1, wait);
        if (result > 0) return true;  // data, the end, or an error: read tells
        if (result == 0) return false;
        if (errno != EINTR) return true;  // let read report the trouble
    }
}

// Refills the input buffer; false at the end of input or on an error.
bool fill_input() {
    for (;;) {
        ssize_t got = read(input_fd, input, sizeof input);
        if (got > 0) {
            input_start = 0;
            input_end = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_for_input(-1);
            continue;
        }
        input_ended = true;
        return false;
    }
}

// The next input byte, waiting at most timeout_ms for it (< 0: no limit).
Byte next_byte(unsigned char& byte, int timeout_ms) {
    if (input_ended) return Byte::ended;
    if (input_start == input_end) {
        if (timeout_ms >= 0 && !wait_for_input(timeout_ms)) return Byte::timed_out;
        if (!fill_input()) return Byte::ended;
    }
    byte = input[input_start++];
    return Byte::got;
}

// Gives the byte just taken back, to be read again as a key of its own.
void unread_byte() { --input_start; }

int arrow_or_edit_key(unsigned char final) {
    switch (final) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    default: return 0;
    }
}

// The key of "ESC [ n ~".
int numbered_key(int n) {
    switch (n) {
    case 1:
    case 7: return 71;  // Home
    case 4:
    case 8: return 79;  // End
    case 2: return 82;  // Ins
    case 3: return 83;  // Del
    case 5: return 73;  // PgUp
    case 6: return 81;  // PgDn
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return 59 + (n - 11);  // F1-F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return 64 + (n - 17);  // F6-F10
    case 23: return 133;            // F11
    case 24: return 134;            // F12
    default: return 0;
    }
}

// The rest of a sequence after "ESC [" (csi) or "ESC O": its DOS scan code,
// or 0 when it is no key we know (then it is dropped). A byte that cannot
// belong to a sequence ends it and is read again as a key of its own.
int read_sequence(bool csi) {
    unsigned char byte;
    if (next_byte(byte, sequence_gap_ms) != Byte::got) return 0;
    if (csi && byte == '[') {  // the Linux console's F1-F5
        if (next_byte(byte, sequence_gap_ms) != Byte::got) return 0;
        if (byte >= 'A' && byte <= 'E') return 59 + (byte - 'A');
        if (byte < 0x20 || byte > 0x7e) unread_byte();
        return 0;
    }
    // Parameters (and intermediates): only the first number counts, any
    // modifier after it is ignored.
    int number = 0;
    bool in_first = true;
    bool first_plain = true;  // the first parameter holds digits only
    bool any_digit = false;
    while (byte >= 0x20 && byte <= 0x3f) {
        if (in_first) {
            if (byte >= '0' && byte <= '9') {
                if (number < 1000) number = number * 10 + (byte - '0');
                any_digit = true;
            } else if (byte == ';') {
                in_first = false;
            } else {
                first_plain = false;
            }
        }
        if (next_byte(byte, sequence_gap_ms) != Byte::got) return 0;
    }
    if (byte < 0x40 || byte > 0x7e) {
        unread_byte();
        return 0;
    }
    if (int key = arrow_or_edit_key(byte)) return key;
    if (csi && byte == '~' && first_plain && any_digit) return numbered_key(number);
    if (!csi && byte >= 'P' && byte <= 'S') return 59 + (byte - 'P');  // F1-F4
    return 0;
}

int read_terminal_key() {
    for (;;) {
        unsigned char byte;
        if (next_byte(byte, -1) != Byte::got) return key_esc;
        if (byte == 127) return 8;  // the Backspace key, however the terminal sends it
        if (byte != 27) return byte;
        unsigned char second;
        if (next_byte(second, sequence_gap_ms) != Byte::got) return key_esc;  // a lone Esc
        if (second != '[' && second != 'O') {
            unread_byte();
            return key_esc;
        }
        int code = read_sequence(second == '[');
        if (code != 0) {
            pending_code = code;
            return 0;
        }
        if (input_ended) return key_esc;
        // An unknown sequence gives no key: on to the next one.
    }
}

// An exit from anywhere ends the program as stop_host does.
void stop_at_exit() {
    remove_scratch_files();
    console_stop();
}

}  // namespace

void restore_terminal_modes() { restore_modes(); }
void apply_raw_terminal_modes() { apply_raw_modes(); }

void console_start() {
    detect();
    if (started) return;
    started = true;
    install_ending_handlers();
    if (terminal_input) enter_raw_mode();
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(stop_at_exit);
    }
}

void console_stop() {
    flush_output();
    if (!started) return;
    started = false;
    restore_modes();
    raw_active = 0;
    uninstall_signal_handlers();
}

int console_read_key() {
    detect();
    flush_output();
    if (pending_code >= 0) {
        int code = pending_code;
        pending_code = -1;
        return code;
    }
    if (terminal_input) return read_terminal_key();
    unsigned char byte;
    if (next_byte(byte, -1) != Byte::got) return key_esc;
    return byte;
}

// Whether the console's last text left its line unended, so that a
// standard-error line on the same terminal would run on from it.
static bool line_open = false;

int console_output_error() {
    flush_output();
    return output_error;
}

void console_write(std::string_view text) {
    detect();
    if (terminal_output) output += progress.before_text(now_ms());
    append_output(text);
    if (!text.empty()) line_open = text.back() != '\n';
    // A terminal shows each text as it is written, so progress is seen
    // while a long walk or update runs.
    if (terminal_output || output.size() >= output_flush_size) flush_output();
}

void console_progress(std::uint32_t files) {
    detect();
    if (!terminal_output) return;
    std::string shown = progress.update(files, now_ms());
    if (shown.empty()) return;
    output += shown;
    flush_output();
}

void console_contents_progress(std::uint64_t done, std::uint64_t total, long long elapsed_ms) {
    detect();
    if (!terminal_output) return;
    std::string shown = progress.update_text(contents_progress_text(done, total, elapsed_ms), now_ms());
    if (shown.empty()) return;
    output += shown;
    flush_output();
}

std::string contents_progress_text(std::uint64_t done, std::uint64_t total, long long elapsed_ms) {
    done = std::min(done, total);
    const unsigned percent = total == 0 ? 100 : static_cast<unsigned>(done * 100.0 / static_cast<double>(total));
    std::string text(1, ' ');
    text += std::to_string(done);
    text += " of ";
    text += std::to_string(total);
    text += " bytes, ";
    text += std::to_string(percent);
    text += "%";
    if (done > 0 && elapsed_ms > 0) {
        const double left_ms =
            static_cast<double>(elapsed_ms) * static_cast<double>(total - done) / static_cast<double>(done);
        const long long seconds = static_cast<long long>(left_ms / 1000 + 0.5);
        char clock[32];
        std::snprintf(clock, sizeof clock, ", %lld:%02lld left", seconds / 60, seconds % 60);
        text += clock;
    }
    return text;
}

namespace {

constexpr long long progress_delay_ms = 500;  // a walk shorter than this shows nothing
constexpr long long progress_every_ms = 200;  // five times a second

}  // namespace

std::string ProgressCount::before_text(long long now) {
    text_at_ = now;
    if (width_ == 0) return "";
    // Back over the count and clear to the line's end: the cells are as
    // they were before it.
    std::string erase(width_, '\b');
    erase += "\x1b[K";
    width_ = 0;
    return erase;
}

std::string ProgressCount::update(std::uint32_t files, long long now) {
    if (width_ == 0 ? now - text_at_ < progress_delay_ms : now - shown_at_ < progress_every_ms) return "";
    // Built by appending: GCC 12 warns wrongly of a concatenation here.
    std::string count(1, ' ');
    count += std::to_string(files);
    count += " files";
    return update_text(count, now);
}

std::string ProgressCount::update_text(const std::string& count, long long now) {
    if (width_ == 0 ? now - text_at_ < progress_delay_ms : now - shown_at_ < progress_every_ms) return "";
    std::string shown(width_, '\b');
    shown += count;
    if (count.size() < width_) shown += "\x1b[K";
    width_ = count.size();
    shown_at_ = now;
    return shown;
}

void console_flush() { flush_output(); }

void console_error(std::string_view text) {
    flush_output();
    // On the console's own terminal the line starts on a line of its own
    // (after a prompt, or a label being typed); a file or pipe gets it bare.
    if (line_open && terminal_output && isatty(2)) {
        write_all(2, "\n", 1);
        line_open = false;
    }
    write_all(2, text.data(), text.size());  // nowhere to tell of a failure
}

}  // namespace posix
