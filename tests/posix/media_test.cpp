// The readers behind removable media: the mount table, the names of
// /dev/disk, the label store's lines and file, the label's cut. All on
// files and folders each test makes for itself.
#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "fs_support.hpp"
#include "platform/dos_names.hpp"
#include "platform/posix/label_store.hpp"
#include "platform/posix/labels.hpp"
#include "platform/posix/media.hpp"

namespace {

using namespace fs_test;

// The lines follow the kernel's mountinfo layout: ids, major:minor, root, mount point, mount
// options, optional fields, a lone "-", then type, source and superblock options. The "/srv/bound"
// line has no "shared:N" field, so a reader that counts columns instead of looking for the "-"
// would take the wrong type and source.
TEST(MountTable, ReadsEntriesWithTheirEscapesDecoded) {
    TempDir tmp;
    // In the file each "\\040" is a backslash and three octal digits; octal 40 is 32, a space,
    // which cannot stand raw between space-separated fields.
    write_file(tmp / "mountinfo",
               "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
               "40 22 7:0 / /media/me/MY\\040STICK rw,nosuid shared:2 - ext2 /dev/loop0 rw\n"
               "41 22 0:45 /photos /srv/bound rw - btrfs /dev/sdb2 rw,subvol=/\n"
               "42 40 7:1 / /media/me/MY\\040STICK ro - vfat /dev/loop1 ro,shortname=mixed,utf8,time_offset=60\n");
    std::vector<MountEntry> mounts;
    ASSERT_TRUE(read_mount_table((tmp / "mountinfo").c_str(), mounts));
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[1].target, "/media/me/MY STICK");
    EXPECT_EQ(mounts[1].root, "/");
    EXPECT_EQ(mounts[1].source, "/dev/loop0");
    EXPECT_EQ(mounts[1].device, makedev(7, 0));
    // A root other than "/" marks a mount that shows only a subfolder of its filesystem, so it has
    // to stay apart from the mount point "/srv/bound".
    EXPECT_EQ(mounts[2].root, "/photos");
    EXPECT_EQ(mounts[3].type, "vfat");
    // These are the options after the source. The per-mount field of the same line is only "ro",
    // so mixing the two up would lose "utf8" and "time_offset=60".
    EXPECT_EQ(mounts[3].options, "ro,shortname=mixed,utf8,time_offset=60");

    // The later mount on the same point is the one seen, and counts once.
    const MountEntry* stick = mount_at(mounts, "/media/me/MY STICK");
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(stick->source, "/dev/loop1");
    // A folder that merely contains a mount point is not one itself.
    EXPECT_EQ(mount_at(mounts, "/media/me"), nullptr);
    EXPECT_EQ(mounts_in(mounts, "/media/me"), std::vector<std::string>{"/media/me/MY STICK"});

    std::vector<MountEntry> none;
    // A table that cannot be opened is reported by the return value, not passed off as an empty
    // one.
    EXPECT_FALSE(read_mount_table((tmp / "missing").c_str(), none));
}

TEST(MountTable, MountPointsDirectlyInAFolderInByteOrder) {
    std::vector<MountEntry> mounts;
    // The list holds near misses for "/media/me": the folder itself, "/media/mee/x", which shares
    // its leading characters, and "/media/me/a/deeper", two levels down.
    for (const char* target : {"/", "/media/me/b", "/media/me/B", "/media/me/a/deeper", "/media/me", "/media/mee/x",
                               "/media/me/a", "/media", "/run"})
        mounts.push_back(MountEntry{target, "/", "/dev/x", 0, "ext4", "rw"});
    // Byte order puts 'B' (42h) before 'a' (61h), and the input order b, B, a shows that the
    // result is sorted.
    EXPECT_EQ(mounts_in(mounts, "/media/me"), (std::vector<std::string>{"/media/me/B", "/media/me/a", "/media/me/b"}));
    EXPECT_EQ(mounts_in(mounts, "/media/me/"), mounts_in(mounts, "/media/me"));
    // The root is not listed inside itself, though its path ends in the slash that every other
    // target begins with.
    EXPECT_EQ(mounts_in(mounts, "/"), (std::vector<std::string>{"/media", "/run"}));
    EXPECT_TRUE(mounts_in(mounts, "/media/none").empty());
}

TEST(DeviceNames, EscapesDecoded) {
    // Hex digits count in either case. An escape with a wrong digit, one digit or none is kept as
    // it stands, so a malformed name is not shortened.
    const std::pair<const char*, std::string> cases[] = {
        {"MY\\x20STICK", "MY STICK"},
        {"a\\x2fb", "a/b"},
        {"\\x5C\\x5c", "\\\\"},
        {"caf\\xc3\\xa9", "caf\xc3\xa9"},
        {"bad\\xZZ", "bad\\xZZ"},
        {"short\\x2", "short\\x2"},
        {"\\x", "\\x"},
        {"plain", "plain"},
    };
    for (const auto& [name, decoded] : cases) EXPECT_EQ(decode_device_name(name), decoded) << name;
}

