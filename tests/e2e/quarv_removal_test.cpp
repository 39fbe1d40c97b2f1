// A removal cut short at each of its system calls, by strace's injection:
// killed outright, or ended by a signal. Whatever the moment, the
// catalogue and its names file are both the old ones or both the new, the
// backup is whole, and no scratch file is left behind.
#include <gtest/gtest.h>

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
    for (std::string line; std::getline(log, line);) {
        std::size_t paren = line.find('(');
        if (line.empty() || line[0] == '+' || line[0] == '-' || paren == std::string::npos) continue;
        calls.push_back(line.substr(0, paren));
    }
    return calls;
}

const char* const scratch_files[] = {"quarv.scr", "quarv.nsc", "quarv.ssc", "quarv.$$$"};

class RemovalCut : public QuarvRun {
protected:
    std::string old_catalogue, old_names, old_backup, new_catalogue, new_names;
    std::vector<std::pair<std::string, int>> points;  // each call of the removal: its name, its count
    std::size_t lock_index = 0;                       // where it takes the catalogue's lock

    // Two disks of the same files, WORK and OTHER, each with a names line;
    // WORK is the one removed.
    void SetUp() override {
        QuarvRun::SetUp();
        if (!have_strace()) GTEST_SKIP() << "strace is not installed: no removal can be cut short at its calls";
        work_disk();
        file("My Holiday Photos.jpeg", 7, utc(2020, 6, 1, 12, 0, 0));
        ASSERT_EQ(run(" ").status, 0);
        label("OTHER");
        ASSERT_EQ(run(" ").status, 0);
        old_catalogue = catalogue();
        old_backup = backup();
        old_names = names();
        ASSERT_NE(old_names.find("WORK "), std::string::npos) << old_names;

        const std::string log = tmp / "calls.log";
        RunResult r = run_quarv(traced({"-o", log}), "");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        new_catalogue = catalogue();
        new_names = names();
        ASSERT_EQ(new_catalogue.find(" work "), std::string::npos) << new_catalogue;
        ASSERT_EQ(new_names.find("WORK "), std::string::npos) << new_names;
        std::map<std::string, int> seen;
        for (const std::string& call : calls_in(log)) {
            if (call == "flock" && lock_index == 0) lock_index = points.size();
            points.emplace_back(call, ++seen[call]);
        }
        ASSERT_GT(lock_index, 0u) << "the traced removal took no lock";
        restore();
    }

    std::string names() { return file_exists(home + "/quarv.nam") ? read_file(home + "/quarv.nam") : std::string(); }

    // --remove work under strace, as the build without sanitizers: their
    // start-up's calls would make the sweep many times as long.
    RunOptions traced(std::vector<std::string> strace_args) {
        RunOptions o = options({"--remove", "work"});
        o.program = QUARV_INSIDE_BINARY;
        o.wrapper = {"strace", "-qq"};
        o.wrapper.insert(o.wrapper.end(), strace_args.begin(), strace_args.end());
        return o;
    }

    // Each file written anew: a cut may have left two names on one file.
    void restore() {
        for (const char* name : {"quarv.cat", "quarv.bak", "quarv.nam"}) remove_file(home + "/" + name);
        write_file(home + "/quarv.cat", old_catalogue);
        write_file(home + "/quarv.bak", old_backup);
        write_file(home + "/quarv.nam", old_names);
        for (const char* name : scratch_files) remove_file(home + "/" + name);
    }
};

TEST_F(RemovalCut, EachSignalAtEachCallLeavesAMatchingPairAndNoScratchFile) {
    struct Signal {
        const char* name;
        int status;
    };
    const Signal signals[] = {{"SIGKILL", 128 + 9}, {"SIGTERM", 128 + 15}, {"SIGINT", 128 + 2}, {"SIGHUP", 128 + 1}};
    // Every call from a little before the lock to the end (the removal and
    // the whole replacement); before that, where nothing is written yet,
    // every seventh.
    std::vector<std::pair<std::string, int>> table;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (i + 8 >= lock_index || i % 7 == 0) table.push_back(points[i]);
    int cut = 0, old_pairs = 0, new_pairs = 0;
    for (const auto& [call, nth] : table) {
        for (const Signal& signal : signals) {
            restore();
            const std::string where = std::string(signal.name) + " at " + call + " #" + std::to_string(nth);
            RunResult r =
                run_quarv(traced({"-o", "/dev/null", "-e",
                                  "inject=" + call + ":signal=" + signal.name + ":when=" + std::to_string(nth)}),
                          "");
            if (r.status == signal.status) ++cut;
            const std::string cat = catalogue(), nam = names();
            const bool killed = signal.status == 128 + 9;
            if (cat == old_catalogue && nam == old_names) {
                ++old_pairs;
            } else if (cat == new_catalogue && nam == new_names) {
                ++new_pairs;
            } else if (!(killed && cat == old_catalogue && nam == new_names)) {
                // A SIGKILL between the two renames may leave the new names
                // file beside the old catalogue, whose lines it still names.
                ADD_FAILURE() << where << ": the names file does not go with the catalogue\n" << cat << nam;
            }
            ASSERT_TRUE(file_exists(home + "/quarv.bak")) << where;
            const std::string bak = backup();
            EXPECT_TRUE(bak == old_backup || bak == old_catalogue) << where << "\n" << bak;
            if (killed) {
                // The next removal ends it, and takes away what was left.
                RunResult next = run_quarv(options({"--remove", "work"}), "");
                EXPECT_LE(next.status, 1) << where << next.out << next.err;
                EXPECT_EQ(catalogue(), new_catalogue) << where;
                EXPECT_EQ(names(), new_names) << where;
            }
            for (const char* name : scratch_files) EXPECT_FALSE(file_exists(home + "/" + name)) << where << " " << name;
            if (HasFailure()) return;
        }
    }
    // The calls are the same from run to run, so nearly every point is met.
    const int runs = static_cast<int>(table.size()) * 4;
    EXPECT_GE(cut * 10, runs * 9) << cut << " of " << runs;
    EXPECT_GT(old_pairs, 0);
    EXPECT_GT(new_pairs, 0);
}

}  // namespace
