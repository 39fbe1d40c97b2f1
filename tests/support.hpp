// What the test programs share: a fresh host directory per test, the
// small file helpers that build sample trees in it, and the shell that
// runs the tools some tests use.
#pragma once

#include <string>

// A fresh directory under /tmp that everyone may enter (tests run checks
// as an unprivileged user), removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The directory and those above it that are missing.
void make_dirs(const std::string& path);
// The file holding exactly bytes, the folders above it made as needed; a
// failure fails the test.
void write_file(const std::string& path, const std::string& bytes);
// The file's bytes; "" when it cannot be read.
std::string read_file(const std::string& path);
// Whether the name is there (a link is not followed).
bool file_exists(const std::string& path);
// Sets a file's (or directory's or link's) modification time, in UTC
// seconds; a failure fails the test.
void set_mtime(const std::string& path, long long seconds);

// Runs a command line through the shell; its exit status as pclose gives
// it, with what it printed (standard output and error) in output.
int shell(const std::string& command, std::string& output);
// The text as one word for the shell, in single quotes.
std::string shell_quoted(const std::string& text);