TEST(DeviceNames, LinkThatPointsAtTheDevice) {
    struct stat loop0, loop1;
    // The match is by device number, so real block devices are needed; links to them can then be
    // made in a private folder without touching /dev.
    if (::stat("/dev/loop0", &loop0) != 0 || !S_ISBLK(loop0.st_mode) || ::stat("/dev/loop1", &loop1) != 0 ||
        !S_ISBLK(loop1.st_mode))
        GTEST_SKIP() << "needs the block devices /dev/loop0 and /dev/loop1";
    TempDir tmp;
    make_dir(tmp / "by-label");
    // The plain file and the dangling link below are entries that lead to no block device; the
    // search must pass over them and still find the others.
    write_file(tmp / "by-label/plain-file", "");
    ASSERT_EQ(::symlink("/dev/loop1", (tmp / "by-label/OTHER").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/loop0", (tmp / "by-label/MY\\x20STICK").c_str()), 0);
    ASSERT_EQ(::symlink("/nowhere", (tmp / "by-label/dangling").c_str()), 0);
    std::string name;
    ASSERT_TRUE(device_link_name(tmp / "by-label", loop0.st_rdev, name));
    EXPECT_EQ(name, "MY STICK");
    ASSERT_TRUE(device_link_name(tmp / "by-label", loop1.st_rdev, name));
    EXPECT_EQ(name, "OTHER");
    ::unlink((tmp / "by-label/OTHER").c_str());
    EXPECT_FALSE(device_link_name(tmp / "by-label", loop1.st_rdev, name));
    // A folder that does not exist gives the same answer as one without a matching link.
    EXPECT_FALSE(device_link_name(tmp / "missing", loop0.st_rdev, name));
}

TEST(HostNameEscape, ControlCodesAndBackslashes) {
    // Doubling the backslash keeps a real one distinct from the start of an escape. The explicit
    // length 7 keeps the final zero byte, which a plain literal would end at.
    const std::pair<std::string, std::string> cases[] = {
        {"/media/me/MY STICK", "/media/me/MY STICK"},
        {"a\\b", "a\\\\b"},
        {"t\tn\nr\r", "t\\tn\\nr\\r"},
        {std::string("\x1b[2J\x7f\x01\0", 7), "\\x1b[2J\\x7f\\x01\\x00"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(escaped(name), shown) << shown;
}

TEST(LabelCut, NeverInsideACharacter) {
    // A label is 11 bytes, padded with spaces. Ten letters and a two-byte character make 12, so
    // the character goes and one space fills up; eight letters and one three-byte character make
    // exactly 11, so only the second is dropped.
    const std::pair<std::string, std::string> cases[] = {
        {"WORK", "WORK       "},
        {"", "           "},
        {"ABCDEFGHIJKLMN", "ABCDEFGHIJK"},
        {"ABCDEFGHIJ\xc3\x84", "ABCDEFGHIJ "},        // Ä would straddle the cut
        {"ABCDEFGHI\xc3\x84X", "ABCDEFGHI\xc3\x84"},  // it fits
        {"ABCDEFGHIJ\xc3", "ABCDEFGHIJ\xc3"},         // no UTF-8: a plain cut
        {"ABCDEFGH\xe2\x82\xac\xe2\x82\xac", "ABCDEFGH\xe2\x82\xac"},
        {"A\tB\x1b"
         "C",
         "A_B_C      "},
    };
    for (const auto& [text, label] : cases) EXPECT_EQ(clean_label(text), label) << text;
}

TEST(LabelCut, CodePage437IsTurnedIntoUtf8AsTheSystemConvertsIt) {
    iconv_t convert = iconv_open("UTF-8", "CP437");
    if (convert == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the C library cannot convert CP437";
    // The counter is an int because an unsigned char would wrap from FFh to 0 and never end the
    // loop.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[8];
        // iconv moves both pointers as it converts, so afterwards "to" marks the end of the output
        // and out..to is the converted text.
        char* from = in;
        char* to = out;
        std::size_t left = 1, room = sizeof out;
        ASSERT_NE(iconv(convert, &from, &left, &to, &room), static_cast<std::size_t>(-1)) << byte;
        // A lone high byte is no UTF-8, so it is taken as code page 437.
        EXPECT_EQ(label_text_from_cp437(std::string(in, 1)), std::string(out, to)) << byte;
    }
    iconv_close(convert);
    // 90h cannot begin a UTF-8 character, so the text is converted as a whole.
    EXPECT_EQ(label_text_from_cp437("\x90T\x90 2024"), "\xc3\x89T\xc3\x89 2024");
    EXPECT_EQ(label_text_from_cp437("\x01\x7f"
                                    "A"),
              "\x01\x7f"
              "A");                                                    // ASCII as it stands
    EXPECT_EQ(label_text_from_cp437("\xc3\x84rger"), "\xc3\x84rger");  // UTF-8 as it stands
}

TEST(LabelStore, WhereItIs) {
    // Only an absolute state folder is used; null, empty and relative ones fall back to the home
    // folder. A trailing slash on either adds no second one.
    EXPECT_EQ(label_store_path("/state", "/home/me"), "/state/quarv/labels");
    EXPECT_EQ(label_store_path("/state/", "/home/me"), "/state/quarv/labels");
    EXPECT_EQ(label_store_path(nullptr, "/home/me"), "/home/me/.local/state/quarv/labels");
    EXPECT_EQ(label_store_path("", "/home/me/"), "/home/me/.local/state/quarv/labels");
    EXPECT_EQ(label_store_path("relative/state", "/home/me"), "/home/me/.local/state/quarv/labels");
}

TEST(LabelStore, LinesFoundReplacedAddedAndDropped) {
    // Each line is a key, one space and the 11-byte label with its padding. The last has no
    // newline on purpose: it must still be found, and gets one when the store is rewritten.
    const std::string text = "1111-2222 WORK       \nabcd PHOTOS     \nlast OLD        ";
    std::string label;
    ASSERT_TRUE(stored_label(text, "abcd", label));
    EXPECT_EQ(label, "PHOTOS     ");
    ASSERT_TRUE(stored_label(text, "last", label));
    EXPECT_EQ(label, "OLD        ");
    // The whole key has to match; "abc" is only the start of "abcd".
    EXPECT_FALSE(stored_label(text, "abc", label));
    EXPECT_FALSE(stored_label("", "abcd", label));

    const std::string again = "NEW LABEL  ";
    EXPECT_EQ(store_with_label(text, "abcd", &again), "1111-2222 WORK       \nabcd NEW LABEL  \nlast OLD        \n");
    EXPECT_EQ(store_with_label(text, "ffff", &again),
              "1111-2222 WORK       \nabcd PHOTOS     \nlast OLD        \nffff NEW LABEL  \n");
    // A null label removes the line, while an unknown key with a label is appended at the end.
    EXPECT_EQ(store_with_label(text, "1111-2222", nullptr), "abcd PHOTOS     \nlast OLD        \n");
    EXPECT_EQ(store_with_label("", "ffff", &again), "ffff NEW LABEL  \n");
    // A line given twice by hand: the first is found and replaced, the
    // other goes.
    EXPECT_EQ(store_with_label("a X\nb Y\na Z\n", "a", &again), "a NEW LABEL  \nb Y\n");
}

TEST(LabelStore, WrittenThroughItsOwnFileIntoNewFolders) {
    TempDir tmp;
    const std::string path = tmp / "state/quarv/labels";
    std::string text;
    EXPECT_EQ(read_label_store(path, text), StoreState::missing);
    ASSERT_TRUE(write_label_store(path, "u1 FIRST      \n"));
    struct stat st;
    ASSERT_EQ(::stat((tmp / "state/quarv").c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: the new folder is open to its
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(read_label_store(path, text), StoreState::ok);
    EXPECT_EQ(text, "u1 FIRST      \n");

    // Replaced by a rename: a link planted at the name is replaced, never
    // written through.
    write_file(tmp / "elsewhere", "untouched");
    ::unlink(path.c_str());
    ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), path.c_str()), 0);
    ASSERT_TRUE(write_label_store(path, "u2 SECOND     \n"));
    EXPECT_EQ(read_file(tmp / "elsewhere"), "untouched");
    // lstat looks at the name itself; stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(path), "u2 SECOND     \n");
    // Nothing but the store is left in its folder.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(tmp / "state/quarv")) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"labels"});

    // A folder that cannot be made refuses the write.
    write_file(tmp / "file", "");
    // A regular file stands where a parent folder is needed, so this fails even for root, which
    // permissions would not stop.
    EXPECT_FALSE(write_label_store(tmp / "file/quarv/labels", "x"));
}

TEST(LabelStore, OneThatCannotBeReadIsSaidSo) {
    TempDir tmp;
    std::string text;
    make_dir(tmp / "labels");  // a folder where the file should be
    // Something is there but gives no text, which must not be taken for "missing", the state of a
    // store not yet written.
    EXPECT_EQ(read_label_store(tmp / "labels", text), StoreState::unreadable);
    write_file(tmp / "private", "u1 SECRET     \n");
    ::chmod((tmp / "private").c_str(), 0600);
    // Root can read a file of mode 0600, so the check runs without privileges. The lambda returns
    // 0 only if the read is refused and no text was handed out.
    EXPECT_EQ(as_unprivileged([&] {
                  std::string seen;
                  return read_label_store(tmp / "private", seen) == StoreState::unreadable && seen.empty() ? 0 : 1;
              }),
              0);
}

}  // namespace
