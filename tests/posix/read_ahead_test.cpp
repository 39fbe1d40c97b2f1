// Directories read ahead of a walk: a listing is handed over only while it
// is still that of the directory the walk opened, with the place where the
// walk enters it, and never when a change could hide within the times'
// step; what the readers hold is let go when they stop.
#include <dirent.h>
#include <sys/mount.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>

#include "platform/posix/read_ahead.hpp"
#include "platform/posix/tables.hpp"
#include "posix/fs_support.hpp"

using namespace fs_test;

namespace {

struct Opened {
    int fd = -1;
    struct stat st {};
    explicit Opened(const std::string& path) {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        ::fstat(fd, &st);
    }
    ~Opened() {
        if (fd >= 0) ::close(fd);
    }
};

std::vector<std::string> hosts(const Table& table) {
    std::vector<std::string> out;
    for (const Entry& e : table.entries) out.emplace_back(table.host(e));
    return out;
}

// Waits until the clock that stamps changes lies two of the coarsest time
// steps past the last change of each directory: a listing begun then is
// one whose times would show any later change.
void let_age(const std::vector<std::string>& directories) {
    for (const std::string& path : directories) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        const long long step = st.st_ctim.tv_nsec != 0 ? 10'000'000 : 2'000'000'000;
        const long long changed = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
        for (;;) {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
            if (now.tv_sec * 1'000'000'000LL + now.tv_nsec > changed + 2 * step) break;
            ::usleep(2000);
        }
    }
}

// Descriptors this process has open.
std::size_t open_descriptors() {
    std::size_t count = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr) return 0;
    while (struct dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++count;
    ::closedir(d);
    return count;
}

// The directories whose listings the readers have finished, as they
// finish them: a listing is handed over only once it is done, however
// slowly the readers run.
struct FinishedListings {
    std::mutex mutex;
    std::condition_variable finished;
    std::set<std::string> names;
};
FinishedListings finished_listings;  // (outlives any reader still in the hook)

void note_finished_listing(const std::string& name, bool listed) {
    if (!listed) return;
    std::lock_guard<std::mutex> lock(finished_listings.mutex);
    finished_listings.names.insert(name);
    finished_listings.finished.notify_all();
}

// Waits until a reader has listed name; false if none does within a minute.
bool listed_ahead(const std::string& name) {
    std::unique_lock<std::mutex> lock(finished_listings.mutex);
    return finished_listings.finished.wait_for(lock, std::chrono::seconds(60),
                                               [&] { return finished_listings.names.count(name) > 0; });
}

class ReadAhead : public ::testing::Test {
protected:
    void SetUp() override {
        if (reader_threads() <= 1) GTEST_SKIP() << "one reader thread: nothing is read ahead (QUARV_WALK_THREADS)";
        for (const char* name : {"kept", "later", "unasked"}) make_dir(tree / name);
        make_dir(tree / "kept/inner");
        write_file(tree / "kept/a.txt", "a");
        write_file(tree / "later/b.txt", "b");
        let_age({tree.path(), tree / "kept", tree / "kept/inner", tree / "later", tree / "unasked"});
        {
            std::lock_guard<std::mutex> lock(finished_listings.mutex);
            finished_listings.names.clear();
        }
        pause_readers_at(note_finished_listing);
    }
    void TearDown() override {
        pause_readers_at(nullptr);
        stop_read_ahead();
    }

    // The listing the readers hand over for a subdirectory of the root.
    std::shared_ptr<Table> taken(const Opened& root, const std::string& name, ReadPlace& place) {
        Opened now(tree / name);
        return take_read_ahead(root.st.st_dev, root.st.st_ino, name, signature_of(now.st), place);
    }

