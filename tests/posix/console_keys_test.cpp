// The console seen from outside: keyprobe runs on a real pty (or with
// pipes) and reports every key code it reads on its standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Safety net for every wait: a hung child fails the test, it is no
// measure of speed.
constexpr int patience_ms = 10000;

long long now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Reads what fd has into text until `done` holds or the patience runs out
// (or the writers are gone). True when done.
template <typename Done>
bool read_until(int fd, std::string& text, Done done) {
    long long deadline = now_ms() + patience_ms;
    while (!done()) {
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done();
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// The codes reported so far, parsed from keyprobe's lines.
std::vector<int> codes_of(const std::string& lines) {
    std::vector<int> codes;
    std::size_t at = 0;
    for (std::size_t end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
        codes.push_back(std::atoi(lines.substr(at, end - at).c_str()));
    return codes;
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0) << "write failed";
        done += static_cast<std::size_t>(n);
    }
}

// A child of the test goes when the test goes, even when it is killed.
void die_with_parent() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

// Closes every descriptor from 3 up but the ones named.
void close_others(std::initializer_list<int> keep) {
    for (int fd = 3; fd < 1024; ++fd) {
        bool kept = false;
        for (int k : keep) kept = kept || k == fd;
        if (!kept) close(fd);
    }
}

// Puts the signals the console cares about back to their defaults, as a
// shell would for a job in the foreground.
void default_signals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGTSTP, SIGCONT}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

bool same_modes(const termios& a, const termios& b) {
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag)
        return false;
    for (int i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i]) return false;
    return true;
}

bool is_raw(const termios& t) {
    return !(t.c_lflag & (ICANON | ECHO | IEXTEN)) && (t.c_lflag & ISIG) &&
           !(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP)) && (t.c_oflag & OPOST) && t.c_cc[VMIN] == 1 &&
           t.c_cc[VTIME] == 0;
}

// keyprobe in the foreground of its own pty, under a small job-control
// shell: a session leader that owns the pty and reports each stop and the
// end of the probe, so Ctrl-Z really stops it.
class PtyProbe {
public:
    explicit PtyProbe(int count) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        std::string slave_name = ptsname(master_);
        slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0 || tcgetattr(slave_, &before_) != 0) return;
        int codes[2], reports[2];
        if (pipe(codes) != 0 || pipe(reports) != 0) return;
        std::string count_text = std::to_string(count);
        shell_ = fork();
        if (shell_ == 0) {
            die_with_parent();
            setsid();
            int tty = open(slave_name.c_str(), O_RDWR);
            ioctl(tty, TIOCSCTTY, 0);
            // Holds none of the test's own descriptors (a test runner's
            // output pipe included).
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            close_others({tty, codes[1], reports[1]});
            pid_t probe = fork();
            if (probe == 0) {
                die_with_parent();
                setpgid(0, 0);
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(tty, getpid());
                default_signals();
                signal(SIGTTOU, SIG_DFL);
                dup2(tty, 0);
                dup2(tty, 1);
                dup2(codes[1], 2);
                close_others({});
                execl(QUARV_KEYPROBE, QUARV_KEYPROBE, count_text.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            close(codes[1]);
            setpgid(probe, probe);
            int report[2] = {'P', static_cast<int>(probe)};
            (void)!write(reports[1], report, sizeof report);
            for (;;) {
                int status;
                if (waitpid(probe, &status, WUNTRACED) < 0) {
                    if (errno == EINTR) continue;
                    _exit(1);
                }
                report[0] = WIFSTOPPED(status) ? 'S' : 'E';
                report[1] = status;
                (void)!write(reports[1], report, sizeof report);
                if (report[0] == 'E') _exit(0);
            }
        }
        close(codes[1]);
        close(reports[1]);
        codes_ = codes[0];
        reports_ = reports[0];
        int report[2];
        if (next_report(report) && report[0] == 'P') probe_ = report[1];
    }

    ~PtyProbe() {
        if (probe_ > 0 && !ended_) kill(probe_, SIGKILL);
        if (shell_ > 0) {
            kill(shell_, SIGKILL);
            waitpid(shell_, nullptr, 0);
        }
        for (int fd : {master_, slave_, codes_, reports_})
            if (fd >= 0) close(fd);
    }

    bool ready() const { return probe_ > 0; }
    pid_t probe() const { return probe_; }
    const termios& before() const { return before_; }
    termios now() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    void set_modes(const termios& t) { tcsetattr(slave_, TCSANOW, &t); }
    const std::string& screen() const { return screen_; }

    // Waits for the prompt, and so for the probe's raw mode.
    bool wait_prompt() {
        return read_until(master_, screen_, [&] { return screen_.find("keys> ") != std::string::npos; });
    }
    bool wait_screen(const std::string& text) {
        return read_until(master_, screen_, [&] { return screen_.find(text) != std::string::npos; });
    }
    void type(const std::string& bytes) { write_all(master_, bytes); }

    // The next n codes the probe reports.
    std::vector<int> codes(std::size_t n) {
        std::size_t want = taken_ + n;
        read_until(codes_, lines_, [&] { return codes_of(lines_).size() >= want; });
        std::vector<int> all = codes_of(lines_);
        if (all.size() > want) all.resize(want);
        std::vector<int> fresh(all.begin() + static_cast<long>(std::min(taken_, all.size())), all.end());
        taken_ = want;
        return fresh;
    }

    // The next stop or end of the probe: 'S' or 'E', with the wait status.
    bool next_report(int report[2]) {
        constexpr std::size_t size = 2 * sizeof(int);
        if (!read_until(reports_, reports_read_, [&] { return reports_read_.size() >= size; })) return false;
        std::memcpy(report, reports_read_.data(), size);
        reports_read_.erase(0, size);
        if (report[0] == 'E') ended_ = true;
        return true;
    }

private:
    int master_ = -1, slave_ = -1, codes_ = -1, reports_ = -1;
    pid_t shell_ = -1, probe_ = -1;
    bool ended_ = false;
    termios before_{};
    std::string screen_, lines_, reports_read_;
    std::size_t taken_ = 0;
};

