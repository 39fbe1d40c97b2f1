/*
 * Runs the program under test as a child process and gathers what it writes. run_quarv does a
 * whole run in one call over three pipes, while Session keeps a child alive for a dialogue over a
 * pseudo-terminal or two pipes. Both fork, let exec_quarv prepare the child, and report its end as
 * one integer. A Session collects output in out_, and seen_ marks how far wait_for has matched, so
 * successive waits match successive output. finish sets ended_ once the child is collected, which
 * keeps the destructor from killing and waiting again.
 */
#include "e2e/harness.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

void remove_file(const std::string& path) { unlink(path.c_str()); }

// Overwrites the ten characters before " free" or " FREE" when they hold only blanks, digits and
// unit letters: "       42G free" becomes "########## free". A figure with a point in it, such as
// "1.5G", stays as it is. The length never changes, so columns and later search positions hold.
std::string mask_free(std::string text) {
    for (const char* word : {" free", " FREE"}) {
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 5)) {
            // With fewer than ten characters in front, at - 10 would wrap around, being unsigned.
            if (at < 10) continue;
            bool figure = true;
            for (std::size_t i = at - 10; i < at; ++i) {
                char c = text[i];
                if (!(c == ' ' || (c >= '0' && c <= '9') || std::strchr("KMGTPEkmgtpe", c))) figure = false;
            }
            if (figure) text.replace(at - 10, 10, "##########");
        }
    }
    return text;
}

namespace {

// Enters a directory, one component at a time where its path is longer
// than the host takes at once.
bool enter(const std::string& path) {
    if (chdir(path.c_str()) == 0) return true;
    // Only an absolute path can be walked from the root; other failures of chdir are final.
    if (errno != ENAMETOOLONG || path.empty() || path[0] != '/' || chdir("/") != 0) return false;
    for (std::size_t at = 1, end; at < path.size(); at = end + 1) {
        end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        // Empty components are skipped: "/a//b" enters "a", finds nothing between the two slashes,
        // then enters "b".
        if (end > at && chdir(path.substr(at, end - at).c_str()) != 0) return false;
    }
    return true;
}

// The program as the child runs it. A run as nobody needs a copy that
// nobody may execute: the build tree may lie below a folder only its owner
// can enter (a checkout under a private temporary folder). Made once, in
// the parent, before the first such run.
class Binary {
public:
    const char* path(bool unprivileged) {
        if (!unprivileged) return QUARV_BINARY;
        if (copy_.empty()) {
            char folder[] = "/tmp/quarv-e2e-bin-XXXXXX";
            // mkdtemp makes the folder with mode 0700, so it must be opened up before another user
            // can reach the copy.
            if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
            ::chmod(folder, 0755);
            folder_ = folder;
            std::string copy = folder_ + "/quarv";
            std::filesystem::copy_file(QUARV_BINARY, copy);
            ::chmod(copy.c_str(), 0755);
            // Set only after the copy is made, since a non-empty copy_ makes later calls skip the
            // work.
            copy_ = copy;
        }
        return copy_.c_str();
    }
    // Runs in the parent only: a child leaves through exec or _exit, neither of which runs
    // destructors, so it cannot delete the copy.
    ~Binary() {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

private:
    std::string folder_;
    std::string copy_;
};
Binary binary;

// The child's side: environment, limits, then the program.
[[noreturn]] void exec_quarv(const RunOptions& options, const char* program) {
    if (!options.home.empty()) setenv("HOME", options.home.c_str(), 1);
    setenv("TZ", "UTC", 1);
    // The user id goes last, because giving it up also gives up the right to change the groups.
    if (options.unprivileged && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    // The label store is the test's own, never the user's.
    if (options.state_home.empty()) {
        unsetenv("XDG_STATE_HOME");
    } else {
        setenv("XDG_STATE_HOME", options.state_home.c_str(), 1);
    }
    // Entered after the change of user, so an unprivileged run needs a folder that user can enter.
    // With both paths empty the child stays where the parent is.
    std::string cwd = options.cwd.empty() ? options.home : options.cwd;
    if (!cwd.empty() && !enter(cwd)) _exit(126);
    // An ignored signal stays ignored across exec, and the parent ignores SIGPIPE from its first
    // run on.
    signal(SIGXFSZ, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    // Zero is a real limit, under which no file can grow; a negative value means none.
    if (options.file_size_limit >= 0) {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Wrapper words come first, so a wrapper becomes argv[0] and gets the program and its
    // arguments as its own.
    std::vector<char*> argv;
    for (const auto& w : options.wrapper) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(const_cast<char*>(program));
    for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// The exit status; max_rss_kb (where given) the most memory the process
// held at once, in kB.
int wait_status(int pid, long* max_rss_kb = nullptr) {
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (max_rss_kb != nullptr) *max_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Carries on after short writes and gives up silently on an error, such as a reader that has gone.
void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

RunResult run_quarv(const RunOptions& options, const std::string& input) {
    // Settled before the fork, so that the copy belongs to the parent and serves later runs.
    const char* program = options.program.empty() ? binary.path(options.unprivileged) : options.program.c_str();
    int to_child[2], from_child[2], err_child[2];
    // Close-on-exec, so that no other program started meanwhile holds them.
    if (pipe2(to_child, O_CLOEXEC) || pipe2(from_child, O_CLOEXEC) || pipe2(err_child, O_CLOEXEC))
        throw std::runtime_error("pipe");
    if (options.output_closed) {
        // Gone before the program starts: its first write finds no reader.
        close(from_child[0]);
        from_child[0] = -1;
    }
    int pid = fork();
    if (pid == 0) {
        // dup2 leaves close-on-exec off on the new descriptor, so 0, 1 and 2 survive the exec.
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        dup2(err_child[1], 2);
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1], err_child[0], err_child[1]})
            if (fd >= 0) close(fd);
        exec_quarv(options, program);
    }
    // While the parent held these write ends, its reads would never see the end of the output.
    close(to_child[0]);
    close(from_child[1]);
    close(err_child[1]);
    signal(SIGPIPE, SIG_IGN);
    // The keys fit the pipe, so writing them all first cannot block.
    write_all(to_child[1], input);
    close(to_child[1]);
    RunResult result;
    // poll passes over a negative descriptor, which is how a closed stream drops out. Watching
    // both together keeps the child from blocking on a full stderr pipe while stdout is being
    // read.
    struct pollfd fds[2] = {{from_child[0], POLLIN, 0}, {err_child[0], POLLIN, 0}};
    int open_fds = options.output_closed ? 1 : 2;
    char buf[65536];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    result.status = wait_status(pid, &result.max_rss_kb);
    return result;
}

Session::Session(const RunOptions& options, bool use_pty) {
    const char* program = options.program.empty() ? binary.path(options.unprivileged) : options.program.c_str();
    int to_child[2] = {-1, -1}, from_child[2] = {-1, -1};
    std::string slave_name;
    if (use_pty) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) || unlockpt(master_)) throw std::runtime_error("pty");
        slave_name = ptsname(master_);
        // One descriptor serves both directions here, and master_ >= 0 later tells the two modes
        // apart.
        in_ = out_fd_ = master_;
        // Held here too, so the terminal's modes can be read before and
        // after the program runs.
        slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    } else {
        if (pipe2(to_child, O_CLOEXEC) || pipe2(from_child, O_CLOEXEC)) throw std::runtime_error("pipe");
        in_ = to_child[1];
        out_fd_ = from_child[0];
    }
    pid_ = fork();
    if (pid_ == 0) {
        if (use_pty) {
            // A new session has no controlling terminal, so opening the slave without O_NOCTTY
            // makes it the child's.
            setsid();
            int slave = open(slave_name.c_str(), O_RDWR);
            if (slave < 0) _exit(125);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            if (slave > 2) close(slave);
            close(master_);
            if (slave_ > 2) close(slave_);
        } else {
            // Stderr is not redirected in this mode and goes where the parent's goes.
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
        }
        exec_quarv(options, program);
    }
    if (!use_pty) {
        close(to_child[0]);
        close(from_child[1]);
    }
    signal(SIGPIPE, SIG_IGN);
}

Session::~Session() {
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        wait_status(pid_);
    }
    if (slave_ >= 0) close(slave_);
    // in_ and out_fd_ are the same descriptor as master_ here, so it is closed once.
    if (master_ >= 0) {
        close(master_);
    } else {
        if (in_ >= 0) close(in_);
        if (out_fd_ >= 0) close(out_fd_);
    }
}