    TempDir tree;
};

TEST_F(ReadAhead, ListingsHandedOverOnlyWhileTheDirectoryIsUnchanged) {
    const std::size_t before = open_descriptors();
    Opened root(tree.path());
    std::shared_ptr<Table> listing = list_table(root.fd, false);
    ASSERT_TRUE(listing);
    read_ahead(root.fd, root.st.st_dev, root.st.st_ino, {}, *listing);

    // (One not finished when it is asked for is the walk's own to read.)
    ASSERT_TRUE(listed_ahead("kept"));
    ReadPlace place;
    std::shared_ptr<Table> kept = taken(root, "kept", place);
    ASSERT_TRUE(kept);
    EXPECT_EQ(hosts(*kept), (std::vector<std::string>{"a.txt", "inner"}));
    EXPECT_TRUE(kept->entries[0].dos.empty());  // names are the walk's to settle
    EXPECT_EQ(place, (ReadPlace{0}));

    {
        // Its subdirectories are read on, in the walk's order (depth first).
        ASSERT_TRUE(listed_ahead("inner"));
        Opened kept_dir(tree / "kept");
        Opened inner(tree / "kept/inner");
        std::shared_ptr<Table> deeper =
            take_read_ahead(kept_dir.st.st_dev, kept_dir.st.st_ino, "inner", signature_of(inner.st), place);
        ASSERT_TRUE(deeper);
        EXPECT_TRUE(deeper->entries.empty());
        EXPECT_EQ(place, (ReadPlace{0, 1}));
    }

    // Changed once it was read ahead: what is handed over is never the
    // listing as it was (a file added moves its times and size on).
    write_file(tree / "later/c.txt", "c");
    std::shared_ptr<Table> later = taken(root, "later", place);
    if (later) {
        EXPECT_EQ(hosts(*later), (std::vector<std::string>{"b.txt", "c.txt"}));
    }

    // "unasked" is never taken; stopping lets go of every descriptor.
    stop_read_ahead();
    EXPECT_FALSE(taken(root, "unasked", place));
    EXPECT_EQ(open_descriptors(), before + 1);  // root itself
}

// The reader ahead of the walk, held just before and just after it lists
// \z of a disk that keeps whole seconds, while z changes twice within one
// second: its listing, with the same times and size as z has after the
// second change, must not stand in for the walk's own.
struct HeldReader {
    std::string z;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};
HeldReader* held_reader = nullptr;

void change_z_around_its_listing(const std::string& name, bool listed) {
    if (name != "z") return;
    HeldReader& h = *held_reader;
    if (!listed) {
        // Both changes within one second of the clock.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        ::usleep(static_cast<useconds_t>((1'000'000'000 - now.tv_nsec) / 1000 + 20'000));
        write_file(h.z + "/early", "");
        return;
    }
    ::unlink((h.z + "/early").c_str());
    write_file(h.z + "/late", "");
    std::lock_guard<std::mutex> lock(h.mutex);
    h.done = true;
    h.changed.notify_all();
}

TEST(ReadAheadTimes, AChangeWithinTheTimesStepIsNeverHiddenByAListingAhead) {
    if (reader_threads() <= 1) GTEST_SKIP() << "one reader thread: nothing is read ahead (QUARV_WALK_THREADS)";
    if (::geteuid() != 0) GTEST_SKIP() << "loop mounts need root";
    TempDir tmp;
    const std::string image = tmp / "small.img";
    const std::string disk = tmp / "disk";
    make_dir(disk);
    // mkfs.ext2 gives small images such inodes: times in whole seconds.
    if (std::system(
            ("{ truncate -s 8M " + image + " && mkfs.ext2 -q -F -I 128 " + image + "; } >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "cannot make an ext2 image";
    if (std::system(("mount -o loop " + image + " " + disk + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "this machine allows no loop mounts";
    struct Unmount {
        std::string point;
        ~Unmount() {
            pause_readers_at(nullptr);
            stop_read_ahead();
            ::umount2(point.c_str(), MNT_DETACH);
        }
    } unmount{disk};
    make_dir(disk + "/z");
    write_file(disk + "/z/kept", "");
    HeldReader h;
    h.z = disk + "/z";
    held_reader = &h;
    pause_readers_at(change_z_around_its_listing);

    auto d = dos_on({{'A', disk}});
    d->select_drive(0);
    ASSERT_TRUE(d->change_directory("\\"));
    ASSERT_EQ(listing_by_name(*d).count("Z"), 1u);  // and z is read ahead
    {
        std::unique_lock<std::mutex> lock(h.mutex);
        ASSERT_TRUE(h.changed.wait_for(lock, std::chrono::seconds(60), [&] { return h.done; }));
    }
    ASSERT_TRUE(d->enter_directory("Z"));
    EXPECT_EQ(names(*d), (std::vector<std::string>{".", "..", "KEPT", "LATE"}));
    d->release_directories();
}

}  // namespace
