// Real filesystems as removable media: small ext2 images, mounted on loop
// devices by the test in a mount namespace of its own (so nothing is left
// mounted and no other test sees them), catalogued by the whole program.
// Skipped, with the reason, where the machine refuses to mount.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>

#include "e2e/harness.hpp"

namespace {

// Its presence in the output means that no label was found for the disk and the user was asked for
// one; its absence means that a label was read without asking.
const std::string no_label_prompt = "\n\nNo current label on disk";

// Gives the first of the usual places that holds an executable mkfs.ext2, or an empty string.
// SetUp skips the test on the empty string, so image() can put the result into its command without
// a check.
std::string mkfs_program() {
    for (const char* path : {"/usr/sbin/mkfs.ext2", "/sbin/mkfs.ext2", "/usr/bin/mkfs.ext2"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

// A test builds an image with image(), mounts it with MOUNT_OR_SKIP and runs the program on the
// mount point with run(). The members stand in this order because home and state are made from
// tmp. TearDown detaches the mounts before the members, and tmp with them, are destroyed.
class Media : public ::testing::Test {
protected:
    TempDir tmp;
    std::string home = tmp / "home";
    std::string state = tmp / "state";
    // Mount points in the order they were mounted. A test that unmounts one itself must take it
    // off this list too.
    std::vector<std::string> mounted;

    void SetUp() override {
        // A skip here returns from SetUp and the test body does not run. TearDown still does, and
        // finds nothing in mounted.
        if (geteuid() != 0) GTEST_SKIP() << "mounting images needs root";
        if (mkfs_program().empty()) GTEST_SKIP() << "mkfs.ext2 is not installed (e2fsprogs)";
        // From here on this process has its own copy of the mount table. The mount commands and
        // the program runs it starts inherit that copy, which is how they see the images.
        if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
        // A new namespace keeps the sharing of the mounts it was copied from, so under a shared
        // root a mount made here would still appear on the machine. Making the whole tree private
        // must therefore come before the first mount_at.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "mounts cannot be made private: " << std::strerror(errno);
        make_dirs(home);
    }

    void TearDown() override {
        // The last mount goes first, since a later one can depend on an earlier one, as the bound
        // folder does on the stick it comes from. MNT_DETACH takes a mount out of the tree even
        // while something still holds it open.
        for (auto it = mounted.rbegin(); it != mounted.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    }

    // A 1 MiB ext2 image holding files (path -> bytes); an empty label gives
    // none, an empty uuid a random one.
    std::string image(const std::string& name, const std::string& label,
                      const std::map<std::string, std::string>& files, const std::string& uuid = "") {
        // The files are laid out in an ordinary folder and mkfs copies that folder into the image
        // through -d. The image is thus filled without being mounted, which also gives media
        // mounted read-only their contents.
        std::string content = tmp / (name + ".files");
        make_dirs(content);
        for (const auto& [path, bytes] : files) write_file(content + "/" + path, bytes);
        std::string file = tmp / (name + ".img");
        // 1024 blocks of 1024 bytes make the 1 MiB. mkfs adds a lost+found folder of its own,
        // which is why that name turns up in the expected root entries and in the names file.
        std::string command = mkfs_program() + " -q -F -b 1024 -d " + shell_quoted(content);
        if (!label.empty()) command += " -L " + shell_quoted(label);
        if (!uuid.empty()) command += " -U " + uuid;
        command += " " + shell_quoted(file) + " 1024";
        std::string output;
        // ASSERT cannot be used in a function that returns a value, so a failed mkfs is recorded
        // here and the path is returned all the same.
        EXPECT_EQ(shell(command, output), 0) << output;
        return file;
    }

    // Mounts an image (or, with "bind", a folder); false with the reason
    // when the machine refuses, for the test to be skipped.
    bool mount_at(const std::string& what, const std::string& point, const std::string& how, std::string& why) {
        make_dirs(point);
        std::string output;
        // how goes into the command unquoted, so that it can carry more arguments after the
        // options: "ro,size=1m -t tmpfs" also sets the filesystem type. The source and the mount
        // point are quoted, as a mount point may hold a tab.
        if (shell("mount -o " + how + " " + shell_quoted(what) + " " + shell_quoted(point), output) != 0) {
            why = "cannot mount " + what + " (" + how + "): " + output;
            return false;
        }
        // Noted only after the mount succeeded, so TearDown has no folder to detach that was
        // merely created.
        mounted.push_back(point);
        return true;
    }

    // All runs through here share the fixture's home and state, so a second run in the same test
    // meets the catalogue and the label store the first one left.
    RunResult run(const std::vector<std::string>& args, const std::string& keys) {
        RunOptions options;
        options.home = home;
        options.state_home = state;
        options.args = args;
        return run_quarv(options, keys);
    }

    // A directory iterator gives the names in no set order; sorted, they can be compared with a
    // fixed list. Hidden files are included, so a .quarv-label written to the disk would show.
    std::vector<std::string> root_entries(const std::string& point) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(point)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and from a helper it
// would leave the test running on an unmounted folder. The do-while makes it one statement, so it
// can be the whole body of a for or an if without braces.
#define MOUNT_OR_SKIP(what, point, how)                              \
    do {                                                             \
        std::string why_;                                            \
        if (!mount_at(what, point, how, why_)) GTEST_SKIP() << why_; \
    } while (0)

// The 16 characters of "Summer Trip 2024" are cut to the 11 of a catalogue label and upper-cased,
// which gives "SUMMER TRIP".
TEST_F(Media, OwnLabelReadWithoutDialogueAndNothingWritten) {
    std::string stick = tmp / "mnt/stick";
    MOUNT_OR_SKIP(image("own", "Summer Trip 2024", {{"a.txt", "hello\n"}, {"sub/b.txt", "b"}}), stick, "loop");
    RunResult r = run({"--drive", "A=" + stick}, " \x1b");
    EXPECT_NE(r.out.find("Reading Volume Label...done\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(no_label_prompt), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nDone with SUMMER TRIP\n"), std::string::npos) << r.out;
    EXPECT_NE(read_file(home + "/quarv.cat").find("a.txt        "), std::string::npos);
    // The root holds just what the image was made with: no label file was added to the stick. The
    // state folder does not exist either, so nothing went to the label store.
    EXPECT_EQ(root_entries(stick), (std::vector<std::string>{"a.txt", "lost+found", "sub"}));
    EXPECT_FALSE(std::filesystem::exists(state));

    // A folder of the filesystem bound elsewhere is no filesystem of its
    // own: it has no label.
    std::string bound = tmp / "bound";
    // The bound folder lies on the same device as the stick, so a label looked up by device alone
    // would wrongly be found here. The run gets one Esc more than the one before, because the
    // label prompt has to be left as well.
    MOUNT_OR_SKIP(stick + "/sub", bound, "bind");
    r = run({"--drive", "A=" + bound}, " \x1b\x1b");
    EXPECT_NE(r.out.find(no_label_prompt), std::string::npos) << r.out;
}

// Both labels are there and differ, so the name shown tells which was taken. FILELABEL has 9
// characters and is padded with two spaces to 11.
TEST_F(Media, LabelFileWinsOverTheFilesystemsLabel) {
    std::string stick = tmp / "mnt/stick";
    MOUNT_OR_SKIP(image("file", "FSLABEL", {{".quarv-label", "FILELABEL\n"}}), stick, "loop");
    RunResult r = run({"--drive", "A=" + stick}, " \x1b");
    EXPECT_NE(r.out.find("\nDone with FILELABEL  \n"), std::string::npos) << r.out;
}

TEST_F(Media, ReadOnlyStickLabelledInTheStoreAndFoundThereNextRun) {
    std::string stick = tmp / "mnt/stick";
    // Fixed rather than random, because the store files a label under the filesystem's UUID and
    // the test has to know the whole line.
    const std::string uuid = "0c7a3b1e-5d2f-4e8a-9b6c-1f2e3d4c5b6a";
    MOUNT_OR_SKIP(image("ro", "", {{".quarv-label", "OLD\n"}, {"x.txt", "x"}}, uuid), stick, "loop,ro");
    // The old label file is found; F gives a new label, which the stick
    // cannot take.
    RunResult r = run({"--drive", "A=" + stick}, "FNEW\r\x1b");
    EXPECT_NE(r.out.find("\n\nCurrent label name is OLD        "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nDone with NEW        \n"), std::string::npos) << r.out;
    // A line of the store is the UUID, a space and the label padded to 11 characters: NEW and
    // eight spaces.
    EXPECT_EQ(read_file(state + "/quarv/labels"), uuid + " NEW        \n");
    struct stat st;
    ASSERT_EQ(stat((state + "/quarv").c_str(), &st), 0);
    // The mask drops the file type bits. The store's folder must be open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The store comes before the label file still on the stick.
    r = run({"--drive", "A=" + stick}, " \x1b");
    // No prompt although the stick still carries OLD: the label came from the store, found by the
    // stick's UUID.
    EXPECT_EQ(r.out.find("Enter label"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nDone with NEW        \n"), std::string::npos) << r.out;
}

TEST_F(Media, AnEndingSignalWhileTheStoreIsWrittenLeavesNoTemporary) {
    std::string output;
    if (shell("strace -V", output) != 0) GTEST_SKIP() << "strace is not installed";
    std::string stick = tmp / "mnt/stick";
    const std::string uuid = "3f1e2d4c-5b6a-4978-8a9b-0c1d2e3f4a5b";
    MOUNT_OR_SKIP(image("ro", "", {{"x.txt", "x"}}, uuid), stick, "loop,ro");
    // A line for some other disk, put there beforehand, so that the test can tell an untouched
    // store from one that was emptied or half written.
    write_file(state + "/quarv/labels", "other-uuid KEEP       \n");
    // The signal below comes at the first fsync of the traced run. Making a new catalogue could
    // bring syncs of its own before the store's, so that is done here, in a run without strace.
    ASSERT_EQ(run({"--drive", "A=" + stick}, "\x1b").status, 0);  // the catalogue made first
    RunOptions options;
    options.home = home;
    options.state_home = state;
    options.args = {"--drive", "A=" + stick};
    options.wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0",       "strace", "-qq", "-o", "/dev/null",
                       "-e",  "inject=fsync:signal=SIGTERM:when=1"};
    RunResult r = run_quarv(options, "FNEW\r\x1b");
    // 128 plus the signal's number, 15 for SIGTERM, is the usual exit status for a program ended
    // by a signal.
    EXPECT_EQ(r.status, 128 + 15) << r.out;
    // A temporary file left beside the store would be a second entry here. The old line, checked
    // next, shows that the new label had not yet replaced anything.
    EXPECT_EQ(root_entries(state + "/quarv"), std::vector<std::string>{"labels"});
    EXPECT_EQ(read_file(state + "/quarv/labels"), "other-uuid KEEP       \n");
}

// The store says STORED and the filesystem FSLABEL; STORED is shown, so the store comes first. The
// new label fits on the writable stick, and the store's line for this UUID must then go: left
// there, it would win over the label file in the next run. The line of the other disk has to stay.
TEST_F(Media, LabelFileWrittenTakesTheStoreLineAway) {
    std::string stick = tmp / "mnt/stick";
    const std::string uuid = "7e2d9c4a-1b3f-4a5e-8d6c-2b1a3c4d5e6f";
    const std::string other = "other-uuid KEEP       \n";
    write_file(state + "/quarv/labels", other + uuid + " STORED     \n");
    MOUNT_OR_SKIP(image("rw", "FSLABEL", {{"y.txt", "y"}}, uuid), stick, "loop");
    RunResult r = run({"--drive", "A=" + stick}, "Ffresh\r\x1b");
    EXPECT_NE(r.out.find("\n\nCurrent label name is STORED     "), std::string::npos) << r.out;
    // The label file keeps the letters as they were typed, padded to 11; the upper case appears
    // when the label is shown.
    EXPECT_EQ(read_file(stick + "/.quarv-label"), "fresh      \n");
    EXPECT_EQ(read_file(state + "/quarv/labels"), other);
    r = run({"--drive", "A=" + stick}, " \x1b");
    EXPECT_NE(r.out.find("\nDone with FRESH      \n"), std::string::npos) << r.out;
}

TEST_F(Media, AnotherImageAtTheSamePlaceIsTheNextDisk) {
    // Unmounted, the loop device is free again and likely given to the
    // next image: its label is read from the device, not remembered.
    std::string stick = tmp / "mnt/stick";
    MOUNT_OR_SKIP(image("first", "FIRST", {}), stick, "loop");
    EXPECT_NE(run({"--drive", "A=" + stick}, " \x1b").out.find("\nDone with FIRST      \n"), std::string::npos);
    // Without MNT_DETACH this is a full unmount that fails if anything still uses the disk, so the
    // first image is really gone before the second takes its place.
    ASSERT_EQ(umount2(stick.c_str(), 0), 0) << std::strerror(errno);
    // The next mount adds the same point again; without this the list would hold it twice for one
    // mount.
    mounted.pop_back();
    MOUNT_OR_SKIP(image("second", "SECOND", {}), stick, "loop");
    RunResult r = run({"--drive", "A=" + stick}, " \x1b");
    EXPECT_NE(r.out.find("\nDone with SECOND     \n"), std::string::npos) << r.out;
}

TEST_F(Media, OneLabelOneDisk) {
    // Cards a camera formatted alike: one label, three filesystems; and a
    // folder of that label, which has no identity.
    const std::string label = "EOS_DIGITAL";
    // The UUIDs are what tells the three cards apart, and they appear word for word in the
    // expected names file.
    const std::string uuid[] = {"1a2b3c4d-0000-4000-8000-000000000001", "1a2b3c4d-0000-4000-8000-000000000002",
                                "1a2b3c4d-0000-4000-8000-000000000003"};
    for (int i = 0; i < 3; ++i)
        MOUNT_OR_SKIP(image("card" + std::to_string(i), label, {{"Photo " + std::to_string(i) + ".jpg", "x"}}, uuid[i]),
                      tmp / ("mnt/card" + std::to_string(i)), "loop");
    const std::string folder = tmp / "folder";
    write_file(folder + "/.quarv-label", label + "\n");
    write_file(folder + "/plain.jpg", "p");

    const std::string belongs =
        "Reading Volume Label...\n\nLabel EOS_DIGITAL belongs to another disk in the catalog"
        "\n\nCurrent label name is EOS_DIGITAL\n\nEnter label, <Esc> to abort, or <cr> for no "
        "change - > ";
    // An identity line is the label, an empty field between two tabs, and the UUID. The label must
    // be passed padded to 11 characters, as in "CARD1      "; EOS_DIGITAL has 11 already.
    auto identity = [&](const std::string& l, int i) { return l + "\t\t" + uuid[i] + "\n"; };
    // The card's name lines, which its identity line sorts before.
    auto photo = [&](const std::string& l, int i) {
        // Names that do not fit the 8.3 form get a line with their short path and their full name:
        // "Photo 0.jpg" becomes PHOTO0~1.JPG, and lost+found becomes LOST_F~1. A name such as
        // plain.jpg fits as it is, so the last step expects no line for it.
        return l + "\t\\LOST_F~1\tlost+found\n" + l + "\t\\PHOTO" + std::to_string(i) + "~1.JPG\tPhoto " +
               std::to_string(i) + ".jpg\n";
    };
    // The steps build on each other and cannot be reordered: each starts from the catalogue the
    // one before left. Card 1 leaves the shared label for CARD1, card 2 takes the place of card 0
    // under it, and the folder then replaces the files of card 2 but leaves its identity line.
    struct Step {
        const char* name;
        std::string drive;
        std::string keys;
        std::string shown;               // in the output
        bool asked;                      // the label was said to belong to another disk
        std::string names;               // the names file afterwards
        std::vector<std::string> files;  // file lines' names and labels ("photo0~1.jpg eos_digital")
    } steps[] = {
        {"first card",
         tmp / "mnt/card0",
         " \x1b",
         "\nDone with EOS_DIGITAL\n",
         false,
         identity(label, 0) + photo(label, 0),
         {"photo0~1.jpg eos_digital"}},
        {"second card, a label typed",
         tmp / "mnt/card1",
         " card1\r\x1b",
         belongs + "card1done\n",
         true,
         identity("CARD1      ", 1) + photo("CARD1      ", 1) + identity(label, 0) + photo(label, 0),
         {"photo0~1.jpg eos_digital", "photo1~1.jpg card1"}},
        {"third card, Enter alone and Y: the first card formatted again",
         tmp / "mnt/card2",
         " \ry\x1b",
         belongs + "\nThe catalog's 1 files of EOS_DIGITAL will be deleted. Same disk, formatted again? (Y/N) done\n",
         true,
         identity("CARD1      ", 1) + photo("CARD1      ", 1) + identity(label, 2) + photo(label, 2),
         {"photo1~1.jpg card1", "photo2~1.jpg eos_digital"}},
        {"a folder without identity merges as before",
         folder,
         " \x1b",
         "Del: photo2~1.jpg",
         false,
         identity("CARD1      ", 1) + photo("CARD1      ", 1) + identity(label, 2),
         {"photo1~1.jpg card1", "plain.jpg eos_digital"}},
    };
    for (const Step& step : steps) {
        RunResult r = run({"--drive", "A=" + step.drive}, step.keys);
        EXPECT_EQ(r.status, 0) << step.name << r.err;
        EXPECT_NE(r.out.find(step.shown), std::string::npos) << step.name << r.out;
        // Compared both ways, so a question asked where none belongs fails the step just as a
        // missing one does.
        EXPECT_EQ(r.out.find("belongs to another disk") != std::string::npos, step.asked) << step.name << r.out;
        EXPECT_EQ(read_file(home + "/quarv.nam"), step.names) << step.name;
        std::vector<std::string> files;
        std::string catalog = read_file(home + "/quarv.cat");
        // Matches the start of a file line: the name, two fields, a number, the label, then the
        // backslash that opens the path. It stops at that backslash, so the line break that the
        // next match needs is left unread. Labels holding a space would not match, and none are
        // used here.
        std::regex file_line(R"(\n(\S+) +\S+ \S+ +\d+ (\S+) +\\)");
        // The iterator points into catalog and file_line, which is why both are named variables
        // that outlive the loop.
        for (std::sregex_iterator it(catalog.begin(), catalog.end(), file_line), end; it != end; ++it)
            files.push_back((*it)[1].str() + " " + (*it)[2].str());
        EXPECT_EQ(files, step.files) << step.name;
    }
    // The typed label, and the label kept by Enter, went to their cards.
    EXPECT_EQ(read_file(tmp / "mnt/card1/.quarv-label"), "card1      \n");
    EXPECT_EQ(read_file(tmp / "mnt/card2/.quarv-label"), label + "\n");
}

TEST_F(Media, EnterOnALookAlikesLabelAsksBeforeItsFilesAreDeleted) {
    // A card catalogued, then another card formatted alike: only Y puts the
    // second in the first one's place.
    const std::string first = tmp / "mnt/first", second = tmp / "mnt/second";
    std::map<std::string, std::string> files;
    for (int i = 0; i < 3; ++i) files["first" + std::to_string(i) + ".txt"] = "1";
    MOUNT_OR_SKIP(image("first", "CARD", files), first, "loop");
    MOUNT_OR_SKIP(image("second", "CARD", {{"second.txt", "2"}}), second, "loop");
    const std::string dialogue =
        "\n\nCurrent label name is CARD       \n\nEnter label, <Esc> to abort, or <cr> for no change - > ";
    // The number counts the catalogued files under the label, here first0.txt to first2.txt; the
    // lost+found folder is not among them.
    const std::string asked =
        "\nThe catalog's 3 files of CARD        will be deleted. Same disk, formatted again? (Y/N) ";
    const std::string aborted = "\x1b[2JAborted that operation, no changes\n\ndone\n";
    // Typed keys are echoed and no line break follows, so the label "other" runs straight into
    // "done" in the expected text. The answers to the Y/N question are not echoed.
    struct Case {
        const char* name;
        std::string keys;
        std::string shown;  // from the label on
        std::string label;  // merged under; empty when skipped
    } cases[] = {
        {"Y: the same disk", " \ry\x1b", dialogue + asked + "done\n", "CARD       "},
        {"N: the label asked for again", " \rnother\r\x1b", dialogue + asked + dialogue + "otherdone\n", "OTHER      "},
        {"Enter: asked again", " \r\r\x1b", dialogue + asked + dialogue + aborted, ""},
        {"Esc: the disk skipped", " \r\x1b", dialogue + asked + aborted, ""},
    };
    for (const Case& c : cases) {
        // Every case starts from nothing, since the Y case deletes the first card's files from the
        // catalogue.
        for (const char* end : {".cat", ".nam", ".bak"}) remove_file(home + "/quarv" + end);
        // A case that settles a label leaves it on the second card. Kept there, "other" would be
        // read as the card's label in the next case, and the clash under test would not arise.
        remove_file(second + "/.quarv-label");
        ASSERT_EQ(run({"--drive", "A=" + first}, " \x1b").status, 0);
        RunResult r = run({"--drive", "A=" + second}, c.keys);
        // Leaving the question with Esc is the user's choice and no error, so the status is 0 in
        // these cases too.
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_NE(
            r.out.find("Reading Volume Label...\n\nLabel CARD        belongs to another disk in the catalog" + c.shown),
            std::string::npos)
            << c.name << r.out;
        const std::string catalog = read_file(home + "/quarv.cat");
        // Only the Y case may delete. Both checks in the loop compare with this flag, so they
        // demand the deletions there and forbid them in the other three cases.
        const bool replaced = c.label == "CARD       ";
        for (int i = 0; i < 3; ++i) {
            const std::string line = "first" + std::to_string(i) + ".txt  ";
            EXPECT_EQ(r.out.find("Del: " + line) != std::string::npos, replaced) << c.name << r.out;
            EXPECT_EQ(catalog.find("\r\n" + line) == std::string::npos, replaced) << c.name << catalog;
        }
        if (c.label.empty()) {
            EXPECT_EQ(r.out.find("Done with"), std::string::npos) << c.name << r.out;
            EXPECT_FALSE(file_exists(second + "/.quarv-label")) << c.name;
        } else {
            EXPECT_NE(r.out.find("\nDone with " + c.label + "\n"), std::string::npos) << c.name << r.out;
            EXPECT_NE(catalog.find("\r\nsecond.txt "), std::string::npos) << c.name << catalog;
        }
    }
}

TEST_F(Media, TwoRunsMergingLookAlikesAtOnceDeleteNeither) {
    // Two cards formatted alike, 50 files each, catalogued by two runs at
    // once into one catalogue. In half the races both runs wait for the
    // catalogue's lock, held by the test, with their labels settled; in
    // the others they simply start together.
    const std::string card[] = {tmp / "mnt/one", tmp / "mnt/two"};
    for (int c = 0; c < 2; ++c) {
        std::map<std::string, std::string> files;
        // The first card holds a100.txt to a149.txt, the second b100.txt to b149.txt: the first
        // letter of a catalogue line tells which card it came from.
        for (int i = 0; i < 50; ++i) files[std::string(1, "ab"[c]) + std::to_string(100 + i) + ".txt"] = "x";
        MOUNT_OR_SKIP(image(c == 0 ? "one" : "two", "CARD", files), card[c], "loop");
    }
    const std::string catalog = home + "/quarv.cat";
    const std::string refused = "\nLabel CARD        belongs to another disk in the catalog, catalog left as it was\n";
    const std::string asked = "\n\nLabel CARD        belongs to another disk in the catalog";
    const int races = 20;
    int refused_at_lock = 0;
    for (int race = 0; race < races; ++race) {
        const bool held = race % 2 == 0;
        for (const char* end : {".cat", ".nam", ".bak"}) remove_file(home + "/quarv" + end);
        // The lock is taken on the catalogue file itself, so the file has to exist before it can
        // be opened below.
        ASSERT_EQ(run({}, "\x1b").status, 0);  // an empty catalogue to lock
        int lock = -1;
        if (held) {
            // O_CLOEXEC matters here: an flock belongs to the open file, and a descriptor
            // inherited by the two runs would keep the lock alive after the test closes its own.
            // Reading access is enough for an exclusive flock.
            lock = ::open(catalog.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(lock, 0);
            ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        }
        std::vector<std::unique_ptr<Session>> runs;
        for (const std::string& point : card) {
            RunOptions o;
            o.home = home;
            o.state_home = state;
            o.args = {"--drive", "A=" + point};
            runs.push_back(std::make_unique<Session>(o, false));
        }
        for (auto& s : runs) s->send(" \x1b");
        if (held) {
            // Once both runs say they are waiting, both have settled on the label CARD without
            // seeing the other's files. Closing the descriptor then releases the lock and lets
            // them go on one after the other.
            for (auto& s : runs) ASSERT_TRUE(s->wait_for("Waiting for c:\\quarv.cat...")) << s->output();
            ::close(lock);
        }
        RunResult r[2];
        for (int c = 0; c < 2; ++c) {
            runs[c]->close_input();
            r[c] = runs[c]->finish();
        }
        const std::string text = read_file(catalog);
        int kept = -1;
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(r[c].out.find("Del:"), std::string::npos) << "race " << race << r[c].out;
            int lines = 0;
            for (std::size_t at = 0; (at = text.find(std::string("\r\n") + "ab"[c], at)) != std::string::npos; ++at)
                ++lines;
            // A merge is all or nothing: part of a card's 50 lines would mean that the two runs
            // had mixed their writes.
            EXPECT_TRUE(lines == 0 || lines == 50) << "race " << race << text;
            if (lines == 50) {
                // Together with the check after the loop, this demands that exactly one card is in
                // the catalogue.
                EXPECT_EQ(kept, -1) << "race " << race << ": both cards under one label\n" << text;
                EXPECT_EQ(r[c].status, 0) << r[c].out;
                EXPECT_NE(r[c].out.find("\nDone with CARD       \n"), std::string::npos) << r[c].out;
                kept = c;
            }
        }
        ASSERT_NE(kept, -1) << "race " << race << text;
        // The other was told at the lock, or saw the label taken as it
        // was settled (the Esc sent skipped it then).
        const RunResult& other = r[1 - kept];
        if (other.out.find(refused) != std::string::npos) {
            ++refused_at_lock;
            EXPECT_EQ(other.status, 1) << other.out;
            EXPECT_EQ(other.out.find("Done with"), std::string::npos) << other.out;
        } else {
            // With the lock held, both labels were settled before either run could merge, so the
            // refusal at the lock is the one outcome allowed. Only a race without the lock may end
            // in the dialogue.
            EXPECT_FALSE(held) << "race " << race << other.out;
            EXPECT_NE(other.out.find(asked + "\n\nCurrent label name is CARD"), std::string::npos) << other.out;
        }
    }
    RecordProperty("races", races);
    RecordProperty("refused_at_lock", refused_at_lock);
    // The 10 races with the lock held must all end in a refusal, so a passing test reports at
    // least 10 of 20. How many of the others do depends on timing.
    std::printf("%d of %d races: the later run refused at the lock\n", refused_at_lock, races);
}

TEST_F(Media, FolderOfMountPointsHoldsNoneOneOrSeveral) {
    make_dirs(tmp / "media");
    // The messages are compared with this path letter for letter, so symbolic links in the
    // temporary folder's path are resolved first.
    const std::string media = std::filesystem::canonical(tmp / "media").string();
    const std::vector<std::string> args = {"--drive=A=" + media + "/*"};

    RunResult r = run(args, " \x1b");
    EXPECT_NE(r.out.find("Logging in drive A, \nDrive A: is not ready, disk skipped\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "quarv: nothing is mounted in " + media + "; --drive A=PATH names a folder\n");

    MOUNT_OR_SKIP(image("one", "ONE", {{"one.txt", "1"}}), media + "/one", "loop");
    r = run(args, " \x1b");
    EXPECT_NE(r.out.find("\nDone with ONE        \n"), std::string::npos) << r.out;

    // Two: the disk is skipped and both are named, their codes escaped.
    MOUNT_OR_SKIP(image("two", "TWO", {}), media + "/Two\tTabs", "loop");
    r = run(args, " \x1b");
    // The folder name holds a real tab, while the output must show a backslash and a t. "Two" is
    // listed before "one" although it was mounted later: in byte order capitals come before small
    // letters.
    EXPECT_NE(r.out.find("Logging in drive A, \nDrive A: holds more than one disk, disk skipped\n  " + media +
                         "/Two\\tTabs\n  " + media + "/one\n\nInsert disk"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Done with"), std::string::npos);
    EXPECT_EQ(r.err, "");    // the list says it
    EXPECT_EQ(r.status, 1);  // a disk skipped is a disk not merged
}

TEST_F(Media, DesktopFolderIsTheDefaultDiskDrive) {
    // Fresh, empty folders over the machine's own, in this namespace only.
    for (const char* folder : {"/run/media", "/media"}) {
        struct stat st;
        // A tmpfs over the folder hides whatever the machine has mounted below it, which would
        // otherwise count as disks. A folder that does not exist is left out rather than created
        // on the machine.
        if (stat(folder, &st) == 0) MOUNT_OR_SKIP("tmpfs", folder, "size=1m -t tmpfs");
    }
    if (!std::filesystem::exists("/media")) GTEST_SKIP() << "this machine has no /media";
    struct passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    // Nothing mounted yet: standard error names the folder it looked in,
    // /run/media/USER where that folder is there.
    const std::string hint = "; --drive B=PATH names a folder\n";
    RunResult r = run({"b:"}, " \x1b");
    EXPECT_NE(r.out.find("\nDrive B: is not ready, disk skipped\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, std::string("quarv: nothing is mounted in /media/") + pw->pw_name + hint);
    // With the user's folder present under /run/media, the message must name that one instead of
    // /media. The folder is removed again afterwards, so that the last run looks in /media, where
    // the image is mounted.
    if (std::filesystem::exists("/run/media")) {
        make_dirs(std::string("/run/media/") + pw->pw_name);
        r = run({"b:"}, " \x1b");
        EXPECT_EQ(r.err, std::string("quarv: nothing is mounted in /run/media/") + pw->pw_name + hint);
        std::filesystem::remove(std::string("/run/media/") + pw->pw_name);
    }
    MOUNT_OR_SKIP(image("desk", "DESKTOP", {{"d.txt", "d"}}), std::string("/media/") + pw->pw_name + "/DESKTOP",
                  "loop");
    r = run({}, " \x1b");
    EXPECT_NE(r.out.find("\nDone with DESKTOP    \n"), std::string::npos) << r.out;
    // C: stays the home folder, where the catalogue goes.
    EXPECT_TRUE(file_exists(home + "/quarv.cat"));
}

// The width of 11 is counted in UTF-8 bytes, not characters: É takes two, so ÉTÉ 2024 is 10 bytes
// and gets one space. Six Ä would be 12 bytes, and cutting at 11 would split the sixth, so five
// remain with a space. "\x9b" stands apart from "31m" because a hex escape would otherwise take
// the digits 3 and 1 into itself.
TEST_F(Media, AFilesystemLabelThatIsNoUtf8IsReadAsCodePage437) {
    // The label as the filesystem holds it, and as shown (upper-cased).
    const std::pair<std::string, std::string> cases[] = {
        {"\x90T\x90 2024", "\xc3\x89T\xc3\x89 2024 "},
        {"\x9b"
         "31m",
         "\xc2\xa2"
         "31M      "},  // 9Bh is a cent sign, no control code
        {"A\x01\x82", "A_\xc3\xa9       "},
        {"\x8e\x8e\x8e\x8e\x8e\x8e", "\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84 "},  // 12 bytes cut to 10
        {"\xc3\x84rger", "\xc3\x84RGER     "},                                      // UTF-8 as it stands
    };
    int n = 0;
    for (const auto& [own, shown] : cases) {
        std::string stick = tmp / ("mnt/cp" + std::to_string(++n));
        MOUNT_OR_SKIP(image("cp" + std::to_string(n), own, {{"a.txt", "a"}}), stick, "loop");
        remove_file(home + "/quarv.cat");
        RunResult r = run({"--drive", "A=" + stick}, " \x1b");
        EXPECT_NE(r.out.find("\nDone with " + shown + "\n"), std::string::npos) << shown << "\n" << r.out;
        // The catalogue stays text that grep reads: no byte of the raw label.
        std::string cat = read_file(home + "/quarv.cat");
        std::string lower = shown;
        // The catalogue holds the label with A to Z in lower case. The bytes of É or Ä lie outside
        // that range and stay as they are.
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        EXPECT_NE(cat.find("\r\n" + lower + " "), std::string::npos) << shown << "\n" << cat;
    }
}

TEST_F(Media, ALabelThatCannotBeKeptHoldsForThisUpdateOnly) {
    const std::string said =
        "quarv: the label of drive A: cannot be kept on the disk or in the label store; it holds for this update "
        "only\n";
    struct Case {
        std::string name;
        std::string point;
        std::string state;  // XDG_STATE_HOME of the runs
    };
    std::vector<Case> cases;
    // Read-only media with no UUID: squashfs, and tmpfs mounted read-only.
    std::string output;
    // squashfs is an extra case: when its tools or the mount are missing, only this case is left
    // out and the others still run. That is why mount_at is called directly here, as the macro
    // would skip the whole test.
    if (shell("mksquashfs -version", output) == 0) {
        make_dirs(tmp / "squash.files");
        write_file(tmp / "squash.files/a.txt", "a");
        EXPECT_EQ(shell("mksquashfs " + shell_quoted(tmp / "squash.files") + " " + shell_quoted(tmp / "squash.img") +
                            " -quiet -no-progress",
                        output),
                  0)
            << output;
        std::string why;
        if (mount_at(tmp / "squash.img", tmp / "mnt/squash", "loop,ro -t squashfs", why))
            cases.push_back({"squashfs", tmp / "mnt/squash", state});
        else
            std::printf("squashfs case skipped: %s\n", why.c_str());
    } else {
        std::printf("squashfs case skipped: mksquashfs is not installed (squashfs-tools)\n");
    }
    MOUNT_OR_SKIP("tmpfs", tmp / "mnt/tmpfs", "ro,size=1m -t tmpfs");
    cases.push_back({"read-only tmpfs", tmp / "mnt/tmpfs", state});
    // A read-only medium with a UUID, but a store that cannot be written.
    MOUNT_OR_SKIP(image("ro", "", {{"a.txt", "a"}}, "3f1c2b4a-6d5e-4f70-8a9b-0c1d2e3f4a5b"), tmp / "mnt/ro", "loop,ro");
    // An ordinary file stands where the state folder should be, so no folder can be made below it.
    // Taking away write permission would not do, as the tests run as root.
    write_file(tmp / "blocked", "");
    cases.push_back({"store that cannot be written", tmp / "mnt/ro", tmp / "blocked"});

    for (const Case& c : cases) {
        remove_file(home + "/quarv.cat");
        RunOptions o;
        o.home = home;
        o.state_home = c.state;
        o.args = {"--drive", "A=" + c.point};
        RunResult r = run_quarv(o, " keep\r\x1b");
        EXPECT_EQ(r.status, 0) << c.name << r.out;
        EXPECT_EQ(r.err, said) << c.name;
        // The first and the last prompt are the same one: failing to keep the label must not lead
        // to a second question.
        EXPECT_EQ(r.out.find(no_label_prompt), r.out.rfind(no_label_prompt)) << c.name << ": asked once";
        EXPECT_NE(r.out.find("\nDone with KEEP       \n"), std::string::npos) << c.name << r.out;
        EXPECT_NE(read_file(home + "/quarv.cat").find("\r\nkeep        "), std::string::npos) << c.name;
        // Nothing kept it: the next run asks again.
        r = run_quarv(o, " \x1b");
        EXPECT_NE(r.out.find(no_label_prompt), std::string::npos) << c.name << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(state + "/quarv/labels"));
}

TEST_F(Media, TwoRunsLabellingMediaAtOnceBothKeepTheirLabels) {
    // Two read-only sticks, labelled at once by two runs, each with a
    // catalogue of its own: both labels go to the one store.
    const std::string uuid_one = "11111111-2222-4333-8444-555555555555";
    const std::string uuid_two = "66666666-7777-4888-9999-aaaaaaaaaaaa";
    MOUNT_OR_SKIP(image("one", "", {{"a.txt", "a"}}, uuid_one), tmp / "mnt/one", "loop,ro");
    MOUNT_OR_SKIP(image("two", "", {{"b.txt", "b"}}, uuid_two), tmp / "mnt/two", "loop,ro");
    const std::string store = state + "/quarv/labels";
    // Each run gets a home of its own and so a catalogue of its own. No catalogue lock can then
    // put the two in order, and the label store is the one file they compete for.
    auto options_for = [&](const std::string& name) {
        RunOptions o;
        o.home = tmp / ("home-" + name);
        make_dirs(o.home);
        o.state_home = state;
        o.args = {"--drive", "A=" + tmp / ("mnt/" + name)};
        return o;
    };
    const RunOptions one_options = options_for("one"), two_options = options_for("two");
    const int trials = 100;
    int both_kept = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // Without a store the sticks have no label again, so both runs stop at the prompt in each
        // trial.
        remove_file(store);
        Session one(one_options, false), two(two_options, false);
        one.send(" ");
        two.send(" ");
        // Both at the label prompt, then both labels typed at once.
        ASSERT_TRUE(one.wait_for("for no change - > ")) << one.output();
        ASSERT_TRUE(two.wait_for("for no change - > ")) << two.output();
        one.send("ONE\r");
        two.send("TWO\r");
        RunResult a = one.finish(), b = two.finish();
        EXPECT_EQ(a.status, 0) << a.out << a.err;
        EXPECT_EQ(b.status, 0) << b.out << b.err;
        std::string text = read_file(store);
        const std::string line_one = uuid_one + " ONE        \n", line_two = uuid_two + " TWO        \n";
        // Either run may be first, so both orders count. The whole text is compared: a run that
        // wrote the store back from a copy read before the other's line went in would drop that
        // line and fail here.
        bool kept = text == line_one + line_two || text == line_two + line_one;
        EXPECT_TRUE(kept) << "trial " << trial << ":\n" << text;
        both_kept += kept ? 1 : 0;
    }
    RecordProperty("trials", trials);
    RecordProperty("both_kept", both_kept);
    std::printf("%d of %d trials kept both labels\n", both_kept, trials);
}

}  // namespace