// True also when the time runs out with nothing read; false at the end of output or on an error.
bool Session::read_some(int timeout_ms) {
    struct pollfd fd = {out_fd_, POLLIN, 0};
    int ready = poll(&fd, 1, timeout_ms);
    if (ready <= 0) return ready == 0;
    char buf[65536];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return false;  // ended (a pty gives EIO when the child is gone)
    out_.append(buf, static_cast<std::size_t>(n));
    return true;
}

// Searches what is already held before reading more. With "a> b> " in out_, the first wait for ">
// " moves seen_ to 3 and the second to 6. A timeout leaves seen_ alone.
bool Session::wait_for(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::size_t at = out_.find(text, seen_);
        if (at != std::string::npos) {
            seen_ = at + text.size();
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!read_some(200)) {
            at = out_.find(text, seen_);
            if (at != std::string::npos) seen_ = at + text.size();
            return at != std::string::npos;
        }
    }
}

void Session::send(const std::string& bytes) { write_all(in_, bytes); }

void Session::close_input() {
    // On a terminal in_ is also the output side, so it stays open.
    if (master_ < 0 && in_ >= 0) {
        close(in_);
        in_ = -1;
    }
}

RunResult Session::finish() {
    close_input();
    RunResult r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        bool open = read_some(100);
        int status = 0;
        // Asked on every turn, because slave_ held open here can keep a terminal from reporting
        // its end after the child exits.
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Output written just before the exit may still be waiting, so it is drained until
            // nothing is pending.
            while (read_some(20) && poll_pending()) {
            }
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (!open || std::chrono::steady_clock::now() > deadline) {
            // Only a child past the deadline is killed; one that merely closed its output is left
            // to exit by itself.
            if (open) kill(pid_, SIGKILL);
            r.status = wait_status(pid_);
            while (read_some(20) && poll_pending()) {
            }
            break;
        }
    }
    ended_ = true;
    r.out = out_;
    return r;
}

bool Session::poll_pending() {
    struct pollfd fd = {out_fd_, POLLIN, 0};
    // A hangup counts as pending too; the next read_some then returns false and ends the draining.
    return poll(&fd, 1, 0) > 0;
}
