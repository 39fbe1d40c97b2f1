// An update cut short at its system calls, by strace's injection: killed
// outright at each call in turn, or ended by a signal in the middle of the
// replacement. Whatever the moment, the catalogue's name holds a complete
// catalogue, old or new, a backup is there, the names file and the
// checksum file are whole, no checksum is taken for another file's, and
// the next run ends right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_fixture.hpp"

namespace {

bool have_strace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// The system calls of a traced run, in order, from strace's log.
std::vector<std::string> calls_in(const std::string& log_path) {
    std::ifstream log(log_path);
    std::vector<std::string> calls;
    std::string line;
    while (std::getline(log, line)) {
        std::size_t paren = line.find('(');
        if (line.empty() || line[0] == '+' || line[0] == '-' || paren == std::string::npos) continue;
        calls.push_back(line.substr(0, paren));
    }
    return calls;
}

// One moment of the update: the nth call of that name (counted from 1).
struct Point {
    std::string call;
    int nth = 0;
};

std::string describe(const Point& p) { return p.call + " #" + std::to_string(p.nth); }

class Interrupted : public QuarvRun {
protected:
    std::string old_catalogue, old_backup, new_catalogue;
    bool had_names = false;  // the names file, when the first update made one
    std::string old_names, new_names;
    std::string old_sums, new_sums;  // the checksum file: every update reads contents
    std::vector<Point> points;       // every call of the update, in order
    std::size_t lock_index = 0;      // where the merge takes its lock

    // A catalogue and a backup from one update, then a disk with changes
    // for the next: the update every case cuts short.
    void SetUp() override {
        QuarvRun::SetUp();
        if (!have_strace()) GTEST_SKIP() << "strace is not installed: no update can be cut short at its calls";
        work_disk();
        file("My Holiday Photos.jpeg", 7, utc(2020, 6, 1, 12, 0, 0));  // a line of the names file
        ASSERT_EQ(run(" ", {"--checksums"}).status, 0);
        remove_file(drive_a + "/chess.exe");
        file("docs/new.txt", 5, utc(2026, 12, 1, 8, 30, 4));
        file("docs/Another Long Name.txt", 3, utc(2026, 12, 1, 8, 30, 4));  // and one more
        // New contents under a new date: its old checksum is another file's now.
        write_file(drive_a + "/docs/readme.txt", std::string(1234, 'r'));
        set_mtime(drive_a + "/docs/readme.txt", utc(1988, 3, 9, 10, 0, 0));
        old_catalogue = catalogue();
        old_backup = backup();
        had_names = file_exists(home + "/quarv.nam");
        if (had_names) old_names = read_file(home + "/quarv.nam");
        old_sums = sums();
        ASSERT_FALSE(old_sums.empty());

        // The whole update once, traced, to count its calls.
        const std::string log = tmp / "calls.log";
        RunResult r = run_quarv(traced({"-o", log}), " ");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        new_catalogue = catalogue();
        ASSERT_NE(mask_free(new_catalogue), mask_free(old_catalogue));
        new_names = names();
        ASSERT_NE(new_names, old_names);
        new_sums = sums();
        ASSERT_NE(new_sums, old_sums);
        std::map<std::string, int> seen;
        for (const std::string& call : calls_in(log)) {
            if (call == "flock" && lock_index == 0) lock_index = points.size();
            points.push_back({call, ++seen[call]});
        }
        ASSERT_GT(lock_index, 0u) << "the traced update took no lock";
        restore();
    }

    // The program under strace (no leak check: it cannot run traced).
    RunOptions traced(std::vector<std::string> strace_args) {
        RunOptions o = options({"--checksums"});
        o.wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-qq"};
        o.wrapper.insert(o.wrapper.end(), strace_args.begin(), strace_args.end());
        return o;
    }

    RunOptions cut_at(const Point& p, const char* signal) {
        return traced(
            {"-o", "/dev/null", "-e", "inject=" + p.call + ":signal=" + signal + ":when=" + std::to_string(p.nth)});
    }

    void restore() {
        write_file(home + "/quarv.cat", old_catalogue);
        write_file(home + "/quarv.bak", old_backup);
        if (had_names) {
            write_file(home + "/quarv.nam", old_names);
        } else {
            remove_file(home + "/quarv.nam");
        }
        write_file(home + "/quarv.sum", old_sums);
        for (const char* name : {"quarv.scr", "quarv.nsc", "quarv.ssc", "quarv.$$$"}) remove_file(home + "/" + name);
    }

    std::string names() { return file_exists(home + "/quarv.nam") ? read_file(home + "/quarv.nam") : std::string(); }
    std::string sums() { return file_exists(home + "/quarv.sum") ? read_file(home + "/quarv.sum") : std::string(); }

