// Runs the built program as a process on real temporary drives: keys go in
// through a pipe (or a pty), everything it prints comes back.
#pragma once

#include <string>
#include <vector>

#include "host_time.hpp"
#include "support.hpp"

// Removes the name; the other file helpers are support.hpp's.
void remove_file(const std::string& path);

// Free space changes while tests run beside each other: every disk line's
// free figure (the ten columns before " free") is masked.
std::string mask_free(std::string text);

struct RunResult {
    std::string out;      // standard output
    std::string err;      // standard error
    int status = -1;      // exit status, or 128 + signal
    long max_rss_kb = 0;  // the most memory it held at once (run_quarv)
};

struct RunOptions {
    std::vector<std::string> args;  // after the program name
    std::string home;               // HOME of the child
    std::string state_home;         // XDG_STATE_HOME of the child ("" = unset)
    std::string cwd;                // working directory ("" = home)
    long file_size_limit = -1;      // RLIMIT_FSIZE in bytes; SIGXFSZ left at its default
    bool unprivileged = false;      // run as the user nobody (65534)
    // A command the program runs under (a tracer): its words come first,
    // then the program and its arguments; found on PATH.
    std::vector<std::string> wrapper;
    bool output_closed = false;  // standard output a pipe whose reader has gone
    std::string program;         // another build of the program ("" = the tested one)
};

// Runs quarv with all of input on a pipe as its keys.
RunResult run_quarv(const RunOptions& options, const std::string& input);

// A running quarv whose keys are sent as its output asks for them.
class Session {
public:
    // With use_pty, standard input and output are a new terminal.
    Session(const RunOptions& options, bool use_pty);
    ~Session();
    // Reads output until text has appeared after everything already
    // awaited; false when the program ended or a long safety limit ran out.
    bool wait_for(const std::string& text);
    void send(const std::string& bytes);
    void close_input();
    // Waits for the end; the whole output (stdout and, for a pty, both).
    RunResult finish();
    int terminal_fd() const { return slave_; }  // the program's terminal
    int pid() const { return pid_; }
    std::string output() const { return out_; }

private:
    bool read_some(int timeout_ms);
    bool poll_pending();
    int slave_ = -1;
    int pid_ = -1;
    int in_ = -1;      // pipe to stdin (or the pty master)
    int out_fd_ = -1;  // pipe from stdout (or the pty master)
    int master_ = -1;
    std::string out_;
    std::size_t seen_ = 0;
    bool ended_ = false;
};
