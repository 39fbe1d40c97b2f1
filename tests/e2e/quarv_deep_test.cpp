// A disk whose tree goes deeper than a host path may reach is walked whole,
// and at the disk prompt no directory of it is held open; a run started
// deeper than that keeps its catalogue there.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "deep_tree.hpp"
#include "e2e/harness.hpp"

namespace {

const std::string prompt = "\nInsert disk, then (F)orce, <Space>, or <Esc> ->";

// The directories under `under` that the process holds open.
std::vector<std::string> held_under(int pid, const std::string& under) {
    std::vector<std::string> held;
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (dir == nullptr) return held;
    while (struct dirent* d = ::readdir(dir)) {
        char target[4096];
        ssize_t n = ::readlink((fds + "/" + d->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string path(target, static_cast<std::size_t>(n));
        if (path.compare(0, under.size(), under) == 0) held.push_back(path);
    }
    ::closedir(dir);
    return held;
}

TEST(QuarvDeep, TreeBeyondTheHostPathLimitIsWalkedWhole) {
    TempDir tmp;
    const std::string home = tmp / "home", drive_a = tmp / "a";
    make_dirs(home);
    make_dirs(drive_a);
    write_file(drive_a + "/.quarv-label", "DEEP\n");
    // 1,000 levels of 60-byte names: some 61 KB of host path.
    const std::string name = "a folder with a long name, deeper than any path may be given";
    const int levels = 1000;
    ASSERT_TRUE(deep_tree::make_chain(drive_a, name, levels, "file.txt"));
    deep_tree::Removal removal{drive_a, name};

    RunOptions o;
    o.home = home;
    o.args = {"--drive", "A=" + drive_a};
    Session s(o, false);
    ASSERT_TRUE(s.wait_for(prompt));
    s.send(" ");
    ASSERT_TRUE(s.wait_for(prompt)) << s.output();
    EXPECT_EQ(held_under(s.pid(), drive_a), std::vector<std::string>{});
    s.send("\x1b");
    RunResult r = s.finish();

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Skipped"), std::string::npos);
    EXPECT_NE(r.out.find("\nDone with DEEP       \n"), std::string::npos);
    // One line for the file of each level, its directory in DOS names.
    std::set<std::string> directories;
    std::string catalogue = read_file(home + "/quarv.cat");
    for (std::size_t at = 0, end; (end = catalogue.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = catalogue.substr(at, end - at);
        if (line.compare(0, 13, "file.txt     ") == 0 && line.size() > 51) directories.insert(line.substr(39));
    }
    std::string directory;
    std::size_t found = 0;
    for (int level = 1; level <= levels; ++level) {
        directory += "\\afolde~1";
        found += directories.count("deep        " + directory);
    }
    EXPECT_EQ(found, static_cast<std::size_t>(levels));
    EXPECT_EQ(directories.size(), static_cast<std::size_t>(levels));

    // Updated with every level's alias recorded: each level keeps its own.
    RunResult again = run_quarv(o, " \x1b");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("\nDone with DEEP       \n"), std::string::npos);
    EXPECT_EQ(again.out.find("\nAdd: "), std::string::npos);
    EXPECT_EQ(again.out.find("\nDel: "), std::string::npos);
    EXPECT_EQ(again.out.find("\nRev: "), std::string::npos);
    EXPECT_EQ(read_file(home + "/quarv.cat").substr(catalogue.find("|----------|")),
              catalogue.substr(catalogue.find("|----------|")));
}

TEST(QuarvDeep, CatalogueBesideAWorkingDirectoryBeyondTheHostPathLimit) {
    TempDir tmp;
    const std::string home = tmp / "home", drive_a = tmp / "a";
    make_dirs(home);
    make_dirs(drive_a);
    write_file(drive_a + "/.quarv-label", "SMALL\n");
    write_file(drive_a + "/Mixed.Txt", "text\n");
    // 60 levels of 100-byte names: some 6 KB of host path below C:.
    const std::string name(100, 'd');
    const int levels = 60;
    ASSERT_TRUE(deep_tree::make_chain(home, name, levels, "x.txt"));
    deep_tree::Removal removal{home, name};
    std::string bottom = home;
    for (int level = 0; level < levels; ++level) bottom += "/" + name;
    const deep_tree::Held bottom_dir{deep_tree::open_bottom(home, name, levels)};
    const int here = bottom_dir.fd;
    ASSERT_GE(here, 0);

    // The base is relative: the catalogue lands in the working directory,
    // current on C: from the start.
    RunOptions o;
    o.home = home;
    o.cwd = bottom;
    o.args = {"--drive", "A=" + drive_a, "\\cat"};
    RunResult first = run_quarv(o, " \x1b");
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("catalog file  is CAT.cat\n"), std::string::npos);
    EXPECT_NE(first.out.find("\nDone with SMALL      \n"), std::string::npos) << first.out;
    const std::string made = deep_tree::read_at(here, "CAT.cat");
    EXPECT_NE(made.find("\r\nsmall      "), std::string::npos) << made;
    EXPECT_NE(made.find("\r\nmixed.txt    "), std::string::npos) << made;
    EXPECT_EQ(deep_tree::read_at(here, "CAT.nam"), "SMALL      \t\\MIXED.TXT\tMixed.Txt\n");
    EXPECT_FALSE(file_exists(home + "/CAT.cat"));
    EXPECT_FALSE(file_exists(home + "/quarv.cat"));

    // A second run updates it there: the first run's catalogue is the backup.
    write_file(drive_a + "/more.txt", "more\n");
    RunResult second = run_quarv(o, " \x1b");
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("\nDone with SMALL      \n"), std::string::npos) << second.out;
    EXPECT_EQ(deep_tree::read_at(here, "CAT.bak"), made);
    EXPECT_NE(deep_tree::read_at(here, "CAT.cat").find("\r\nmore.txt     "), std::string::npos);
    for (const char* left : {"CAT.scr", "CAT.nsc", "CAT.$$$"}) EXPECT_FALSE(deep_tree::exists_at(here, left)) << left;
}

}  // namespace

