// Volume labels through the label file in a drive's root, and free space.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "posix/fs_support.hpp"

using namespace fs_test;

namespace {

TEST(FsLabel, LabelIsTheFirstLineOfTheLabelFile) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"WORK\n", "WORK       "},
        {"WORK\r\n", "WORK       "},
        {"Tape", "Tape       "},
        {"", "           "},
        {"\nSECOND\n", "           "},
        {"ABCDEFGHIJKLMN\n", "ABCDEFGHIJK"},
        {"ABCDEFGHIJK\r\n", "ABCDEFGHIJK"},
        {std::string("A\x1b"
                     "B\0C\x1a"
                     "D\tE\n",
                     10),
         "A_B_C_D_E  "},
        {"AB\rCD\n", "AB_CD      "},
        {"\xc3\xa9t\xc3\xa9\n", "\xc3\xa9t\xc3\xa9      "},
        // The cut never splits a UTF-8 character; other bytes are cut as bytes.
        {"ABCDEFGHIJ\xc3\xa9X\n", "ABCDEFGHIJ "},
        {"ABCDEFGHI\xf0\x9f\x98\x80\n", "ABCDEFGHI  "},
        {"ABCDEFGHIJ\xe9\xa9Z\n", "ABCDEFGHIJ\xe9"},
    };
    for (const auto& [content, label] : cases) {
        TempDir tree;
        write_file(tree / ".quarv-label", content);
        auto d = dos_on({{'C', tree.path()}});
        d->select_drive(2);
        std::string found;
        EXPECT_TRUE(d->find_label(found)) << content;
        EXPECT_EQ(found, label) << content;
    }
}

TEST(FsLabel, NoLabelWithoutAReadableLabelFile) {
    TempDir tree;
    make_dir(tree / "sub");
    write_file(tree / "sub/.quarv-label", "NOT ROOT\n");
    auto d = dos_on({{'C', tree.path()}});
    d->select_drive(2);
    ASSERT_TRUE(d->change_directory("sub"));
    std::string found;
    EXPECT_FALSE(d->find_label(found));  // only the root's file counts
    make_dir(tree / ".quarv-label");
    EXPECT_FALSE(d->find_label(found));  // not a file
    d->select_drive(5);
    EXPECT_FALSE(d->find_label(found));  // unmapped
    EXPECT_FALSE(d->create_label("NEW        "));

    TempDir locked;
    write_file(locked / ".quarv-label", "SECRET\n");
    ::chmod((locked / ".quarv-label").c_str(), 0600);
    auto l = dos_on({{'C', locked.path()}});
    l->select_drive(2);
    EXPECT_TRUE(l->find_label(found));
    EXPECT_EQ(as_unprivileged([&] {
                  std::string seen;
                  return l->find_label(seen) ? 1 : 0;
              }),
              0);
}

TEST(FsLabel, WritingALabelReplacesTheFileWholeAndHidesIt) {
    TempDir tree;
    make_dir(tree / "docs");
    auto d = dos_on({{'C', tree.path()}});
    d->select_drive(2);
    ASSERT_TRUE(d->change_directory("docs"));  // the label goes to the root all the same
    std::string found;
    EXPECT_FALSE(d->find_label(found));
    ASSERT_TRUE(d->create_label("Work Disk  "));
    EXPECT_EQ(read_file(tree / ".quarv-label"), "Work Disk  \n");
    ASSERT_TRUE(d->find_label(found));
    EXPECT_EQ(found, "Work Disk  ");
    ASSERT_TRUE(d->rename_label("ab         "));
    EXPECT_EQ(read_file(tree / ".quarv-label"), "ab         \n");
    ASSERT_TRUE(d->find_label(found));
    EXPECT_EQ(found, "ab         ");
    ASSERT_TRUE(d->create_label("           "));
    ASSERT_TRUE(d->find_label(found));
    EXPECT_EQ(found, "           ");
    // Neither the label file nor a temporary one is left in sight.
    EXPECT_FALSE(file_exists(tree / ".quarv-label.new"));
    ASSERT_TRUE(d->change_directory("\\"));
    EXPECT_EQ(names(*d), std::vector<std::string>{"DOCS"});
}

TEST(FsLabel, ALabelThatCannotBeWrittenHoldsForThisUpdateOnly) {
    TempDir tree;
    write_file(tree / ".quarv-label", "OLD\n");
    auto d = dos_on({{'C', tree.path()}});
    d->select_drive(2);
    // The root belongs to root and is not writable by others, and it is no
    // filesystem's mount point: the label is taken, and kept nowhere.
    int status = as_unprivileged([&] {
        if (!d->create_label("NEW        ")) return 1;
        if (!d->rename_label("NEW        ")) return 2;
        std::string found;
        if (!d->find_label(found) || found != "OLD        ") return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(tree / ".quarv-label"), "OLD\n");
    EXPECT_FALSE(file_exists(tree / ".quarv-label.new"));
}

TEST(FsLabel, FreeSpaceIsWhatMayStillBeWritten) {
    TempDir tree;
    auto d = dos_on({{'C', tree.path()}, {'E', "/dev/shm"}});
    d->select_drive(2);
    for (int drive : {0, 3, 5}) {
        SCOPED_TRACE(drive);
        const char* path = drive == 5 ? "/dev/shm" : tree.path().c_str();
        struct statvfs before, after;
        ASSERT_EQ(::statvfs(path, &before), 0);
        DiskSpace space = d->free_space(drive);
        ASSERT_EQ(::statvfs(path, &after), 0);
        EXPECT_EQ(space.sectors_per_cluster, 1u);
        EXPECT_EQ(space.bytes_per_sector, before.f_frsize);
        // Other tests write and delete files meanwhile: the figure is near
        // the two looks (within 256 MiB), not necessarily between them.
        const std::uint64_t slack = (256ull << 20) / before.f_frsize;
        EXPECT_GE(space.available_clusters + slack, std::min(before.f_bavail, after.f_bavail));
        EXPECT_LE(space.available_clusters, std::max(before.f_bavail, after.f_bavail) + slack);
    }
    DiskSpace none = d->free_space(2);  // B: is unmapped
    EXPECT_EQ(none.sectors_per_cluster * none.available_clusters * none.bytes_per_sector, 0u);
}

}  // namespace
