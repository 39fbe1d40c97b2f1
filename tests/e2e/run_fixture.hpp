// The fixture of the whole-program tests: a home folder that holds the
// catalogue, drive A as a sample disk, and runs of the program on them.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/harness.hpp"

class QuarvRun : public ::testing::Test {
protected:
    TempDir tmp;
    std::string home = tmp / "home";
    std::string drive_a = tmp / "a";
    long memory = 40000;  // the --memory figure; 0 for the program's own

    void SetUp() override {
        make_dirs(home);
        make_dirs(drive_a);
    }

    // A file on drive A at a UTC time.
    void file(const std::string& path, std::size_t size, long long when) {
        write_file(drive_a + "/" + path, std::string(size, 'x'));
        set_mtime(drive_a + "/" + path, when);
    }
    void file(const std::string& path, long long when) { file(path, 4, when); }
    void label(const std::string& text) { write_file(drive_a + "/.quarv-label", text + "\n"); }
    // The temporary folder opened to every user, for runs as nobody.
    void open_to_all() { ::chmod(tmp.path().c_str(), 0755); }

    // The usual run: catalogue in the home folder, drive A the sample disk.
    RunOptions options(std::vector<std::string> args = {}) {
        RunOptions o;
        o.home = home;
        if (memory > 0) o.args.push_back("--memory=" + std::to_string(memory));
        o.args.insert(o.args.end(), {"--drive", "A=" + drive_a});
        o.args.insert(o.args.end(), args.begin(), args.end());
        return o;
    }
    RunResult run(const std::string& keys, std::vector<std::string> args = {}) {
        return run_quarv(options(std::move(args)), keys);
    }
    std::string catalogue() { return read_file(home + "/quarv.cat"); }
    std::string backup() { return read_file(home + "/quarv.bak"); }

    void work_disk() {
        label("WORK");
        make_dirs(drive_a + "/docs");
        file("docs/readme.txt", 1234, utc(1988, 3, 8, 14, 2, 16));
        file("chess.exe", 48210, utc(1987, 11, 2, 9, 5, 0));
    }
};

// The number of reader threads of the runs started meanwhile.
class ReaderThreads {
public:
    explicit ReaderThreads(const char* count) { ::setenv("QUARV_WALK_THREADS", count, 1); }
    ~ReaderThreads() { ::unsetenv("QUARV_WALK_THREADS"); }
    ReaderThreads(const ReaderThreads&) = delete;
    ReaderThreads& operator=(const ReaderThreads&) = delete;
};