struct KeyCase {
    const char* what;
    std::string bytes;
    std::vector<int> codes;
};

TEST(ConsoleTerminal, KeysAreTranslatedToDosCodes) {
    const std::vector<KeyCase> cases = {
        {"Enter", "\r", {13}},
        {"Ctrl-J stays a line feed", "\n", {10}},
        {"Backspace sent as 127", "\x7f", {8}},
        {"Backspace sent as 8", "\x08", {8}},
        {"lone Esc", "\x1b", {27}},
        {"Esc then a letter", "\x1bq", {27, 113}},
        {"Esc then Esc then Up", "\x1b\x1b[A", {27, 0, 72}},
        {"Up", "\x1b[A", {0, 72}},
        {"Up, application mode", "\x1bOA", {0, 72}},
        {"Down Right Left", "\x1b[B\x1b[C\x1bOD", {0, 80, 0, 77, 0, 75}},
        {"Home End", "\x1b[H\x1bOF", {0, 71, 0, 79}},
        {"Home End, numbered", "\x1b[1~\x1b[7~\x1b[4~\x1b[8~", {0, 71, 0, 71, 0, 79, 0, 79}},
        {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0, 82, 0, 83, 0, 73, 0, 81}},
        {"F1 as ESC O P", "\x1bOP", {0, 59}},
        {"F1 as ESC [ 11 ~", "\x1b[11~", {0, 59}},
        {"F1 and F5, Linux console", "\x1b[[A\x1b[[E", {0, 59, 0, 63}},
        {"F4 F5 F6 F10", "\x1bOS\x1b[15~\x1b[17~\x1b[21~", {0, 62, 0, 63, 0, 64, 0, 68}},
        {"F11 F12", "\x1b[23~\x1b[24~", {0, 133, 0, 134}},
        {"modifiers ignored", "\x1b[1;5A\x1b[3;2~\x1bO5P", {0, 72, 0, 83, 0, 59}},
        {"unknown sequences dropped", "\x1b[Z\x1b[99~\x1b[~\x1bOz\x1b[[Zx", {120}},
        {"a sequence cut by a control byte", "\x1b[1\rx", {13, 120}},
        {"flow-control keys are keys", "\x13\x11", {19, 17}},
        {"high byte kept whole", "\xe9", {233}},
    };
    std::size_t total = 0;
    for (const KeyCase& c : cases) total += c.codes.size();

    PtyProbe probe(static_cast<int>(total));
    ASSERT_TRUE(probe.ready());
    ASSERT_TRUE(probe.wait_prompt());
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        probe.type(c.bytes);  // each case only once the one before is read
        // A wrong count would shift every later case: stop at the first.
        ASSERT_EQ(probe.codes(c.codes.size()), c.codes);
    }
    int report[2];
    ASSERT_TRUE(probe.next_report(report));
    EXPECT_EQ(report[0], 'E');
    EXPECT_TRUE(WIFEXITED(report[1]) && WEXITSTATUS(report[1]) == 0);
}

TEST(ConsoleTerminal, RawWhileRunningRestoredAtTheEnd) {
    PtyProbe probe(2);
    ASSERT_TRUE(probe.ready());
    ASSERT_TRUE(probe.wait_prompt());
    EXPECT_FALSE(is_raw(probe.before()));
    EXPECT_TRUE(is_raw(probe.now()));
    probe.type("ab");
    EXPECT_EQ(probe.codes(2), (std::vector<int>{97, 98}));
    ASSERT_TRUE(probe.wait_screen("bye"));
    int report[2];
    ASSERT_TRUE(probe.next_report(report));
    EXPECT_EQ(report[0], 'E');
    EXPECT_TRUE(WIFEXITED(report[1]) && WEXITSTATUS(report[1]) == 0);
    EXPECT_TRUE(same_modes(probe.now(), probe.before()));
    // The clear screen takes the cursor home; the keys are not echoed; a
    // line end still returns to the start of the line.
    probe.wait_screen("bye\r\n");
    EXPECT_EQ(probe.screen(), "\x1b[2J\x1b[Hkeys> bye\r\n");
}

