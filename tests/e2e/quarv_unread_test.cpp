// Disks that cannot be read whole, as a user meets them: a folder refused
// to the user, a stick unmounted while it is walked, another filesystem
// mounted on a folder, a folder swapped for a link while the walk runs.
// What was not read is never deleted from the catalogue, and nothing from
// outside the disk enters it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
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

// The run under a tracer that stops the whole program as it first lists
// folder (in any of its threads), logging to log.
RunOptions held_at_listing(RunOptions o, const std::string& log, const std::string& folder) {
    // (The sanitizers' leak check cannot run under a tracer.)
    o.wrapper = {"env",    "ASAN_OPTIONS=detect_leaks=0",
                 "strace", "-f",
                 "-o",     log,
                 "-P",     folder,
                 "-e",     "trace=getdents64",
                 "-e",     "inject=getdents64:signal=SIGSTOP:when=1"};
    return o;
}

// The process that the tracer has stopped, once it has; 0 if it never does.
int stopped_process(const std::string& log) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < deadline;) {
        std::string trace = read_file(log);
        if (has(trace, "--- stopped by SIGSTOP ---")) return std::atoi(trace.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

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
    Session s(held_at_listing(options(), log, drive_a + "/d15"), false);
    ASSERT_TRUE(s.wait_for(prompt));
    s.send(" ");
    const int held = stopped_process(log);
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

// A folder outside the disk that must never be seen in its catalogue.
void outside_folder(const std::string& path) {
    make_dirs(path + "/inner");
    write_file(path + "/passwd", "root:x:0:0\n");
    write_file(path + "/inner/shadow", "root:*:1:0\n");
}

bool holds_outside(const std::string& text) { return has(text, "passwd") || has(text, "shadow"); }

TEST_F(Unread, FoldersMountedOverKeepTheirEntriesAndShowNoneOfTheMount) {
    label("WORK");
    const long long when = utc(1990, 1, 1, 0, 0, 0);
    file("seen.txt", when);
    file("mnt/old.txt", when);
    file("mnt/deep/older.txt", when);
    file("bound/kept.txt", when);
    RunResult first = run(" ");
    ASSERT_EQ(first.status, 0) << first.out;

    const std::string outside = tmp / "outside";
    outside_folder(outside);
    if (::mount(outside.c_str(), (drive_a + "/bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no mounts here";
    struct Unmount {
        std::vector<std::string> points;
        ~Unmount() {
            for (const std::string& point : points) ::umount2(point.c_str(), MNT_DETACH);
        }
    } unmount{{drive_a + "/bound"}};
    ASSERT_EQ(::mount("none", (drive_a + "/mnt").c_str(), "tmpfs", 0, "size=1m"), 0);
    unmount.points.push_back(drive_a + "/mnt");
    outside_folder(drive_a + "/mnt");
    file("new.txt", when);

    RunResult r = run(" ");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(has(r.out, "Skipped")) << r.out;
    EXPECT_FALSE(has(r.out, "Del:")) << r.out;
    EXPECT_TRUE(has(r.out, "Add: new.txt ")) << r.out;
    const std::string after = catalogue();
    EXPECT_FALSE(holds_outside(after)) << after;
    for (const char* line : {"old.txt      01/01/90 00:00:00       4 work        \\mnt\r\n",
                             "older.txt    01/01/90 00:00:00       4 work        \\mnt\\deep\r\n",
                             "kept.txt     01/01/90 00:00:00       4 work        \\bound\r\n"})
        EXPECT_TRUE(has(after, line)) << line << after;
}

// A folder swapped for a link to a folder outside the disk while the walk
// runs: the link is never followed, and the folder, no longer one, is
// skipped with its lines kept.
class Swapped : public Unread {
protected:
    void SetUp() override {
        Unread::SetUp();
        label("WORK");
        const long long when = utc(1990, 1, 1, 0, 0, 0);
        file("a/a.txt", when);
        file("b/b.txt", when);
        file("b/inner/deep.txt", when);
        file("z.txt", when);
        outside_folder(outside);
        ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    }
    // b and the link change places; false when the host cannot.
    bool exchange() {
        return ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, (drive_a + "/b").c_str(), RENAME_EXCHANGE) == 0;
    }
    const std::string outside = tmp / "outside";
    const std::string link = drive_a + "/b.link";
};

TEST_F(Swapped, AsTheWalkListsASiblingTheLinkIsNeverFollowed) {
    if (!shell("command -v strace")) GTEST_SKIP() << "strace missing";
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(std::string("threads: ") + threads);
        ReaderThreads forced(threads);
        RunResult first = run(" ");
        ASSERT_EQ(first.status, 0) << first.out;
        ASSERT_TRUE(has(catalogue(), "deep.txt")) << catalogue();

        // Held as \a is first listed (by the walk, or by a reader ahead of
        // it, both once the root is listed), b is swapped for the link.
        const std::string log = tmp / ("trace" + std::string(threads) + ".log");
        Session s(held_at_listing(options(), log, drive_a + "/a"), false);
        ASSERT_TRUE(s.wait_for(prompt));
        s.send(" ");
        const int held = stopped_process(log);
        ASSERT_GT(held, 0) << read_file(log);
        ASSERT_TRUE(exchange());
        // (Another thread's first listing of \a stops it again.)
        std::atomic<bool> walked{false};
        std::thread go_on([&] {
            while (!walked) {
                ::kill(held, SIGCONT);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const bool prompted = s.wait_for(prompt);
        walked = true;
        go_on.join();
        ASSERT_TRUE(prompted) << s.output();
        s.send("\x1b");
        RunResult r = s.finish();

        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, "\nSkipped directory \\B (cannot enter)\n")) << r.out;
        EXPECT_FALSE(has(r.out, "Del:")) << r.out;
        EXPECT_FALSE(holds_outside(r.out)) << r.out;
        const std::string after = catalogue();
        EXPECT_FALSE(holds_outside(after)) << after;
        EXPECT_TRUE(has(after, "deep.txt     01/01/90 00:00:00       4 work        \\b\\inner\r\n")) << after;
        ASSERT_TRUE(exchange());  // back as it was
    }
}

TEST_F(Swapped, AtRandomMomentsNothingFromOutsideTheDiskIsCatalogued) {
    for (int i = 0; i < 20; ++i) file("a/f" + std::to_string(i) + "/x.txt", utc(1990, 1, 1, 0, 0, 0));
    std::mt19937 random(24);
    for (int round = 0; round < 12; ++round) {
        ReaderThreads forced(round % 2 == 0 ? "1" : "8");
        std::atomic<bool> running{true};
        const int pause_us = std::uniform_int_distribution<int>(0, 3000)(random);
        std::thread swapper([&] {
            // Back and forth, at a different pace each round.
            while (running) {
                exchange();
                std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
            }
        });
        RunResult r = run(" ");
        running = false;
        swapper.join();
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(holds_outside(catalogue())) << "round " << round << "\n" << catalogue();
        EXPECT_FALSE(holds_outside(r.out)) << r.out;
        // The disk as it was for the next round. (A round whose listing
        // found the link in the folder's place rightly deleted its lines.)
        struct stat st;
        if (::lstat((drive_a + "/b").c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            ASSERT_TRUE(exchange());
        }
    }
}

}  // namespace
