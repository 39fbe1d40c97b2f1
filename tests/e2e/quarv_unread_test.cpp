// Disks that cannot be read whole, as a user meets them: a folder refused
// to the user, and a stick unmounted while it is walked. What was not read
// is never deleted from the catalogue.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "e2e/run_fixture.hpp"

namespace {

const std::string prompt = "\nInsert disk, then (F)orce, <Space>, or <Esc> ->";
const std::string not_ready = "\nDrive A: is not ready, disk skipped\n";

// A drive A: and a home for the catalogue, both open to every user.
class Unread : public QuarvRun {
protected:
    void SetUp() override {
        QuarvRun::SetUp();
        open_to_all();
        memory = 0;  // a stick of thousands of files
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(Unread, FolderRefusedToTheUserKeepsItsEntries) {
    write_file(drive_a + "/.quarv-label", "WORK\n");
    const long long when = utc(1990, 1, 1, 0, 0, 0);
    file("seen.txt", when);
    file("gone.txt", when);
    file("private/secret.txt", when);
    file("private/inner/deep.txt", when);
    file("nosearch/listed.txt", when);  // listed, but its entries cannot be examined
    file("private2/alike.txt", when);
    RunResult first = run_quarv(options(), " ");
    ASSERT_EQ(first.status, 0) << first.out;
    const std::string before = catalogue();
    for (const char* name : {"secret.txt", "deep.txt", "listed.txt", "alike.txt", "gone.txt"})
        ASSERT_TRUE(has(before, name)) << before;

    // As an ordinary user: private is root's own, nosearch may be read but
    // not searched. gone.txt and private2 are really gone.
    ::chmod((drive_a + "/private").c_str(), 0700);
    ::chmod((drive_a + "/nosearch").c_str(), 0444);
    remove_file(drive_a + "/gone.txt");
    std::filesystem::remove_all(drive_a + "/private2");
    file("new.txt", when);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    for (const char* name : {"quarv.cat", "quarv.bak"}) ::chown((home + "/" + name).c_str(), 65534, 65534);

    RunOptions o = options();
    o.unprivileged = true;
    RunResult r = run_quarv(o, " ");
    ::chmod((drive_a + "/nosearch").c_str(), 0755);  // so that it can be removed

    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "\nSkipped directory \\PRIVATE (cannot enter)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\nSkipped directory \\NOSEARCH (cannot enter)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Del: gone.txt ")) << r.out;
    EXPECT_TRUE(has(r.out, "Del: alike.txt ")) << r.out;
    EXPECT_TRUE(has(r.out, "Add: new.txt ")) << r.out;
    EXPECT_TRUE(has(r.out, "\nDone with WORK       \n")) << r.out;
    const std::string after = catalogue();
    for (const char* line : {"secret.txt   01/01/90 00:00:00       4 work        \\private\r\n",
                             "deep.txt     01/01/90 00:00:00       4 work        \\private\\inner\r\n",
                             "listed.txt   01/01/90 00:00:00       4 work        \\nosearch\r\n"}) {
        EXPECT_TRUE(has(after, line)) << line << after;
        EXPECT_FALSE(has(r.out, std::string("Del: ") + line)) << r.out;
    }
    EXPECT_FALSE(has(after, "gone.txt"));
}

// Runs a shell command; true when it succeeded.
bool shell(const std::string& command) { return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0; }

TEST_F(Unread, StickUnmountedDuringTheWalkKeepsTheCatalogue) {
    if (::geteuid() != 0) GTEST_SKIP() << "loop mounts need root";
    if (!shell("command -v strace && command -v mkfs.ext2")) GTEST_SKIP() << "strace or mkfs.ext2 missing";
    const std::string image = tmp / "stick.img";
    if (!shell("truncate -s 16M " + image + " && mkfs.ext2 -q -F " + image))
        GTEST_SKIP() << "cannot make a filesystem image";
    if (!shell("mount -o loop " + image + " " + drive_a)) GTEST_SKIP() << "this machine allows no loop mounts";
    struct Unmount {
        std::string point;
        ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
    } unmount{drive_a};

    write_file(drive_a + "/.quarv-label", "STICK\n");
    const long long when = utc(1995, 6, 1, 12, 0, 0);
    for (int d = 0; d < 30; ++d)
        for (int f = 0; f < 100; ++f) file("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", when);
    RunResult first = run_quarv(options(), " ");
    ASSERT_EQ(first.status, 0) << first.out;
    const std::string catalogue_before = catalogue();
    const std::string backup_before = read_file(home + "/quarv.bak");
    ASSERT_TRUE(has(catalogue_before, "f99.txt      06/01/95 12:00:00       4 stick       \\d29\r\n"));

    // The walk is held as it lists \D15; meanwhile the stick is unmounted.
    const std::string log = tmp / "trace.log";
    RunOptions o = options();
    // (The sanitizers' leak check cannot run under a tracer.)
    o.wrapper = {"env",    "ASAN_OPTIONS=detect_leaks=0",
                 "strace", "-f",
                 "-o",     log,
                 "-P",     drive_a + "/d15",
                 "-e",     "trace=getdents64",
                 "-e",     "inject=getdents64:signal=SIGSTOP:when=1"};
    Session s(o, false);
    ASSERT_TRUE(s.wait_for(prompt));
    s.send(" ");
    int held = 0;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         held == 0 && std::chrono::steady_clock::now() < deadline;) {
        std::string trace = read_file(log);
        if (has(trace, "--- stopped by SIGSTOP ---")) {
            held = std::atoi(trace.c_str());
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_GT(held, 0) << read_file(log);
    ASSERT_EQ(::umount2(drive_a.c_str(), MNT_DETACH), 0);
    ::kill(held, SIGCONT);
    ASSERT_TRUE(s.wait_for(prompt)) << s.output();
    s.send("\x1b");
    RunResult r = s.finish();

    EXPECT_TRUE(has(r.out, not_ready + prompt)) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(has(r.out, "Done!")) << r.out;
    EXPECT_FALSE(has(r.out, "Del:")) << r.out;
    EXPECT_EQ(catalogue(), catalogue_before);
    EXPECT_EQ(read_file(home + "/quarv.bak"), backup_before);
    EXPECT_FALSE(file_exists(home + "/quarv.scr"));
}

}  // namespace