struct SignalCase {
    const char* what;
    int signal;
    std::string key;  // typed to raise it; empty: sent with kill()
};

TEST(ConsoleTerminal, RestoredWhenASignalEndsTheProgram) {
    const std::vector<SignalCase> cases = {
        {"Ctrl-C", SIGINT, "\x03"},
        {"Ctrl-\\", SIGQUIT, "\x1c"},
        {"SIGTERM", SIGTERM, ""},
        {"SIGHUP", SIGHUP, ""},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.what);
        PtyProbe probe(0);
        ASSERT_TRUE(probe.ready());
        ASSERT_TRUE(probe.wait_prompt());
        ASSERT_TRUE(is_raw(probe.now()));
        if (c.key.empty())
            kill(probe.probe(), c.signal);
        else
            probe.type(c.key);
        int report[2];
        ASSERT_TRUE(probe.next_report(report));
        ASSERT_EQ(report[0], 'E');
        EXPECT_TRUE(WIFSIGNALED(report[1]));
        EXPECT_EQ(WTERMSIG(report[1]), c.signal);
        EXPECT_TRUE(same_modes(probe.now(), probe.before()));
    }
}

// Waits (with the safety net only) until the pty is in raw mode.
bool becomes_raw(const PtyProbe& probe) {
    long long deadline = now_ms() + patience_ms;
    while (!is_raw(probe.now()) && now_ms() < deadline) usleep(5000);
    return is_raw(probe.now());
}

TEST(ConsoleTerminal, StoppedAndContinued) {
    PtyProbe probe(2);
    ASSERT_TRUE(probe.ready());
    ASSERT_TRUE(probe.wait_prompt());

    // Ctrl-Z: restored while stopped, raw again once continued.
    probe.type("\x1a");
    int report[2];
    ASSERT_TRUE(probe.next_report(report));
    ASSERT_EQ(report[0], 'S');
    EXPECT_EQ(WSTOPSIG(report[1]), SIGTSTP);
    EXPECT_TRUE(same_modes(probe.now(), probe.before()));
    kill(probe.probe(), SIGCONT);
    EXPECT_TRUE(becomes_raw(probe));
    probe.type("k");
    EXPECT_EQ(probe.codes(1), std::vector<int>{107});

    // Stopped by a signal it cannot catch while a shell puts the terminal
    // back: continuing makes it raw again all the same.
    kill(probe.probe(), SIGSTOP);
    ASSERT_TRUE(probe.next_report(report));
    ASSERT_EQ(report[0], 'S');
    probe.set_modes(probe.before());
    kill(probe.probe(), SIGCONT);
    EXPECT_TRUE(becomes_raw(probe));
    probe.type("\x7f");
    EXPECT_EQ(probe.codes(1), std::vector<int>{8});

    ASSERT_TRUE(probe.next_report(report));
    EXPECT_EQ(report[0], 'E');
    EXPECT_TRUE(same_modes(probe.now(), probe.before()));
}

// keyprobe with pipes (or a file) for its input and output.
struct PipeRun {
    std::vector<int> codes;
    std::string out;
    int status = -1;
};

PipeRun run_with_pipes(const std::string& input, int count) {
    PipeRun run;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
    std::string count_text = std::to_string(count);
    pid_t child = fork();
    if (child == 0) {
        die_with_parent();
        default_signals();
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close_others({});
        execl(QUARV_KEYPROBE, QUARV_KEYPROBE, count_text.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    write_all(in[1], input);
    close(in[1]);
    std::string lines;
    read_until(err[0], lines, [] { return false; });  // to the end
    read_until(out[0], run.out, [] { return false; });
    close(err[0]);
    close(out[0]);
    waitpid(child, &run.status, 0);
    run.codes = codes_of(lines);
    return run;
}

TEST(ConsolePipe, BytesComeAsTheyStandThenEscForever) {
    const std::string bytes("\x7f\x1b[A\r\x08\x00\x48\xe9\x1bOP", 12);
    PipeRun run = run_with_pipes(bytes, 15);
    EXPECT_EQ(run.codes, (std::vector<int>{127, 27, 91, 65, 13, 8, 0, 72, 233, 27, 79, 80, 27, 27, 27}));
    // Nothing is added to the clear screen; the output is all there at the end.
    EXPECT_EQ(run.out, "\x1b[2Jkeys> bye\n");
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

TEST(ConsolePipe, EmptyInputIsEscAtEveryRead) {
    PipeRun run = run_with_pipes("", 3);
    EXPECT_EQ(run.codes, (std::vector<int>{27, 27, 27}));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

}  // namespace