// A chain of 20,000 folders, catalogued by the program itself: --find
// makes every real path without a copy of it for each level (a limit of
// 256 MB of address space, where one kept a level would take 800 MB) and
// without a call for each level on the stack.
TEST(QuarvDeep, ASearchOfAChainOfTwentyThousandFolders) {
    TempDir tmp;
    const std::string home = tmp / "home", drive_a = tmp / "a";
    make_dirs(home);
    make_dirs(drive_a);
    write_file(drive_a + "/.quarv-label", "CHAIN\n");
    const int levels = 20000;
    ASSERT_TRUE(deep_tree::make_chain(drive_a, "d", levels, "f.txt"));
    deep_tree::Removal removal{drive_a, "d"};
    {
        deep_tree::Held bottom{deep_tree::open_bottom(drive_a, "d", levels)};
        ASSERT_GE(bottom.fd, 0);
        int out = ::openat(bottom.fd, "Bottom File.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);  // a names line
        ASSERT_GE(out, 0);
        ::close(out);
    }
    RunOptions o;
    o.home = home;
    o.args = {"--drive", "A=" + drive_a};
    o.program = QUARV_INSIDE_BINARY;  // no sanitizer's shadow under the limit
    RunResult made = run_quarv(o, " ");
    ASSERT_EQ(made.status, 0) << made.err;

    std::string path;
    for (int level = 0; level < levels; ++level) path += "/d";
    o.wrapper = {"prlimit", "--as=" + std::to_string(256L << 20)};
    struct Case {
        std::string pattern, found;
    };
    const Case cases[] = {
        {"bottom*", path + "/Bottom File.txt"},
        {"/d/d/d/*/bottom file.txt", path + "/Bottom File.txt"},
        {"/e/*", ""},  // every line's path made, none matching
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        o.args = {"--find", c.pattern};
        RunResult r = run_quarv(o, "");
        EXPECT_EQ(r.status, c.found.empty() ? 1 : 0) << r.err;
        EXPECT_EQ(r.err, "");
        if (c.found.empty()) continue;
        ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.found.size() + 3)), "  " + c.found + "\n");
    }
}
