// Files' contents read by the host layer: the SHA-256 of what a file holds,
// a file that changes while it is read, a link never followed, a file
// refused to the user, and many files read at once, each result in its
// file's place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/posix/contents.hpp"
#include "posix/fs_support.hpp"

namespace {

using fs_test::as_unprivileged;
using namespace posix;

// Known SHA-256 values: of "abc", and of nothing.
const char* const abc_sha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const char* const empty_sha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Writes each byte as two lowercase digits, high half first, so byte 0xba becomes "ba" and the
// text can be compared with the constants above.
std::string hex(const ContentRead& r) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : r.digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The file as a walk would have seen it.
// (path is a literal, or a string that outlives the file.)
ContentFile seen(const std::string& root, std::string_view path) {
    struct stat st {};
    const std::string full = root + "/" + std::string(path);
    // lstat describes a link itself, not its target. A failure here is recorded, but the function
    // still returns, with size and time zero.
    EXPECT_EQ(::lstat(full.c_str(), &st), 0) << full;
    ContentFile f;
    f.host_path = path;
    f.size = static_cast<std::uint64_t>(st.st_size);
    // The seconds are widened to 64 bits before the multiplication, so the nanosecond count cannot
    // overflow a narrower time type.
    f.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return f;
}

// Gives each test a fresh folder "disk" with a "docs" folder in it, and a descriptor of "disk"
// against which read() resolves host_path. Whatever lies in tmp beside "disk" is outside the tree
// being read.
class ContentsRead : public ::testing::Test {
protected:
    TempDir tmp;
    // Built from tmp, so it must stay declared after it: members are initialized in the order of
    // declaration.
    std::string root = tmp / "disk";
    int root_fd = -1;
    char buffer[4096];
    std::atomic<std::uint64_t> done{0};
    void SetUp() override {
        make_dirs(root + "/docs");
        root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(root_fd, 0);
    }
    void TearDown() override { ::close(root_fd); }
    ContentRead read(const ContentFile& f, const std::function<void()>& after = {}) {
        return read_file_contents(root_fd, f, buffer, sizeof buffer, done, after);
    }
};

TEST_F(ContentsRead, GivesTheSha256OfWhatTheFileHolds) {
    write_file(root + "/docs/abc.txt", "abc");
    write_file(root + "/empty", "");
    ContentRead r = read(seen(root, "docs/abc.txt"));
    EXPECT_EQ(r.outcome, ContentRead::read);
    EXPECT_EQ(hex(r), abc_sha);
    EXPECT_EQ(hex(read(seen(root, "empty"))), empty_sha);
    // The count runs on over both reads: 3 bytes of "abc" and none of the empty file.
    EXPECT_EQ(done.load(), 3u);
}

TEST_F(ContentsRead, AFileThatGrowsOrIsRewrittenWhileReadChanged) {
    // Three buffers' worth, 12288 bytes, so the file does not fit in a single read.
    write_file(root + "/grows.bin", std::string(3 * sizeof buffer, 'g'));
    const ContentFile f = seen(root, "grows.bin");
    bool appended = false;
    ContentRead r = read(f, [&] {
        // The callback may run more than once, but the file is to grow only once.
        if (appended) return;
        appended = true;
        int fd = ::open((root + "/grows.bin").c_str(), O_WRONLY | O_APPEND);
        // A failed ASSERT leaves only the lambda, not the test; the outcome checked below then
        // shows that nothing was appended.
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "more", 4), 4);
        ::close(fd);
    });
    EXPECT_EQ(r.outcome, ContentRead::changed);
    // Changed since the walk, before the reading began.
    write_file(root + "/later.txt", "abc");
    ContentFile stale = seen(root, "later.txt");
    // One nanosecond is enough to count as a change, though size and contents are the same.
    stale.modified_ns -= 1;
    EXPECT_EQ(read(stale).outcome, ContentRead::changed);
}

TEST_F(ContentsRead, NoLinkIsFollowedAndAGoneFileIsUnreadable) {
    write_file(tmp / "outside.txt", "abc");
    ASSERT_EQ(::symlink((tmp / "outside.txt").c_str(), (root + "/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "").c_str(), (root + "/up").c_str()), 0);
    write_file(tmp / "outside/abc.txt", "abc");
    // Size and time are taken from the link's target, so they match what following the link would
    // find. Only the refusal of the link itself can then make the result unreadable.
    ContentFile through_link = seen(tmp / "", "outside.txt");
    through_link.host_path = "link.txt";
    EXPECT_EQ(read(through_link).outcome, ContentRead::unreadable);
    // Here the link is a folder on the way and the last name is a plain file, so checking the last
    // name alone would not be enough.
    ContentFile through_folder = seen(tmp / "", "outside/abc.txt");
    through_folder.host_path = "up/outside/abc.txt";
    EXPECT_EQ(read(through_folder).outcome, ContentRead::unreadable);
    // Filled in by hand, since seen() would fail on a file that does not exist.
    ContentFile gone;
    gone.host_path = "docs/gone.txt";
    ContentRead r = read(gone);
    EXPECT_EQ(r.outcome, ContentRead::unreadable);
    EXPECT_EQ(r.why.error, ENOENT);
}

TEST_F(ContentsRead, AFileRefusedToTheUserIsUnreadableAndItsAccessTimeStays) {
    write_file(root + "/private.txt", "abc");
    ::chmod((root + "/private.txt").c_str(), 0600);
    ::chmod(tmp.path().c_str(), 0755);
    ::chmod(root.c_str(), 0755);
    // Both folders are open to everyone by now, so the EACCES expected below comes from the file's
    // own 0600.
    const ContentFile f = seen(root, "private.txt");
    EXPECT_EQ(as_unprivileged([&] {
                  ContentRead r = read(f);
                  return r.outcome == ContentRead::unreadable && r.why.error == EACCES ? 0 : 1;
              }),
              0);
    // Read by its owner, whose reading asks for no new access time.
    struct timespec times[2] = {{1000, 0}, {UTIME_OMIT, 0}};
    // UTIME_OMIT leaves the modification time alone. An access time of 1000 seconds is far older
    // than it, so an ordinary read would renew it even on a relatime mount.
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/private.txt").c_str(), times, 0), 0);
    EXPECT_EQ(read(seen(root, "private.txt")).outcome, ContentRead::read);
    struct stat st {};
    ::stat((root + "/private.txt").c_str(), &st);
    EXPECT_EQ(st.st_atim.tv_sec, 1000);
}

TEST_F(ContentsRead, ManyFilesAtOnceEachResultInItsPlace) {
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        paths.push_back("docs/f" + std::to_string(i));
        // Even places hold "abc", odd ones a length of their own: 5000 bytes for f1, 195000 for
        // f39.
        write_file(root + "/" + paths.back(), i % 2 ? std::string(i * 5000, 'x') : "abc");
    }
    std::vector<ContentFile> files;
    // Runs only once paths is complete: a growing vector moves its strings, and each must stay in
    // place as long as its ContentFile.
    for (const std::string& p : paths) files.push_back(seen(root, p));
    std::vector<ContentRead> results;
    read_all_contents(root, files, results);
    ASSERT_EQ(results.size(), files.size());
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(results[i].outcome, ContentRead::read) << i;
        if (i % 2 == 0) {
            EXPECT_EQ(hex(results[i]), abc_sha) << i;
        }
    }
    // 5000 and 15000 times the same letter: the digests differ only if each file was read at its
    // own length.
    EXPECT_NE(hex(results[1]), hex(results[3]));
}

}  // namespace