    // Every checksum line that belongs to a file line of the catalogue (its
    // label, path, date and time, and size) is the checksum of that file as
    // the disk holds it, where the line's date is the file's now.
    void expect_no_checksum_of_another_file(const std::string& where) {
        const std::string cat = catalogue();
        std::size_t at = 0;
        const std::string text = sums();
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            std::vector<std::string> f;
            for (std::size_t from = 0;;) {
                std::size_t tab = line.find('\t', from);
                f.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
                if (tab == std::string::npos) break;
                from = tab + 1;
            }
            ASSERT_EQ(f.size(), 5u) << where << ": " << line;
            // The catalogue's line of that file, in the catalogue's case.
            std::string path = f[1];
            for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const std::size_t cut = path.rfind('\\');
            const std::string dir = cut == 0 ? "\\" : path.substr(0, cut);
            std::string name = path.substr(cut + 1);
            name.resize(12, ' ');
            std::string size = f[3];
            size.insert(0, 8 - std::min<std::size_t>(8, size.size()), ' ');
            const std::string file_line = name + " " + f[2] + " " + size + " work        " + dir + "\r\n";
            if (cat.find(file_line) == std::string::npos) continue;  // belongs to no line
            std::string host = path.substr(1);
            std::replace(host.begin(), host.end(), '\\', '/');
            if (host.find('~') != std::string::npos) continue;  // an alias: named by the names file
            std::string out;
            ASSERT_EQ(shell("cd " + shell_quoted(drive_a) + " && sha256sum " + shell_quoted(host), out), 0)
                << where << " " << host;
            EXPECT_EQ(out.substr(0, 64), f[4]) << where << ": " << line;
        }
    }

    // The files after the cut: each name whole, and the next run ends right.
    void expect_whole_then_next_run_right(const std::string& where) {
        const std::string cat = mask_free(catalogue());
        EXPECT_TRUE(cat == mask_free(old_catalogue) || cat == mask_free(new_catalogue)) << where << "\n" << cat;
        EXPECT_TRUE(names() == old_names || names() == new_names) << where << "\n" << names();
        EXPECT_TRUE(sums() == old_sums || sums() == new_sums) << where << "\n" << sums();
        expect_no_checksum_of_another_file(where);
        ASSERT_TRUE(file_exists(home + "/quarv.bak")) << where;
        const std::string bak = mask_free(backup());
        EXPECT_TRUE(bak == mask_free(old_backup) || bak == mask_free(old_catalogue)) << where << "\n" << bak;

        RunResult next = run(" ", {"--checksums"});
        EXPECT_EQ(next.status, 0) << where << next.out;
        EXPECT_NE(next.out.find("\nDone with WORK       \n"), std::string::npos) << where << next.out;
        EXPECT_EQ(mask_free(catalogue()), mask_free(new_catalogue)) << where;
        const std::string after = mask_free(backup());
        EXPECT_TRUE(after == mask_free(old_catalogue) || after == mask_free(new_catalogue)) << where;
        EXPECT_EQ(sums(), new_sums) << where;
        for (const char* name : {"quarv.scr", "quarv.nsc", "quarv.ssc", "quarv.$$$"})
            EXPECT_FALSE(file_exists(home + "/" + name)) << where << " " << name;
    }
};

TEST_F(Interrupted, AnUpdateKilledAtAnySystemCallLeavesACompleteCatalogue) {
    // Every call from a little before the lock to the end (the merge and
    // the whole replacement); before that, where nothing is written yet,
    // every seventh.
    std::size_t dense_from = lock_index > 8 ? lock_index - 8 : 0;
    std::vector<Point> table;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (i >= dense_from || i % 7 == 0) table.push_back(points[i]);
    int killed = 0;
    for (const Point& p : table) {
        restore();
        RunResult r = run_quarv(cut_at(p, "SIGKILL"), " ");
        if (r.status == 128 + 9) ++killed;
        expect_whole_then_next_run_right("killed at " + describe(p));
        if (HasFatalFailure()) return;
    }
    // The calls are the same from run to run, so nearly every point is met.
    EXPECT_GE(killed * 10, static_cast<int>(table.size()) * 9) << killed << " of " << table.size();
}

TEST_F(Interrupted, AnEndingSignalInTheReplacementRemovesItsFiles) {
    // The scratch file's sync, the temporary name's link, the rename of it
    // over the backup and the last rename, each met by another signal.
    struct Case {
        const char* call;
        const char* signal;
        int status;
    } cases[] = {
        {"fsync", "SIGINT", 128 + 2},
        {"linkat", "SIGTERM", 128 + 15},
        {"renameat", "SIGHUP", 128 + 1},
        {"renameat", "SIGQUIT", 128 + 3},
    };
    int renames = 0;
    for (const Case& c : cases) {
        Point p{c.call, 1};
        if (std::string(c.call) == "renameat") p.nth = ++renames;
        restore();
        RunResult r = run_quarv(cut_at(p, c.signal), " ");
        const std::string where = std::string(c.signal) + " at " + describe(p);
        EXPECT_EQ(r.status, c.status) << where << r.out;
        for (const char* name : {"quarv.scr", "quarv.nsc", "quarv.ssc", "quarv.$$$"})
            EXPECT_FALSE(file_exists(home + "/" + name)) << where << " " << name;
        expect_whole_then_next_run_right(where);
    }
}

