// The catalogue's replacement as the program does it on real files: two
// runs at once, links planted at the names of the set, access rights,
// files that are no catalogue, signals and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "e2e/run_fixture.hpp"
#include "texts.hpp"

namespace {

using expected::skeleton;

// The record that docs/readme.txt on the WORK disk must give. Finding it in the catalogue is how
// the tests below tell that the disk was really merged, and not merely that the run ended well.
const std::string readme = "readme.txt   03/08/88 14:02:16    1234 work        \\docs";

// Uses lstat, so a link answers with its own type and not its target's. A missing path gives 0,
// which matches none of the modes expected here and makes is_link false.
mode_t mode_of(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool is_link(const std::string& path) { return S_ISLNK(mode_of(path)); }

// A run reads the old catalogue and replaces it with a merged one. If the second run merged into a
// copy read before the first one's replacement, the first disk would vanish, so both disk lines
// must be there at the end.
TEST_F(QuarvRun, TwoRunsAtOnceLoseNoUpdate) {
    // Each run has a disk of its own; both go to one catalogue.
    const std::string drive_b = tmp / "b";
    make_dirs(drive_b);
    write_file(drive_b + "/.quarv-label", "GAMES\n");
    write_file(drive_b + "/chess.exe", "x");
    work_disk();
    RunOptions other = options();
    // The same options as the first run but for the folder. Both disks stand in drive A, so only
    // the labels WORK and GAMES tell them apart.
    other.args = {"--memory=40000", "--drive", "A=" + drive_b};
    for (int trial = 0; trial < 20; ++trial) {
        // Half the trials start with no catalogue, so both make it at once.
        for (const char* name : {"quarv.cat", "quarv.bak"}) remove_file(home + "/" + name);
        // Odd trials start from an empty catalogue, even ones from none at all.
        if (trial % 2) write_file(home + "/quarv.cat", skeleton);
        // Both processes are started and both have their key before either is waited for, so that
        // their merges can overlap. Finishing one before starting the other would test nothing.
        Session one(options(), false), two(other, false);
        one.send(" ");
        two.send(" ");
        RunResult a = one.finish(), b = two.finish();
        EXPECT_EQ(a.status, 0) << a.out;
        EXPECT_EQ(b.status, 0) << b.out;
        EXPECT_NE(a.out.find("\nDone with WORK       \n"), std::string::npos) << a.out;
        EXPECT_NE(b.out.find("\nDone with GAMES      \n"), std::string::npos) << b.out;
        std::string cat = mask_free(catalogue());
        // One search for the heading, both disk lines and the end marker together: it proves that
        // neither disk is lost or doubled and that they stand in label order, whichever run came
        // last.
        EXPECT_NE(cat.find("VolumeLabel      Space\r\ngames       ########## free\r\n"
                           "work        ########## free\r\n|- End disk listing -|\r\n"),
                  std::string::npos)
            << "trial " << trial << "\n"
            << cat;
        EXPECT_NE(cat.find("chess.exe    "), std::string::npos) << trial;
        EXPECT_NE(cat.find(readme), std::string::npos) << trial;
        for (const char* name : {"quarv.scr", "quarv.$$$"}) EXPECT_FALSE(file_exists(home + "/" + name)) << trial;
    }
}

TEST_F(QuarvRun, ACatalogueHeldByAnotherRunIsWaitedFor) {
    work_disk();
    write_file(home + "/quarv.cat", skeleton);
    // Close-on-exec matters here. A flock belongs to the open file, not to the descriptor, so a
    // copy inherited by the program would keep the lock alive after the close below, and the
    // program would wait for itself.
    int held = ::open((home + "/quarv.cat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Session s(options(), false);
    s.send(" ");
    // Shown at once on a pipe, while the other holds it.
    EXPECT_TRUE(s.wait_for("Sorting...done\nWaiting for c:\\quarv.cat..."));
    // While the lock is held the run may wait, but it may not have touched the catalogue.
    EXPECT_EQ(catalogue(), skeleton);
    ::close(held);
    // The close above dropped the lock, as no other descriptor shares that open file. The waiting
    // line is then ended with "done" and the merge goes on.
    EXPECT_TRUE(s.wait_for("done\nAdding new disk with 2 files"));
    RunResult r = s.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(catalogue().find(readme), std::string::npos);
    // Nothing else is made beside the catalogue for the lock.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home)) names.push_back(entry.path().filename());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"quarv.bak", "quarv.cat"}));
}

// In each turn one name of the set is a link to a file outside the home folder. The run must
// succeed, and the link must be replaced or removed as a name, with nothing written, or changed in
// rights, through it.
TEST_F(QuarvRun, LinksAtTheNamesOfTheSetAreNeverFollowed) {
    work_disk();
    const std::string victim = tmp / "victim";
    for (const char* name : {"quarv.scr", "quarv.$$$", "quarv.bak"}) {
        write_file(home + "/quarv.cat", skeleton);
        // The catalogue gets 0600 and the victim 0640, so the mode found afterwards shows which of
        // the two files the new catalogue took its rights from.
        ASSERT_EQ(::chmod((home + "/quarv.cat").c_str(), 0600), 0);
        // The backup left by the turn before would make symlink fail with EEXIST when the turn
        // comes to quarv.bak.
        remove_file(home + "/quarv.bak");
        write_file(victim, "not a catalogue\n");
        ASSERT_EQ(::chmod(victim.c_str(), 0640), 0);
        ASSERT_EQ(::symlink(victim.c_str(), (home + "/" + name).c_str()), 0);
        RunResult r = run(" ");
        EXPECT_EQ(r.status, 0) << name << r.out;
        EXPECT_EQ(read_file(victim), "not a catalogue\n") << name;
        EXPECT_EQ(mode_of(victim) & 07777, 0640u) << name;
        EXPECT_NE(catalogue().find(readme), std::string::npos) << name;
        EXPECT_EQ(mode_of(home + "/quarv.cat") & 07777, 0600u) << name;
        // The old catalogue's bytes must be in the backup itself. With the check below, this shows
        // that a link at that name gave way to a real file.
        EXPECT_EQ(backup(), skeleton) << name;
        EXPECT_FALSE(is_link(home + "/quarv.bak")) << name;
        EXPECT_FALSE(file_exists(home + "/quarv.scr")) << name;
        EXPECT_FALSE(file_exists(home + "/quarv.$$$")) << name;
    }

    // A catalogue name that is a link is refused before anything is written.
    remove_file(home + "/quarv.cat");
    remove_file(home + "/quarv.bak");
    // The target is now a valid catalogue, so the refusal can only come from the link and not from
    // what the file holds.
    write_file(victim, skeleton);
    ASSERT_EQ(::symlink(victim.c_str(), (home + "/quarv.cat").c_str()), 0);
    RunResult r = run(" ");
    EXPECT_EQ(r.status, 3);
    const std::string refusal = "\n\nCannot use c:\\quarv.cat, it is a symbolic link, aborting...\n\n";
    // Checked first because the sizes are unsigned: with a shorter output the subtraction below
    // would wrap round and substr would throw.
    ASSERT_GE(r.out.size(), refusal.size());
    EXPECT_EQ(r.out.substr(r.out.size() - refusal.size()), refusal);
    EXPECT_TRUE(is_link(home + "/quarv.cat"));
    EXPECT_EQ(read_file(victim), skeleton);
    EXPECT_EQ(mode_of(victim) & 07777, 0640u);
    EXPECT_FALSE(file_exists(home + "/quarv.bak"));
}

// The catalogue's mode and owner must pass to the new catalogue and to the backup, with the
// set-user-ID, set-group-ID and sticky bits dropped.
TEST_F(QuarvRun, TheCatalogueKeepsItsRights) {
    work_disk();
    const bool root = ::geteuid() == 0;
    struct Case {
        // The mode given to the catalogue before the run.
        mode_t mode;
        bool nobodys;  // the catalogue another user's, the run root's
        // The mode that both the catalogue and its backup must have after it.
        mode_t kept;
    } cases[] = {
        {0600, false, 0600},  {0640, false, 0640},
        {0604, false, 0604},  {06755, false, 0755},  // never set-user-ID or set-group-ID
        {01644, false, 0644},                        // nor sticky
        {0600, true, 0600},                          // a user's catalogue updated by root stays the user's
    };
    for (const Case& c : cases) {
        if (c.nobodys && !root) continue;  // only root may give a file away
        // to_string writes the mode in decimal, so a failure with 0600 is reported as 384.
        const std::string where = std::to_string(c.mode) + (c.nobodys ? " of nobody" : "");
        write_file(home + "/quarv.cat", skeleton);
        if (c.nobodys) {
            ASSERT_EQ(::chown((home + "/quarv.cat").c_str(), 65534, 65534), 0);
        }
        // Comes after the chown, because a change of owner can clear the set-user-ID and
        // set-group-ID bits.
        ASSERT_EQ(::chmod((home + "/quarv.cat").c_str(), c.mode), 0);
        // An older backup with a mode of its own, 0644. The backup must end with the catalogue's
        // rights, so for a 0600 catalogue this one may not lend its mode to the new one.
        write_file(home + "/quarv.bak", "older\r\n");
        ASSERT_EQ(::chmod((home + "/quarv.bak").c_str(), 0644), 0);
        RunResult r = run("  ");  // two updates: the second replaces a new one
        EXPECT_EQ(r.status, 0) << where;
        for (const char* name : {"/quarv.cat", "/quarv.bak"}) {
            struct stat st;
            ASSERT_EQ(::lstat((home + name).c_str(), &st), 0);
            // The mask 07777 takes in the three special bits as well as the nine for access, so
            // 06755 passes only if it has really become 0755.
            EXPECT_EQ(st.st_mode & 07777, c.kept) << where << name;
            EXPECT_EQ(st.st_uid, c.nobodys ? 65534u : ::geteuid()) << where << name;
            EXPECT_EQ(st.st_gid, c.nobodys ? 65534u : ::getegid()) << where << name;
        }
        EXPECT_NE(catalogue().find(readme), std::string::npos);
    }
}

// The POSIX access ACL, as the attribute that holds it.
std::string access_acl(const std::string& path) {
    char value[1024];
    ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    // A file without the attribute, an error and a value over 1024 bytes all give the empty
    // string. The caller must therefore check that its first reading is not empty, or two failures
    // would compare as equal.
    return size > 0 ? std::string(value, static_cast<std::size_t>(size)) : std::string();
}

TEST_F(QuarvRun, TheCatalogueKeepsItsAccessAcl) {
    work_disk();
    write_file(home + "/quarv.cat", skeleton);
    // The chmod has to come before setfacl, since on a file with an ACL it would change the mask.
    // The group's r and nobody's rw then join in a mask of rw, and 0640 reads as 0660.
    ASSERT_EQ(::chmod((home + "/quarv.cat").c_str(), 0640), 0);
    const std::string setfacl = "setfacl -m u:nobody:rw " + home + "/quarv.cat 2>/dev/null";
    if (std::system("setfacl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "setfacl (acl) is not installed";
    if (std::system(setfacl.c_str()) != 0) GTEST_SKIP() << "no ACLs on the test filesystem";
    const std::string acl = access_acl(home + "/quarv.cat");
    ASSERT_NE(acl, "");
    // Two updates, so the ACL has to survive being copied from a catalogue that is itself a copy.
    EXPECT_EQ(run("  ").status, 0);
    EXPECT_EQ(access_acl(home + "/quarv.cat"), acl);
    EXPECT_EQ(mode_of(home + "/quarv.cat") & 07777, 0660u);  // the ACL's mask as the group's bits
    EXPECT_NE(catalogue().find(readme), std::string::npos);
}

TEST_F(QuarvRun, TheNamesFileKeepsItsOwnRights) {
    work_disk();
    // A name too long for the 8.3 form, so that the run has something to put in the names file.
    file("My Holiday Photos.jpeg", 7, utc(2020, 6, 1, 12, 0, 0));
    write_file(home + "/quarv.cat", skeleton);
    ASSERT_EQ(::chmod((home + "/quarv.cat").c_str(), 0640), 0);
    ASSERT_EQ(run(" ").status, 0);
    EXPECT_EQ(mode_of(home + "/quarv.nam") & 07777, 0640u);  // a new one as the catalogue

    // The two files now have different modes, which shows that a names file already there keeps
    // its own and no longer follows the catalogue.
    ASSERT_EQ(::chmod((home + "/quarv.cat").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((home + "/quarv.nam").c_str(), 0600), 0);
    file("Another Long Name.txt", 3, utc(2020, 6, 1, 12, 0, 0));
    const std::string names_before = read_file(home + "/quarv.nam");
    ASSERT_EQ(run(" ").status, 0);
    // The second long name must have led to a new names file. Without this check the mode below
    // could be that of a file left untouched.
    EXPECT_NE(read_file(home + "/quarv.nam"), names_before);
    EXPECT_EQ(mode_of(home + "/quarv.nam") & 07777, 0600u);  // a private one stays private
    EXPECT_EQ(mode_of(home + "/quarv.cat") & 07777, 0644u);
}

TEST_F(QuarvRun, OnlyACatalogueIsTakenForOne) {
    work_disk();
    struct Case {
        const char* name;
        // A std::string, so that a NUL can stand among the bytes; the binary case gives its
        // length, 6, for that reason.
        std::string bytes;
        // True where the run must merge into the file, false where it must refuse it and leave it
        // as it is.
        bool taken;
    } cases[] = {
        {"another program's", "[CatalogHeader]\r\nName=drivers\r\n", false},
        {"binary", std::string("\x30\x82\x01\x0a\x00\x01", 6), false},
        {"heading with a blank after it", "VolumeLabel      Space \r\n|- End disk listing -|\r\n", false},
        {"a blank first line", "\r\nVolumeLabel      Space\r\n", false},
        {"a Ctrl-Z alone", "\x1a", false},
        {"a Ctrl-Z before the heading", "\x1aVolumeLabel      Space\r\n", false},
        {"a CR alone", "\r", false},
        {"the heading and more on its line", "VolumeLabel      Space|- End disk listing -|\r\n", false},
        {"the heading ended by a Ctrl-Z", "VolumeLabel      Space\x1a", true},
        {"empty", "", true},
        {"heading in another case", "VOLUMELABEL      SPACE\r\n", true},
        {"bare LF line ends", "VolumeLabel      Space\n|- End disk listing -|\n", true},
    };
    for (const Case& c : cases) {
        // A backup from the case before would spoil both checks below: that a refusal makes none,
        // and that an accepted file is kept in one.
        remove_file(home + "/quarv.bak");
        write_file(home + "/quarv.cat", c.bytes);
        RunResult r = run(" ");
        if (c.taken) {
            EXPECT_EQ(r.status, 0) << c.name << r.out;
            EXPECT_NE(catalogue().find(readme), std::string::npos) << c.name;
            // The backup is the file as it was given, byte for byte, even where it was empty or
            // had bare LF line ends.
            EXPECT_EQ(backup(), c.bytes) << c.name;
        } else {
            EXPECT_EQ(r.status, 3) << c.name;
            const std::string refusal = "\n\nc:\\quarv.cat is not a catalog file, aborting...\n\n";
            ASSERT_GE(r.out.size(), refusal.size()) << c.name;
            EXPECT_EQ(r.out.substr(r.out.size() - refusal.size()), refusal) << c.name;
            EXPECT_EQ(catalogue(), c.bytes) << c.name;
            EXPECT_FALSE(file_exists(home + "/quarv.bak")) << c.name;
        }
    }
    // The cut-short empty catalogue is whole after its first update.
    write_file(home + "/quarv.cat", "");
    ASSERT_EQ(run(" ").status, 0);
    const std::string cat = mask_free(catalogue());
    // The heading line is 24 bytes, 22 characters and CR LF, so substr(24) is the skeleton from
    // its end marker on. The disk line has to stand between the two, and everything up to the
    // first file record is compared.
    EXPECT_EQ(cat.substr(0, cat.find("chess.exe")),
              "VolumeLabel      Space\r\nwork        ########## free\r\n" + skeleton.substr(24))
        << cat;
    EXPECT_NE(cat.find(readme), std::string::npos);
}

TEST_F(QuarvRun, AHugeFileWithNoLineEndIsRefusedWithoutReadingIt) {
    // 2 GB of NULs, sparse: read whole, it would take gigabytes.
    work_disk();
    const std::string cat = home + "/quarv.cat";
    write_file(cat, "");
    // Growing the file by truncate leaves a hole of 2147483648 bytes that takes up next to no disk
    // space.
    ASSERT_EQ(::truncate(cat.c_str(), 2LL << 30), 0);
    RunResult r = run(" ");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("\n\nc:\\quarv.cat is not a catalog file, aborting...\n\n"), std::string::npos) << r.out;
    // 524288 kB is a quarter of the file's size, so a run that read the whole file into memory
    // would go well over it.
    EXPECT_LT(r.max_rss_kb, 512L * 1024) << "kB at most";
    EXPECT_EQ(mode_of(cat) & S_IFMT, S_IFREG);
    struct stat st;
    ASSERT_EQ(::stat(cat.c_str(), &st), 0);
    // The refused file keeps its full length, one byte more than a signed 32-bit number can hold.
    EXPECT_EQ(st.st_size, 2LL << 30);
    EXPECT_FALSE(file_exists(home + "/quarv.bak"));
}

TEST_F(QuarvRun, AClosedOutputEndsNothing) {
    work_disk();
    RunOptions o = options();
    o.output_closed = true;
    // The second disk is merged after the first prompt found no reader.
    RunResult r = run_quarv(o, "  ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(catalogue().find(readme), std::string::npos);
    // The backup is the catalogue as it stood before the last update. The readme line in it proves
    // that the first disk was merged too, not only the second.
    EXPECT_NE(backup().find(readme), std::string::npos);
}

TEST_F(QuarvRun, ALabelFileThatIsALinkIsNoLabel) {
    file("one.txt", 1, utc(1990, 1, 1, 0, 0, 0));
    const std::string secret = tmp / "secret";
    write_file(secret, "TOPSECRET\n");
    ASSERT_EQ(::symlink(secret.c_str(), (drive_a + "/.quarv-label").c_str()), 0);
    RunResult r = run(" \x1b");  // the label dialogue comes: Esc leaves it
    EXPECT_NE(r.out.find("\n\nNo current label on disk\n\n"), std::string::npos) << r.out;
    // What the link points to may not reach the screen in any message.
    EXPECT_EQ(r.out.find("TOPSECRET"), std::string::npos);
    EXPECT_EQ(r.status, 0);  // a disk skipped in the dialogue counts as merged
    EXPECT_TRUE(is_link(drive_a + "/.quarv-label"));
    EXPECT_EQ(read_file(secret), "TOPSECRET\n");
}

TEST_F(QuarvRun, ADiskNotMergedMakesTheRunFailedEvenWhenLaterOnesAre) {
    work_disk();
    const std::string away = tmp / "away";
    const std::string prompt = "<Esc> ->";
    Session s(options(), false);
    // The folder is moved only once the prompt is up, so the program starts with the disk in place
    // and finds it gone when the key comes.
    ASSERT_TRUE(s.wait_for(prompt));
    ASSERT_EQ(::rename(drive_a.c_str(), away.c_str()), 0);  // the disk taken out
    s.send(" ");
    ASSERT_TRUE(s.wait_for("Drive A: is not ready, disk skipped\n"));
    ASSERT_TRUE(s.wait_for(prompt));
    // Put back only after the skip has been reported, so the first attempt cannot find the disk
    // ready halfway.
    ASSERT_EQ(::rename(away.c_str(), drive_a.c_str()), 0);
    s.send(" ");
    RunResult r = s.finish();
    EXPECT_NE(r.out.find("\nDone with WORK       \n"), std::string::npos) << r.out;
    // The second disk was merged, yet the status stays 1: a later success does not wipe out the
    // earlier failure.
    EXPECT_EQ(r.status, 1);
    // The failure belongs to that run alone; a new one that is left at the prompt ends with 0.
    EXPECT_EQ(run("\x1b").status, 0);
}

}  // namespace
