// The twin of the kill sweep: the calls that write the catalogue's files
// made to fail by strace's injection (an I/O error, a full disk) at every
// write, sync, link and rename of an update and of a removal. Each failure
// names the file and the reason, and leaves the files as they were, so the
// next run makes the update whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_fixture.hpp"

namespace {

bool have_strace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// One call on a file of the catalogue's set: the nth call of its name, as
// strace counts them for when=, and the file it writes, links or renames
// to (its name in the home folder).
struct Point {
    std::string call;
    int nth = 0;
    std::string file;
};

const char* const scratch_names[] = {"quarv.scr", "quarv.nsc", "quarv.$$$"};

class Faults : public QuarvRun {
protected:
    std::string old_catalogue, old_backup, old_names;
    std::string new_catalogue, new_names;

    void SetUp() override {
        QuarvRun::SetUp();
        if (!have_strace()) GTEST_SKIP() << "strace is not installed: no call can be made to fail";
        work_disk();
        file("My Holiday Photos.jpeg", 7, utc(2020, 6, 1, 12, 0, 0));  // a line of the names file
        ASSERT_EQ(run(" ").status, 0);
        ASSERT_EQ(run(" ").status, 0);  // a backup as well
        file("docs/Another Long Name.txt", 3, utc(2026, 12, 1, 8, 30, 4));
        remove_file(drive_a + "/chess.exe");
        old_catalogue = catalogue();
        old_backup = backup();
        old_names = names();
    }

    std::string names() { return file_exists(home + "/quarv.nam") ? read_file(home + "/quarv.nam") : std::string(); }

    void restore() {
        write_file(home + "/quarv.cat", old_catalogue);
        write_file(home + "/quarv.bak", old_backup);
        write_file(home + "/quarv.nam", old_names);
        for (const char* name : scratch_names) remove_file(home + "/" + name);
    }

    // The program under strace, on one thread, so that the calls come in
    // the same order every run (no leak check: it cannot run traced).
    RunOptions traced(const std::vector<std::string>& args, std::vector<std::string> strace_args) {
        RunOptions o = options(args);
        o.wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0", "QUARV_WALK_THREADS=1", "strace", "-qq"};
        o.wrapper.insert(o.wrapper.end(), strace_args.begin(), strace_args.end());
        return o;
    }

    // The run once, traced, for its calls on the files of the set; then
    // what it made, and the files put back.
    std::vector<Point> points_of(const std::vector<std::string>& args, const std::string& keys) {
        const std::string log = tmp / "calls.log";
        RunResult r = run_quarv(traced(args, {"-y", "-o", log, "-e", "trace=write,fsync,linkat,renameat"}), keys);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        new_catalogue = catalogue();
        new_names = names();
        restore();
        std::vector<Point> points;
        std::map<std::string, int> seen;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            const std::size_t paren = line.find('(');
            if (paren == std::string::npos || line[0] == '+' || line[0] == '-') continue;
            const std::string call = line.substr(0, paren);
            const int nth = ++seen[call];
            std::string file;
            if (call == "write" || call == "fsync") {
                // The descriptor's file, as -y shows it: none for the
                // console, and the folder's own sync after the last rename
                // writes no file.
                const std::size_t open = line.find('<', paren), close = line.find('>', open);
                if (open == std::string::npos || close == std::string::npos) continue;
                const std::string path = line.substr(open + 1, close - open - 1);
                if (path.compare(0, home.size() + 1, home + "/") != 0) continue;
                file = path.substr(home.size() + 1);
            } else {
                // The last quoted name: the link's or the rename's target.
                const std::size_t end = line.rfind('"');
                const std::size_t begin = line.rfind('"', end - 1) + 1;
                file = line.substr(begin, end - begin);
            }
            points.push_back({call, nth, file});
        }
        return points;
    }

    // Every point made to fail with each error: the failure said and why,
    // every file as it was (the backup a copy of the catalogue once the
    // names file's step has begun; the names file as it was, or what the
    // run made of it when only the catalogue's rename failed), no scratch
    // file left; then the run made whole.
    void sweep(const std::vector<std::string>& args, const std::string& keys) {
        const std::vector<Point> points = points_of(args, keys);
        ASSERT_GE(points.size(), 6u) << "writes, syncs, the link and the renames";
        for (const Point& p : points) {
            for (const char* error : {"EIO", "ENOSPC"}) {
                const std::string where = p.call + " #" + std::to_string(p.nth) + " (" + p.file + ") " + error;
                restore();
                const std::string inject = "inject=" + p.call + ":error=" + error + ":when=" + std::to_string(p.nth);
                RunResult r = run_quarv(traced(args, {"-o", "/dev/null", "-e", inject}), keys);
                const std::string dos = "c:\\" + p.file;
                const char* reason = std::strerror(std::string(error) == "EIO" ? EIO : ENOSPC);
                EXPECT_EQ(r.status, 1) << where << r.out << r.err;
                EXPECT_NE(r.out.find("Cannot write " + dos + ", catalog left as it was"), std::string::npos)
                    << where << r.out;
                EXPECT_NE(r.err.find("quarv: " + dos + ": " + reason), std::string::npos) << where << r.err;
                EXPECT_EQ(mask_free(catalogue()), mask_free(old_catalogue)) << where;
                const std::string bak = mask_free(backup());
                EXPECT_TRUE(bak == mask_free(old_backup) || bak == mask_free(old_catalogue)) << where << bak;
                if (p.file == "quarv.cat") {
                    EXPECT_TRUE(names() == old_names || names() == new_names) << where;
                } else {
                    EXPECT_EQ(names(), old_names) << where;
                }
                for (const char* name : scratch_names) EXPECT_FALSE(file_exists(home + "/" + name)) << where << name;

                RunResult again = run_quarv(options(args), keys);
                EXPECT_EQ(again.status, 0) << where << again.out;
                EXPECT_EQ(mask_free(catalogue()), mask_free(new_catalogue)) << where;
                EXPECT_EQ(names(), new_names) << where;
                if (HasFailure()) return;
            }
        }
    }
};

// The folder's own sync after the last rename: the new files are in
// place, but the run says why it may not keep them and does not succeed.
TEST_F(Faults, AFolderThatCannotBeSyncedFailsTheRun) {
    const std::string log = tmp / "calls.log";
    RunResult traced_run = run_quarv(traced({}, {"-y", "-o", log, "-e", "trace=fsync"}), " ");
    ASSERT_EQ(traced_run.status, 0) << traced_run.out << traced_run.err;
    const std::string made = catalogue();
    int nth = 0, folder_sync = 0;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 6, "fsync(") != 0) continue;
        ++nth;
        if (line.find("<" + home + ">") != std::string::npos) folder_sync = nth;
    }
    ASSERT_NE(folder_sync, 0) << "no sync of the catalogue's folder";
    restore();
    const std::string inject = "inject=fsync:error=EIO:when=" + std::to_string(folder_sync);
    RunResult r = run_quarv(traced({}, {"-o", "/dev/null", "-e", inject}), " ");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Done with"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(std::string("quarv: c:\\quarv.cat: ") + std::strerror(EIO)), std::string::npos) << r.err;
    EXPECT_EQ(mask_free(catalogue()), mask_free(made));
}

TEST_F(Faults, AnUpdateThatCannotWriteSaysWhyAndLosesNothing) { sweep({}, " "); }

TEST_F(Faults, ARemovalThatCannotWriteSaysWhyAndLosesNothing) { sweep({"--remove", "work"}, ""); }

}  // namespace