// The checksum file's rename, the names file's and the catalogue's are one
// step for the signals that end a run: one that comes at any call from the
// backup's rename to past the catalogue's leaves the old files beside the
// old catalogue, or the new beside the new, never a new one beside the old.
TEST_F(Interrupted, AnEndingSignalAroundTheTwoRenamesLeavesAMatchingPair) {
    std::vector<std::size_t> renames;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].call == "renameat") renames.push_back(i);
    ASSERT_EQ(renames.size(), 4u) << "the backup's, the checksum file's, the names file's and the catalogue's";
    const char* signals[] = {"SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"};
    int old_pairs = 0, new_pairs = 0;
    const std::size_t end = std::min(points.size(), renames[3] + 4);
    for (std::size_t i = renames[0] + 1; i < end; ++i) {
        for (const char* signal : signals) {
            restore();
            RunResult r = run_quarv(cut_at(points[i], signal), " ");
            const std::string where = std::string(signal) + " at " + describe(points[i]);
            EXPECT_GE(r.status, 128) << where << r.out;
            const std::string cat = mask_free(catalogue());
            if (cat == mask_free(old_catalogue) && names() == old_names && sums() == old_sums) {
                ++old_pairs;
            } else if (cat == mask_free(new_catalogue) && names() == new_names && sums() == new_sums) {
                ++new_pairs;
            } else {
                ADD_FAILURE() << where << ": the names file does not go with the catalogue\n" << names();
            }
            expect_whole_then_next_run_right(where);
            if (HasFatalFailure()) return;
        }
    }
    RecordProperty("signal_points", static_cast<int>((end - renames[0] - 1) * 4));
    RecordProperty("old_pairs", old_pairs);
    RecordProperty("new_pairs", new_pairs);
    std::printf("%d signal points: %d old pairs, %d new pairs\n", old_pairs + new_pairs, old_pairs, new_pairs);
}

// A signal while a typed label is written removes the label file's
// temporary, as it removes the scratch file: none piles up on the disk.
TEST_F(QuarvRun, AnEndingSignalWhileALabelIsWrittenLeavesNoTemporary) {
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    work_disk();
    ASSERT_EQ(run("\x1b").status, 0);  // the catalogue made: the label's is the first sync
    RunOptions o = options();
    o.wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0",       "strace", "-qq", "-o", "/dev/null",
                 "-e",  "inject=fsync:signal=SIGTERM:when=1"};
    RunResult r = run_quarv(o, "FNEW\r\x1b");
    EXPECT_EQ(r.status, 128 + 15) << r.out;
    EXPECT_FALSE(file_exists(drive_a + "/.quarv-label.new"));
    EXPECT_EQ(read_file(drive_a + "/.quarv-label"), "WORK\n");
}

// Taking a disk out is an update like any other: a closed output ends
// nothing, and an ending signal removes its scratch files.
TEST_F(QuarvRun, ARemovalIsAnUpdateThatNoSignalOrClosedOutputCutsShort) {
    work_disk();
    ASSERT_EQ(run(" ").status, 0);
    const std::string readme = "readme.txt   03/08/88 14:02:16    1234 work        \\docs";
    const std::string made = catalogue();
    ASSERT_NE(made.find(readme), std::string::npos) << made;

    RunOptions closed = options({"--remove", "work"});
    closed.output_closed = true;
    RunResult r = run_quarv(closed, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(catalogue().find(readme), std::string::npos);
    EXPECT_EQ(backup(), made);
    for (const char* name : {"quarv.scr", "quarv.nsc", "quarv.$$$"})
        EXPECT_FALSE(file_exists(home + "/" + name)) << name;

    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    write_file(home + "/quarv.cat", made);
    RunOptions cut = options({"--remove", "work"});
    cut.wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0",       "strace", "-qq", "-o", "/dev/null",
                   "-e",  "inject=fsync:signal=SIGTERM:when=1"};
    r = run_quarv(cut, "");
    EXPECT_EQ(r.status, 128 + 15) << r.out << r.err;
    EXPECT_EQ(catalogue(), made);
    for (const char* name : {"quarv.scr", "quarv.nsc", "quarv.$$$"})
        EXPECT_FALSE(file_exists(home + "/" + name)) << name;
}

}  // namespace
