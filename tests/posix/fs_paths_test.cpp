// Drives and DOS paths: the start-up drive, per-drive current directories,
// how path components are found, and which directories can be entered.
#include <dirent.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "deep_tree.hpp"
#include "posix/fs_support.hpp"

using namespace fs_test;

namespace {

// The text of the file a DOS path names, or a mark for why there is none.
std::string text_at(Dos& d, const std::string& path) {
    // Missing, link and busy are asked about before the plain failure, since that last test would
    // otherwise take them in and the cases could not tell them apart.
    std::unique_ptr<TextReader> reader;
    Status opened = d.open_read(path, reader);
    if (opened.missing()) return "<missing>";
    if (opened.link()) return "<link>";
    if (opened.busy()) return "<busy>";
    if (!opened) return "<unreadable>";
    std::string line;
    // Only the first line is compared, so the test files hold one short line each, different
    // wherever two files could be mistaken for each other.
    reader->read_line(line);
    return line;
}

// Changes the working directory for one test and goes back after.
class WorkingDirectory {
public:
    // The old directory is read before the change, for the destructor to go back to. A failed
    // chdir is reported but does not stop the test.
    explicit WorkingDirectory(const std::string& path) {
        char buf[4096];
        if (::getcwd(buf, sizeof buf) != nullptr) old_ = buf;
        EXPECT_EQ(::chdir(path.c_str()), 0) << path;
    }
    ~WorkingDirectory() { EXPECT_EQ(::chdir(old_.c_str()), 0); }

private:
    std::string old_;
};

// Sets a variable for one scope, or removes it when value is null, and puts the former state back
// at the end. Objects for the same name must be nested, so that the inner one is undone first.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        // Unset and empty are different states: had_ keeps them apart, so the destructor removes a
        // variable that was not there instead of leaving it empty.
        had_ = old != nullptr;
        // The text is copied before setenv or unsetenv runs, because the pointer from getenv may
        // not outlive a change to the variable.
        if (had_) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvironmentVariable() {
        if (had_) {
            ::setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

TEST(FsPaths, ComponentsAreFoundExactlyThenByDosNameThenIgnoringCase) {
    TempDir tree;
    // Two host names that differ only in case compete for one DOS name. The cases below expect
    // "ABC" to keep ABC and "abc" to become ABC~1; likewise "my docs" is MYDOCS~2, after "My
    // Docs".
    write_file(tree / "ABC", "upper");
    write_file(tree / "abc", "lower");
    write_file(tree / "My Docs", "first");
    write_file(tree / "my docs", "second");
    make_dir(tree / "Letters");
    write_file(tree / "Letters/Dear Sir.txt", "dear");
    auto d = dos_on({{'C', tree.path()}});
    // Drives are numbered from A as 0, so C is 2.
    d->select_drive(2);
    // "abc" is a host name and gives "lower", although the DOS name ABC belongs to the other file.
    // "Abc" is no host name, so it is matched as the DOS name ABC and gives "upper". "mY dOCS" is
    // neither, so the first entry equal but for case is taken. "abc\abc" is missing because a
    // plain file cannot hold a further component.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ABC", "upper"},
        {"abc", "lower"},  // exact host names first
        {"Abc", "upper"},
        {"ABC~1", "lower"},  // then DOS names
        {"abc~1", "lower"},
        {"MYDOCS~2", "second"},
        {"my docs", "second"},
        {"MY DOCS", "first"},  // then the first ignoring case
        {"mY dOCS", "first"},
        {"letters\\DEARSI~1.TXT", "dear"},
        {"LETTERS\\dear sir.TXT", "dear"},
        {"abcd", "<missing>"},
        {"nothere\\abc", "<missing>"},
        {"abc\\abc", "<missing>"},
    };
    for (const auto& [path, text] : cases) EXPECT_EQ(text_at(*d, path), text) << path;
}

TEST(FsPaths, SeparatorsDotsAndTheDriveRoot) {
    TempDir tree;
    make_dir(tree / "Docs");
    make_dir(tree / "Docs/Sub");
    write_file(tree / "top.txt", "top");
    write_file(tree / "Docs/Sub/leaf.txt", "leaf");
    auto d = dos_on({{'C', tree.path()}});
    d->select_drive(2);
    // Seven spellings of one directory: either slash, doubled and trailing separators, "."
    // components, a drive letter without a root, and ".." both in the middle and above the root.
    for (const char* path : {"\\docs\\sub", "C:/Docs/SUB", "docs//sub\\", "\\\\DOCS\\.\\SUB\\.", "c:docs\\sub",
                             "\\docs\\sub\\..\\..\\docs\\sub", "..\\..\\docs\\sub"}) {
        // Each spelling starts from the root. Without this the relative ones, such as
        // "c:docs\sub", would be looked up below the directory the previous round entered.
        ASSERT_TRUE(d->change_directory("\\"));
        EXPECT_TRUE(d->change_directory(path)) << path;
        EXPECT_EQ(d->current_directory(), "C:\\DOCS\\SUB") << path;
    }
    // No path leaves its drive: ".." stops at the root.
    EXPECT_TRUE(d->change_directory("..\\..\\..\\.."));
    EXPECT_EQ(d->current_directory(), "C:\\");
    ASSERT_TRUE(d->change_directory("docs\\sub"));
    // The current directory is two levels down, so the first two ".." reach the root and the other
    // two stay there; top.txt is then found in the root.
    EXPECT_EQ(text_at(*d, "..\\..\\..\\..\\top.txt"), "top");
    EXPECT_EQ(text_at(*d, "\\..\\top.txt"), "top");
    EXPECT_EQ(text_at(*d, "leaf.txt"), "leaf");
    EXPECT_EQ(text_at(*d, ".\\LEAF.TXT"), "leaf");
    // An empty path succeeds and changes nothing.
    EXPECT_TRUE(d->change_directory(""));
    EXPECT_EQ(d->current_directory(), "C:\\DOCS\\SUB");
}

TEST(FsPaths, CurrentDirectoryIsShownInDosNames) {
    TempDir tree;
    make_dir(tree / "docs");
    make_dir(tree / "docs/My Holiday Photos");
    make_dir(tree / "docs/My Holiday Photos/.thumbs");
    auto d = dos_on({{'C', tree.path()}});
    d->select_drive(2);
    // The directory is entered by its long name in another case, but shown by its DOS name: the
    // spaces go, the first six characters are put in capitals, and "~1" is added, which makes
    // MYHOLI~1.
    ASSERT_TRUE(d->change_directory("docs\\my holiday photos"));
    EXPECT_EQ(d->current_directory(), "C:\\DOCS\\MYHOLI~1");
    // The leading dot of ".thumbs" is dropped and the name is still marked as altered, hence
    // THUMBS~1.
    ASSERT_TRUE(d->change_directory("THUMBS~1"));
    EXPECT_EQ(d->current_directory(), "C:\\DOCS\\MYHOLI~1\\THUMBS~1");
    // The text goes back to the same place.
    ASSERT_TRUE(d->change_directory("\\"));
    ASSERT_TRUE(d->change_directory("C:\\DOCS\\MYHOLI~1\\THUMBS~1"));
    EXPECT_EQ(d->current_directory(), "C:\\DOCS\\MYHOLI~1\\THUMBS~1");
}

TEST(FsPaths, EachDriveKeepsItsOwnCurrentDirectory) {
    TempDir c_tree;
    TempDir d_tree;
    make_dir(c_tree / "work");
    // Three files share the name "file" and differ in text, so the text read back tells which
    // drive and directory were searched.
    write_file(c_tree / "work/file", "on c");
    make_dir(d_tree / "data");
    write_file(d_tree / "data/file", "on d");
    write_file(d_tree / "file", "d root");
    auto d = dos_on({{'C', c_tree.path()}, {'D', d_tree.path()}});
    d->select_drive(2);
    ASSERT_TRUE(d->change_directory("work"));
    // Changing another drive's directory leaves the current drive alone.
    ASSERT_TRUE(d->change_directory("D:data"));
    EXPECT_EQ(d->current_drive(), 2);
    EXPECT_EQ(d->current_directory(), "C:\\WORK");
    EXPECT_EQ(text_at(*d, "file"), "on c");
    // Without a backslash after the colon, the path starts at D's own current directory, D:\DATA.
    // With one, as in the next line, it starts at D's root.
    EXPECT_EQ(text_at(*d, "D:file"), "on d");
    EXPECT_EQ(text_at(*d, "D:\\file"), "d root");
    d->select_drive(3);
    EXPECT_EQ(d->current_directory(), "D:\\DATA");
    EXPECT_EQ(text_at(*d, "file"), "on d");
    // The same holds the other way round: with D selected, C still remembers WORK.
    EXPECT_EQ(text_at(*d, "C:file"), "on c");
    // Every other drive starts at its root; an unmapped one fails.
    EXPECT_FALSE(d->change_directory("E:\\"));
    // An unmapped drive reads as a missing file, and creating a file on it gives no writer.
    EXPECT_EQ(text_at(*d, "E:\\file"), "<missing>");
    EXPECT_EQ(created(*d, "E:\\new"), nullptr);
}

TEST(FsPaths, ChangeDirectoryOnlyIntoDirectoriesThatCanBeEntered) {
    TempDir tree;
    make_dir(tree / "open");
    make_dir(tree / "locked", 0700);
    write_file(tree / "afile", "");
    // The target is relative, so it is resolved from the folder that holds the link and names the
    // "open" beside it.
    ASSERT_EQ(::symlink("open", (tree / "link").c_str()), 0);
    auto d = dos_on({{'C', tree.path()}});
    d->select_drive(2);
    ASSERT_TRUE(d->change_directory("open"));
    // A plain file, a missing name, a missing name below a good directory, and a file used as a
    // directory. A failed change must leave the current directory where it was, even when the
    // first components were found.
    for (const char* path : {"\\afile", "\\missing", "\\open\\missing", "\\afile\\x"}) {
        EXPECT_FALSE(d->change_directory(path)) << path;
        EXPECT_EQ(d->current_directory(), "C:\\OPEN") << path;
    }
    EXPECT_TRUE(d->change_directory("\\link"));  // a link a user names is followed
    EXPECT_TRUE(d->change_directory("\\locked"));
    // The child below inherits this state through fork, so its relative names start at the root.
    ASSERT_TRUE(d->change_directory("\\"));
    // The check runs in a forked process, so its directory changes do not reach this one. Each
    // failing step returns its own number, which the exit status brings back: 1 for entering the
    // locked folder, 2 for losing the place after the refusal, 3 for failing to enter the open
    // one.
    int status = as_unprivileged([&] {
        if (d->change_directory("locked")) return 1;
        if (d->current_directory() != "C:\\") return 2;
        if (!d->change_directory("open")) return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// Walks that list a directory and then step into its subdirectories, as
// the disk's walk does, while the tree is changed under them.
TEST(FsPaths, AListedDirectoryIsEnteredOnlyAsTheDirectoryItWas) {
    // When the folder is swapped for a link to a folder outside the
    // drive: before the walk steps into a sibling (so the parent is read
    // again on that step), while it is in the sibling, or just before the
    // step itself.
    enum class Moment { before_sibling, in_sibling, before_step };
    // Each moment gets fresh trees and a fresh Dos, so nothing remembered in one round can help
    // the next.
    for (Moment moment : {Moment::before_sibling, Moment::in_sibling, Moment::before_step}) {
        SCOPED_TRACE(static_cast<int>(moment));
        TempDir outside;
        write_file(outside / "secret.txt", "root's own");
        TempDir tree;
        make_dir(tree / "a");
        write_file(tree / "a/a.txt", "a");
        make_dir(tree / "b");
        write_file(tree / "b/b.txt", "b");
        ASSERT_EQ(::symlink(outside.path().c_str(), (tree / "b.link").c_str()), 0);
        // RENAME_EXCHANGE swaps the two names in one step. "b" exists throughout, first as the
        // folder and then as the link, so a refusal cannot come from a name that was briefly
        // absent.
        auto exchange = [&] {
            ASSERT_EQ(::renameat2(AT_FDCWD, (tree / "b.link").c_str(), AT_FDCWD, (tree / "b").c_str(), RENAME_EXCHANGE),
                      0);
        };
        auto d = dos_on({{'A', tree.path()}});
        d->select_drive(0);
        ASSERT_TRUE(d->change_directory("\\"));
        // This listing is made before any swap and shows B as a directory. The later step into B
        // relies on what was seen here.
        std::map<std::string, DirEntry> root = listing_by_name(*d);
        ASSERT_EQ(root.count("B"), 1u);
        ASSERT_TRUE(root["B"].attribute & attr_directory);

        if (moment == Moment::before_sibling) exchange();
        // enter_directory is the step of a walk, for a name just listed. Unlike change_directory,
        // which follows a link the user names, it must refuse a link that has taken the folder's
        // place.
        ASSERT_TRUE(d->enter_directory("A"));
        EXPECT_EQ(names(*d), (std::vector<std::string>{".", "..", "A.TXT"}));
        if (moment == Moment::in_sibling) exchange();
        ASSERT_TRUE(d->change_directory(".."));
        if (moment == Moment::before_step) exchange();

        Status entered = d->enter_directory("B");
        EXPECT_FALSE(entered);
        // The refusal is not the one for a mounted filesystem: what stands at "b" now is a link,
        // not a mount point.
        EXPECT_FALSE(entered.other_disk());
        EXPECT_EQ(d->current_directory(), "A:\\");
        // The walk must still be in the drive's root after the refusal. The outside file would
        // show up here if the step had led through the link.
        for (const std::string& name : names(*d)) EXPECT_NE(name, "SECRET.TXT");
    }
}

// A folder of the drive that another filesystem is mounted on: listed, as
// a directory, and never entered; one of the drive's own still is.
TEST(FsPaths, MountPointsInsideTheDriveAreNotEntered) {
    // Locals are destroyed in reverse order: first the Dos, then the unmounting, then the two
    // folders. The mounts are therefore gone before the folders beneath them are removed.
    TempDir outside;
    write_file(outside / "secret.txt", "not this disk's");
    TempDir tree;
    make_dir(tree / "own");
    make_dir(tree / "bound");
    make_dir(tree / "tmpfs");
    // Mounting needs privileges the test may lack, and then it is skipped. A bind mount from the
    // same filesystem has the same device number as the tree, while the tmpfs below has its own,
    // so the two cases need different evidence to be recognised.
    if (::mount(outside.path().c_str(), (tree / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no mounts here";
    struct Unmount {
        std::vector<std::string> points;
        ~Unmount() {
            // MNT_DETACH takes the mount out of the tree even while something still has it open.
            for (const std::string& point : points) ::umount2(point.c_str(), MNT_DETACH);
        }
    } unmount{{tree / "bound"}};
    // "bound" is already on the list, so it is unmounted even if this assertion ends the test. The
    // tmpfs is added only once it is really mounted.
    ASSERT_EQ(::mount("none", (tree / "tmpfs").c_str(), "tmpfs", 0, "size=1m"), 0);
    unmount.points.push_back(tree / "tmpfs");
    write_file(tree / "tmpfs/inside.txt", "");

    auto d = dos_on({{'A', tree.path()}});
    d->select_drive(0);
    std::map<std::string, DirEntry> root = listing_by_name(*d);
    for (const char* name : {"BOUND", "TMPFS"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(root.count(name), 1u);
        EXPECT_TRUE(root[name].attribute & attr_directory);
        Status entered = d->enter_directory(name);
        // other_disk tells a mount point from an ordinary refusal, and the current directory stays
        // at the root.
        EXPECT_TRUE(entered.other_disk());
        EXPECT_EQ(d->current_directory(), "A:\\");
    }
    EXPECT_TRUE(d->enter_directory("OWN"));
    EXPECT_EQ(d->current_directory(), "A:\\OWN");
}

TEST(FsPaths, DriveReadyWhenMappedToADirectoryThatCanBeListed) {
    TempDir tree;
    make_dir(tree / "disk");
    make_dir(tree / "locked", 0700);
    write_file(tree / "afile", "");
    auto d = dos_on({{'A', tree / "disk"},
                     {'B', tree / "missing"},
                     {'C', tree.path()},
                     {'D', tree / "afile"},
                     {'E', tree / "locked"}});
    EXPECT_TRUE(d->drive_ready(0));
    EXPECT_FALSE(d->drive_ready(1));
    EXPECT_TRUE(d->drive_ready(2));
    EXPECT_FALSE(d->drive_ready(3));
    // The mode 0700 lets the user who made the folder list it; the check in a child process
    // further down looks at the same drive with fewer rights.
    EXPECT_TRUE(d->drive_ready(4));
    EXPECT_FALSE(d->drive_ready(5));  // unmapped
    // Numbers outside 0 to 25 are answered with false, so a caller may ask about them.
    EXPECT_FALSE(d->drive_ready(-1));
    EXPECT_FALSE(d->drive_ready(26));
    EXPECT_EQ(as_unprivileged([&] { return d->drive_ready(4) ? 1 : 0; }), 0);
    // The folder is looked up afresh: it may come and go.
    ASSERT_EQ(::rmdir((tree / "disk").c_str()), 0);
    // The same Dos object gives a new answer after the folder is removed, and again after it is
    // made anew, so readiness must not be remembered.
    EXPECT_FALSE(d->drive_ready(0));
    make_dir(tree / "disk");
    EXPECT_TRUE(d->drive_ready(0));
}

TEST(FsPaths, StartUpDriveIsTheDeepestMappingHoldingTheWorkingDirectory) {
    TempDir tree;
    make_dir(tree / "a");
    make_dir(tree / "a/b");
    make_dir(tree / "a/b/My Holiday Photos");
    // Both links point back into the tree, so a mapping through them names a directory that is
    // also reachable directly. Mappings have to be compared by where they lead, not by their text.
    ASSERT_EQ(::symlink(tree.path().c_str(), (tree / "to-top").c_str()), 0);
    ASSERT_EQ(::symlink((tree / "a").c_str(), (tree / "to-a").c_str()), 0);
    // Declared after the tree, so the process leaves this directory before the tree is removed.
    WorkingDirectory here(tree / "a/b/My Holiday Photos");
    struct Case {
        const char* what;
        std::map<char, std::string> drives;
        int drive;
        std::string directory;
    };
    // With C on the top and D on "a", D is deeper and the rest, "b/My Holiday Photos", becomes
    // \B\MYHOLI~1. E and F both lead to "a", so the lower letter wins. G leads to the top through
    // a link and loses to C. "to-a/b/My" is only the beginning of a component's name and does not
    // hold the directory; with no holder, the start is C at its root.
    const std::vector<Case> cases = {
        {"deepest wins", {{'C', tree.path()}, {'D', tree / "a"}, {'E', tree / "a/b/My Holiday Photos"}}, 4, "E:\\"},
        {"deepest of two", {{'C', tree.path()}, {'D', tree / "a"}}, 3, "D:\\B\\MYHOLI~1"},
        {"lowest letter of equals",
         {{'C', tree.path()}, {'F', tree / "a"}, {'E', tree / "to-a"}},
         4,
         "E:\\B\\MYHOLI~1"},
        {"links resolved", {{'C', tree / "a/b"}, {'G', tree / "to-top"}}, 2, "C:\\MYHOLI~1"},
        {"links resolved, top", {{'C', tree / "a/b/My Holiday Photos/"}, {'G', tree / "to-top"}}, 2, "C:\\"},
        {"none holds it", {{'C', tree / "a/b/My Holiday Photos/x"}, {'D', tree / "to-a/b/My"}}, 2, "C:\\"},
        // "/" holds everything: the path below it is the whole path.
        {"a root of its own", {{'C', tree / "a/b/My Holiday Photos/x"}, {'H', "/"}}, 7, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The start-up drive is chosen when the Dos is made, so each case needs a new one.
        auto d = dos_on(c.drives);
        EXPECT_EQ(d->current_drive(), c.drive);
        std::string shown = d->current_directory();
        // The star stands for a path that depends on the temporary folder's name, so only its two
        // ends are checked. The tail "\A\B\MYHOLI~1" has 2 + 2 + 9 = 13 characters.
        if (c.directory == "*") {
            EXPECT_EQ(shown.rfind("H:\\TMP\\", 0), 0u) << shown;
            EXPECT_EQ(shown.substr(shown.size() - 13), "\\A\\B\\MYHOLI~1") << shown;
        } else {
            EXPECT_EQ(shown, c.directory);
        }
        // Other drives are at their roots.
        for (const auto& [letter, path] : c.drives) {
            // Only the start-up drive may begin below its root, and its directory was checked
            // above.
            if (letter - 'A' == c.drive) continue;
            d->select_drive(letter - 'A');
            EXPECT_EQ(d->current_directory(), std::string(1, letter) + ":\\");
        }
    }
}

TEST(FsPaths, DriveCIsTheHomeDirectoryUnlessMapped) {
    TempDir tree;
    write_file(tree / "home-file", "home");
    {
        // Set before dos_on, and kept for the whole block, so that both Dos objects see it.
        EnvironmentVariable home("HOME", tree.path().c_str());
        auto d = dos_on({});
        EXPECT_EQ(text_at(*d, "C:\\HOME-FILE"), "home");
        TempDir other;
        auto mapped = dos_on({{'C', other.path()}});
        // The mapping replaces the home directory rather than adding to it: home-file is not found
        // on the mapped C.
        EXPECT_EQ(text_at(*mapped, "C:\\HOME-FILE"), "<missing>");
    }
    {
        // Without HOME, the password database says where home is.
        EnvironmentVariable home("HOME", "");
        struct passwd* pw = ::getpwuid(::getuid());
        ASSERT_NE(pw, nullptr);
        auto d = dos_on({});
        struct stat st;
        // The account's home directory need not exist on the machine, so readiness is compared
        // with stat instead of being expected outright.
        EXPECT_EQ(d->drive_ready(2), ::stat(pw->pw_dir, &st) == 0);
        EnvironmentVariable unset("HOME", nullptr);
        auto d2 = dos_on({});
        EXPECT_EQ(d2->drive_ready(2), ::stat(pw->pw_dir, &st) == 0);
    }
}

TEST(FsPaths, FilesMatchingNoEntryAreCreatedAsGiven) {
    TempDir tree;
    make_dir(tree / "disks");
    write_file(tree / "disks/old.cat", "old");
    auto d = dos_on({{'C', tree.path()}});
    d->select_drive(2);
    // The first name is absolute and mixes cases, the second is relative with a forward slash and
    // a space. Neither matches an entry, so the host file keeps the spelling given and is not
    // turned into a DOS name.
    for (const char* path : {"C:\\DISKS\\ALL.cat", "disks/New Name.Cat"}) {
        auto w = created(*d, path);
        ASSERT_NE(w, nullptr) << path;
        w->write("x\n");
        ASSERT_TRUE(w->close());
    }
    // The writer turns the newline into a carriage return and a newline.
    EXPECT_EQ(read_file(tree / "disks/ALL.cat"), "x\r\n");
    EXPECT_EQ(read_file(tree / "disks/New Name.Cat"), "x\r\n");
    // An existing match is found, and never written over.
    EXPECT_EQ(created(*d, "\\disks\\OLD.CAT"), nullptr);
    EXPECT_EQ(read_file(tree / "disks/old.cat"), "old");
    // No second file under the capital spelling may appear beside the one that was matched.
    EXPECT_FALSE(file_exists(tree / "disks/OLD.CAT"));
    // Only the last component may be new: a missing folder is not made on the way.
    EXPECT_EQ(created(*d, "\\nodir\\ALL.CAT"), nullptr);
}

}  // namespace

namespace {

// The count includes ".", ".." and the descriptor that reads the folder itself. These are the same
// at each call, so only the difference between two counts means anything.
int open_descriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) ++count;
        ::closedir(dir);
    }
    return count;
}

}  // namespace

TEST(FsPaths, PathsDeeperThanTheHostLimitAreFollowed) {
    TempDir tree;
    // With its separator each level takes 101 bytes, so 300 levels make 30300, far over the 4096
    // bytes Linux takes in one path. A full host path to the bottom cannot be handed to a system
    // call.
    const std::string name(100, 'n');  // listed as NNNNNN~1
    const int levels = 300;            // some 30 KB of host path
    ASSERT_TRUE(deep_tree::make_chain(tree.path(), name, levels, "f.txt"));
    // Removes the chain with the helper made for deep trees. Declared after the tree, it runs
    // before the TempDir is destroyed, also when an assertion ends the test early.
    struct Removal {
        const TempDir& tree;
        std::string name;
        ~Removal() { deep_tree::remove_tree(tree.path(), name); }
    } removal{tree, name};
    auto d = dos_on({{'C', tree.path()}});
    d->select_drive(2);
    // Taken before the first change of directory, as the base for the bounds below.
    const int before = open_descriptors();

    std::string dos_path;
    for (int level = 1; level <= levels; ++level) {
        ASSERT_TRUE(d->change_directory("NNNNNN~1")) << level;
        dos_path += "\\NNNNNN~1";
    }
    EXPECT_EQ(d->current_directory(), "C:" + dos_path);
    std::map<std::string, DirEntry> bottom = listing_by_name(*d);
    ASSERT_EQ(bottom.count("F.TXT"), 1u);
    EXPECT_EQ(bottom["F.TXT"].size, 4u);
    // However deep the directory, only a few of those above it are held.
    EXPECT_LE(open_descriptors() - before, 40);

    // Back up one level at a time, then down again in one change.
    for (int level = 1; level <= levels; ++level) ASSERT_TRUE(d->change_directory("..")) << level;
    EXPECT_EQ(d->current_directory(), "C:\\");
    // One call with 300 components of nine characters each, 2700 in all, must keep to the same
    // bound on descriptors as the single steps.
    ASSERT_TRUE(d->change_directory(dos_path));
    EXPECT_EQ(d->current_directory(), "C:" + dos_path);
    EXPECT_LE(open_descriptors() - before, 40);

    // Let go of, the directory is found afresh from its names.
    d->release_directories();
    // Releasing gives back each descriptor taken since the base count, yet the Dos keeps its
    // place: the listing in the next line works without a new change_directory.
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(names(*d), (std::vector<std::string>{".", "..", "F.TXT"}));
    EXPECT_TRUE(d->change_directory("..\\..\\NNNNNN~1"));
    // From level 300, two steps up and one down end at level 299, which is the full text less one
    // "\NNNNNN~1" of nine characters.
    EXPECT_EQ(d->current_directory(), "C:" + dos_path.substr(0, dos_path.size() - 9));
    d->release_directories();
    EXPECT_EQ(open_descriptors(), before);
}
