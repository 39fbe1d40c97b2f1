// Directories read ahead of a walk: a listing is handed over only while it
// is still that of the directory the walk opened, with the place where the
// walk enters it; what the readers hold is let go when they stop.
#include <dirent.h>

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
    for (const Entry& e : table.entries) out.emplace_back(e.host);
    return out;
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

class ReadAhead : public ::testing::Test {
protected:
    void SetUp() override {
        if (reader_threads() <= 1) GTEST_SKIP() << "one reader thread: nothing is read ahead (QUARV_WALK_THREADS)";
        for (const char* name : {"kept", "later", "unasked"}) make_dir(tree / name);
        make_dir(tree / "kept/inner");
        write_file(tree / "kept/a.txt", "a");
        write_file(tree / "later/b.txt", "b");
    }
    void TearDown() override { stop_read_ahead(); }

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

    // (One not begun when it is asked for is the walk's own to read.)
    ::usleep(50000);
    ReadPlace place;
    std::shared_ptr<Table> kept = taken(root, "kept", place);
    ASSERT_TRUE(kept);
    EXPECT_EQ(hosts(*kept), (std::vector<std::string>{"a.txt", "inner"}));
    EXPECT_TRUE(kept->entries[0].dos.empty());  // names are the walk's to settle
    EXPECT_EQ(place, (ReadPlace{0}));

    {
        // Its subdirectories are read on, in the walk's order (depth first).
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

}  // namespace
