// A disk whose tree goes deeper than a host path may reach is walked whole,
// and at the disk prompt no directory of it is held open.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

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
    struct Removal {
        std::string base, name;
        ~Removal() { deep_tree::remove_tree(base, name); }
    } removal{drive_a, name};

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
}

}  // namespace
