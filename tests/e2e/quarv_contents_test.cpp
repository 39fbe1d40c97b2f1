// Files' contents as a user meets them: the checksum file a run with
// --checksums writes, a file whose contents change under the same date and
// size, a file the user may not read, and options that do not go together.
#include <gtest/gtest.h>

#include <cctype>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/run_fixture.hpp"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Known SHA-256 values of the sample files' contents.
const char* const abc_sha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The lines made up below for other disks and for vanished files carry this value too. There it
// serves as a well-formed checksum, since no file is read to confirm it.
const char* const xxxx_sha = "2481a63c85a62cf889d2b149f1a52e985a9341750173fe01eff50cc27b5941b5";

// Each test starts with one disk, WORK, holding two files of known contents and dates, and with
// nothing catalogued yet. The first run with --checksums inside a test makes the checksum file
// that the rest of it works on.
class ContentsRun : public QuarvRun {
protected:
    void SetUp() override {
        QuarvRun::SetUp();
        label("WORK");
        make_dirs(drive_a + "/docs");
        write_file(drive_a + "/docs/abc.txt", "abc");
        // The date has to be fixed because it is part of the checksum line and of the reports:
        // this one must come back as 03/08/88 14:02:16.
        set_mtime(drive_a + "/docs/abc.txt", utc(1988, 3, 8, 14, 2, 16));
        file("chess.exe", utc(1987, 11, 2, 9, 5, 0));  // "xxxx"
    }
    // Reads the file afresh at each call, so a test that compares across a run must save the text
    // first. Where the file may be gone, the tests ask file_exists instead.
    std::string sums() { return read_file(home + "/quarv.sum"); }
    // Rewrites a file's bytes, putting back its time to the nanosecond, as
    // a failing medium or a program that keeps dates would.
    void rewrite_keeping_time(const std::string& path, const std::string& bytes) {
        // The times are taken before the write, which would otherwise replace the modification
        // time. A failed ASSERT here leaves this helper alone: the test is marked failed but its
        // body goes on.
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        write_file(path, bytes);
        // utimensat takes the access time first and the modification time second.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
};

TEST_F(ContentsRun, ChecksumsAreRecordedBesideTheCatalogueAndNotReadAgain) {
    RunResult r = run(" ", {"--checksums"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The order matters: contents are reported as read before the bell and the message that lets
    // the user take the disk out.
    EXPECT_TRUE(has(r.out, "Scanning files...\nReading contents...done\n\n\aDone!  Remove this floppy")) << r.out;
    // A line is the label padded to 11 characters, the path in upper case, date and time, size and
    // checksum, with tabs between. \CHESS.EXE comes before \DOCS\ABC.TXT, so the order is that of
    // the paths.
    EXPECT_EQ(sums(), std::string("WORK       \t\\CHESS.EXE\t11/02/87 09:05:00\t4\t") + xxxx_sha +
                          "\n"
                          "WORK       \t\\DOCS\\ABC.TXT\t03/08/88 14:02:16\t3\t" +
                          abc_sha + "\n");
    EXPECT_FALSE(file_exists(home + "/quarv.ssc"));
    // A rescan that finds every file as it was leaves the file itself.
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat((home + "/quarv.sum").c_str(), &before), 0);
    ASSERT_EQ(run(" ", {"--checksums"}).status, 0);
    ASSERT_EQ(::stat((home + "/quarv.sum").c_str(), &after), 0);
    // An update is a new file renamed over the old one. Both exist at the same time, so they
    // cannot share an inode number, and an equal number shows that no replacement took place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // A plain update leaves it as it is, and says nothing of contents.
    RunResult plain = run(" ");
    EXPECT_FALSE(has(plain.out, "Reading contents"));
    EXPECT_TRUE(has(sums(), xxxx_sha));
}

// The test holds the lock on the catalogue, swaps the checksum file while the run waits for it,
// then lets go. The run must work from the swapped file, not from what was there when it started.
TEST_F(ContentsRun, ARescanTakesTheChecksumFileAsAnotherRunLeavesItWhileItWaits) {
    ASSERT_EQ(run(" ", {"--checksums"}).status, 0);
    const std::string first = sums();
    // AAA sorts before WORK, so this line put in front gives a file already in order, with nothing
    // to rewrite.
    const std::string other = std::string("AAA        \t\\X.TXT\t01/01/90 00:00:00\t4\t") + xxxx_sha + "\n";
    // This line has the disk's own label but names a file that is not on the drive, so the rescan
    // has to drop it and replace the checksum file.
    const std::string gone = std::string("WORK       \t\\GONE.TXT\t01/01/90 00:00:00\t4\t") + xxxx_sha + "\n";
    struct Case {
        const char* what;
        std::string meanwhile, after;
        bool replaced;  // the run puts a file of its own in its place
    };
    for (const Case& c : std::vector<Case>{
             {"another disk's line added", other + first, other + first, false},
             {"a line of this disk whose file is gone", first + gone, first, true},
         }) {
        write_file(home + "/quarv.sum", first);
        // A flock lock belongs to the open file and lasts until its last descriptor is closed.
        // O_CLOEXEC keeps the started program from inheriting this one, which would leave the lock
        // held after the close below.
        int held = ::open((home + "/quarv.cat").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        Session s(options({"--checksums"}), false);
        s.send(" ");
        // Seeing this message proves that the run has reached the lock. Swapping the file earlier
        // could let the run start with the new text, and the case would show nothing.
        ASSERT_TRUE(s.wait_for("Waiting for c:\\quarv.cat...")) << c.what;
        // Another run's update, as it makes one: a new file renamed over.
        write_file(home + "/quarv.ssc", c.meanwhile);
        ASSERT_EQ(::rename((home + "/quarv.ssc").c_str(), (home + "/quarv.sum").c_str()), 0);
        struct stat before {};
        // Taken after the swap and before the lock is released, so the number is that of the other
        // run's file and a later difference can come only from the waiting run.
        ASSERT_EQ(::stat((home + "/quarv.sum").c_str(), &before), 0);
        ::close(held);
        RunResult r = s.finish();
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out;
        EXPECT_EQ(sums(), c.after) << c.what;
        struct stat after {};
        ASSERT_EQ(::stat((home + "/quarv.sum").c_str(), &after), 0);
        // In the first case the other run's file must stay, inode and all; in the second a new one
        // must have taken its place.
        EXPECT_EQ(after.st_ino != before.st_ino, c.replaced) << c.what;
    }
}

TEST_F(ContentsRun, ALargeChecksumFileReadInStretchesIsTakenAsItStands) {
    // Enough of this disk's lines, and of others' before and after them,
    // that the file is read in several stretches at once.
    memory = 0;
    // Each file holds its own number as text, so sizes run from 1 to 4 bytes and no two of these
    // files have the same contents.
    for (int i = 0; i < 3000; ++i) write_file(drive_a + "/docs/f" + std::to_string(i) + ".txt", std::to_string(i));
    ASSERT_EQ(run(" ", {"--checksums"}).status, 0);
    const std::string ours = sums();
    // The lines go by number, \F9.TXT before \F10.TXT, which is not the order of their text. The
    // expected results keep them so: another disk's lines are carried over as they stand, not
    // sorted.
    auto lines = [](const char* label) {
        std::string text;
        for (int i = 0; i < 3000; ++i)
            text += std::string(label) + "\t\\F" + std::to_string(i) + ".TXT\t01/01/90 00:00:00\t4\t" + xxxx_sha + "\n";
        return text;
    };
    const std::string before = lines("AAA        "), after = lines("ZZZ        ");
    // The search starts at half the size and stops after the next line feed, so the cut falls
    // between two lines and splits neither.
    const std::size_t middle = ours.find('\n', ours.size() / 2) + 1;
    // The search starts at size - 2 to pass over the final line feed. For "a\nb\n", of size 4, it
    // starts at 2, finds the line feed at 1 and gives "b\n".
    const std::string last = ours.substr(ours.rfind('\n', ours.size() - 2) + 1);
    // A copy of a line that is already in the AAA block. When it strays among this disk's lines it
    // is moved up behind that block and kept, though it is a duplicate: duplicates are dropped for
    // the disk being updated, not for others.
    const std::string aaa = before.substr(0, before.find('\n') + 1);
    struct Case {
        const char* what;
        std::string text, rewritten;  // empty: left as it is
    };
    // The last line of this disk is used for the damage because, put at the front or in the
    // middle, it breaks the order in a way that shows only by comparing lines far apart.
    for (const Case& c : std::vector<Case>{
             {"in place", before + ours + after, ""},
             {"one of its lines out of order", before + last + ours.substr(0, ours.size() - last.size()) + after,
              before + ours + after},
             {"one of its lines twice", before + ours.substr(0, middle) + last + ours.substr(middle) + after,
              before + ours + after},
             {"another disk's line among them", before + ours.substr(0, middle) + aaa + ours.substr(middle) + after,
              before + aaa + ours + after},
             {"a line of no label at the end", before + ours + after + "x\n", before + ours + after},
         }) {
        write_file(home + "/quarv.sum", c.text);
        struct stat was {};
        ASSERT_EQ(::stat((home + "/quarv.sum").c_str(), &was), 0);
        RunResult r = run(" ", {"--checksums"});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(sums(), c.rewritten.empty() ? c.text : c.rewritten) << c.what;
        struct stat now {};
        ASSERT_EQ(::stat((home + "/quarv.sum").c_str(), &now), 0);
        // The inode tells a file left alone from one rewritten with the same text, which the
        // comparison of contents above cannot do.
        EXPECT_EQ(now.st_ino != was.st_ino, !c.rewritten.empty()) << c.what;
        // The damage is in the checksum file alone, so the catalogue still knows the files and
        // none may be announced as added.
        EXPECT_EQ(r.out.find("Add:"), std::string::npos) << c.what;
    }
}

TEST_F(ContentsRun, VerifyReportsContentsChangedUnderTheSameDateAndSize) {
    ASSERT_EQ(run(" ", {"--checksums"}).status, 0);
    const std::string recorded = sums();
    // "abd" is as long as "abc" and the time is put back, so date and size both match the record
    // and reading the contents is the one way to notice.
    rewrite_keeping_time(drive_a + "/docs/abc.txt", "abd");
    // --checksums alone reads no file that has a checksum.
    RunResult quick = run(" ", {"--checksums"});
    EXPECT_EQ(quick.status, 0);
    EXPECT_FALSE(has(quick.out, "Bad: "));

    RunResult r = run(" ", {"--verify"});
    // Status 4 means that the update was made but some contents were bad; an unreadable file gives
    // the same status further down.
    EXPECT_EQ(r.status, 4) << r.out;
    EXPECT_TRUE(has(r.out,
                    "\nBad: abc.txt      03/08/88 14:02:16       3 work        \\docs\n"
                    "\nChecked 2 files: 1 bad, 0 unreadable\n"
                    "\nDone with WORK       \n"))
        << r.out;
    EXPECT_EQ(sums(), recorded);  // the recorded checksum stays
    // A new date makes it a revised file, whose new contents are recorded.
    set_mtime(drive_a + "/docs/abc.txt", utc(1990, 1, 1, 0, 0, 0));
    // The bytes are still "abd", yet nothing is bad now: the new date parts the file from its old
    // record, so there is no earlier checksum to hold it to.
    RunResult again = run(" ", {"--verify"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(has(again.out, "\nChecked 2 files: 0 bad, 0 unreadable\n")) << again.out;
    EXPECT_FALSE(has(sums(), abc_sha));
    EXPECT_TRUE(has(sums(), "\\DOCS\\ABC.TXT\t01/01/90 00:00:00\t3\t"));
}

TEST_F(ContentsRun, AFileRefusedToTheUserIsUnreadable) {
    open_to_all();
    ::chmod(home.c_str(), 0777);
    ::chmod((drive_a + "/docs/abc.txt").c_str(), 0600);
    RunOptions o = options({"--verify"});
    // Mode 0600 lets the owner alone read the file, and root reads it whatever the mode. The
    // program must therefore run as another user for the refusal to happen.
    o.unprivileged = true;
    RunResult r = run_quarv(o, " ");
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_TRUE(has(r.out,
                    "\nUnreadable: abc.txt      03/08/88 14:02:16       3 work        \\docs\n"
                    "\nChecked 2 files: 0 bad, 1 unreadable\n"))
        << r.out;
    EXPECT_EQ(r.err, "quarv: A:\\DOCS\\ABC.TXT: Permission denied\n");  // and why
    // One refused file does not stop the others from being recorded. The refused one gets no line
    // at all, rather than a line without a checksum.
    EXPECT_TRUE(has(sums(), xxxx_sha));
    EXPECT_FALSE(has(sums(), "ABC.TXT"));
}

TEST_F(ContentsRun, ContentsOptionsGoWithCataloguingOnly) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--checksums", "--find", "*"},
             {"--disks", "--verify"},
             {"--verify", "--remove", "WORK"},
             {"--duplicates", "--checksums"},
             {"--checksums=yes"},
         }) {
        RunResult r = run("", args);
        // The remainder keeps the index in range: a list of one gives 1 % 1 = 0 and prints its
        // sole argument twice, while a longer list gives 1.
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1 % args.size()];
        EXPECT_TRUE(has(r.err, "Try 'quarv --help'")) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Together they are --verify.
    RunResult both = run(" ", {"--checksums", "--verify"});
    // No checksums exist before this run, so both files are recorded for the first time. They
    // still count as checked, and neither can be bad.
    EXPECT_EQ(both.status, 0);
    EXPECT_TRUE(has(both.out, "\nChecked 2 files: 0 bad, 0 unreadable\n")) << both.out;
}

TEST_F(ContentsRun, RemovingADiskRemovesItsChecksumsAndKeepsOthers) {
    ASSERT_EQ(run(" ", {"--checksums"}).status, 0);
    // The same drive gets a new label, so the next run catalogues the same two files again as a
    // second disk and leaves WORK's lines beside them.
    label("GAMES");
    ASSERT_EQ(run(" ", {"--checksums"}).status, 0);
    ASSERT_TRUE(has(sums(), "GAMES      \t"));
    ::chmod((home + "/quarv.sum").c_str(), 0640);
    // The label is given in lower case and must still match WORK.
    RunResult r = run("", {"--remove", "work"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(sums(), "WORK       \t")) << sums();
    EXPECT_TRUE(has(sums(), "GAMES      \t\\CHESS.EXE\t"));
    struct stat st {};
    ASSERT_EQ(::stat((home + "/quarv.sum").c_str(), &st), 0);
    // The mask drops the file type from st_mode and leaves the permission bits. The file was
    // replaced by a new one, so the mode set above survives only if it is carried over.
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // its rights kept
    // The last disk's lines gone, the file goes too.
    ASSERT_EQ(run("", {"--remove", "GAMES"}).status, 0);
    EXPECT_FALSE(file_exists(home + "/quarv.sum"));
    EXPECT_FALSE(file_exists(home + "/quarv.ssc"));
}

TEST_F(ContentsRun, AnUnreadableChecksumFileDropsTheUpdate) {
    ASSERT_EQ(run(" ", {"--checksums"}).status, 0);
    const std::string before = catalogue();
    remove_file(home + "/quarv.sum");
    // Reading a directory fails even for root, whom a mode without read permission would not stop.
    // The file has to be removed first because the two cannot share a name.
    make_dirs(home + "/quarv.sum");  // there, but no text to read
    // Gives the update something to add. Without it an unchanged catalogue would not show that the
    // update had been dropped.
    file("new.txt", utc(1990, 1, 1, 0, 0, 0));
    RunResult r = run(" ", {"--checksums"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.out, "\nCannot read c:\\quarv.sum, catalog left as it was\n")) << r.out;
    EXPECT_EQ(catalogue(), before);
    // Taking a disk out has to rewrite the checksum file as well, so it must give up in the same
    // way and leave the catalogue whole.
    RunResult removal = run("", {"--remove", "WORK"});
    EXPECT_EQ(removal.status, 1) << removal.out;
    EXPECT_EQ(catalogue(), before);
    EXPECT_FALSE(file_exists(home + "/quarv.ssc"));
}

// A checksum file edited or damaged by hand still tells each file what was
// recorded for it, and its rewrite loses no other disk's line.
TEST_F(ContentsRun, ADamagedChecksumFileIsReadWhereverItsLinesStand) {
    ASSERT_EQ(run(" ", {"--checksums"}).status, 0);
    const std::string chess = std::string("WORK       \t\\CHESS.EXE\t11/02/87 09:05:00\t4\t") + xxxx_sha + "\n";
    const std::string abc = std::string("WORK       \t\\DOCS\\ABC.TXT\t03/08/88 14:02:16\t3\t") + abc_sha + "\n";
    // The cases below are built from these two lines, so the test stops here if the program writes
    // them in another form or order.
    ASSERT_EQ(sums(), chess + abc);
    const std::string games = std::string("GAMES      \t\\DOOM.EXE\t01/01/90 00:00:00\t4\t") + xxxx_sha + "\n";
    const std::string zip = std::string("ZIP        \t\\Z.TXT\t01/01/90 00:00:00\t4\t") + xxxx_sha + "\n";
    const std::string gone = std::string("WORK       \t\\GONE.TXT\t01/01/90 00:00:00\t4\t") + xxxx_sha + "\n";
    auto lower = [](std::string text) {
        // tolower is undefined for negative values other than EOF, which a plain char may hold,
        // hence the cast to unsigned char first.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    auto without_lf = [](std::string text) { return text.substr(0, text.size() - 1); };
    struct Case {
        const char* what;
        std::string damaged, rewritten;
    };
    // The Ctrl-Z stands before the line feed, inside the line. Old text files end at that byte,
    // but here the lines behind it must still be read and the line itself kept byte for byte.
    const std::string games_ctrl_z = without_lf(games) + "\x1a\n";
    // Lines of the scanned disk come back in their proper form and order, while others keep their
    // bytes. In the lower-case case the games line therefore moves to the end: labels compare by
    // byte, and 'g' (0x67) comes after 'W' (0x57).
    for (const Case& c : std::vector<Case>{
             {"out of order", abc + games + chess, games + chess + abc},
             {"in lower case", lower(games + chess + abc), chess + abc + lower(games)},
             {"a Ctrl-Z in another disk's line", games_ctrl_z + chess + abc + zip, games_ctrl_z + chess + abc + zip},
             {"a Ctrl-Z at the end, as an editor leaves it", games + chess + abc + "\x1a", games + chess + abc},
             {"a line whose file is gone", games + chess + gone + abc, games + chess + abc},
             // Nothing to change: the file is left as it is.
             {"no LF after the last line", games + chess + without_lf(abc), games + chess + without_lf(abc)},
         }) {
        write_file(home + "/quarv.sum", c.damaged);
        // Asked before the verifying run, which may rewrite the file, so the answer comes from the
        // damaged text itself. Both checksums must be found in it in each case.
        RunResult manifest = run("", {"--manifest", "work"});
        EXPECT_EQ(manifest.status, 0) << c.what << "\n" << manifest.err;
        EXPECT_EQ(manifest.out, std::string(abc_sha) + "  docs/abc.txt\n" + xxxx_sha + "  chess.exe\n") << c.what;
        // The changed contents show whether the old checksum was found. Had its line been missed,
        // there would be nothing to compare with and the file could not be reported as bad.
        rewrite_keeping_time(drive_a + "/docs/abc.txt", "abd");
        RunResult r = run(" ", {"--verify"});
        EXPECT_EQ(r.status, 4) << c.what << "\n" << r.out;
        EXPECT_TRUE(has(r.out, "\nBad: abc.txt      03/08/88 14:02:16       3 work        \\docs\n")) << c.what;
        EXPECT_EQ(sums(), c.rewritten) << c.what;
        // Puts the recorded contents back, so that the next case starts from the same disk.
        rewrite_keeping_time(drive_a + "/docs/abc.txt", "abc");
    }
}

// A camera card and the disk it was copied to, both read with --checksums.
class CardAndCopy : public QuarvRun {
protected:
    std::string card = tmp / "card";
    std::string copy = tmp / "copy";
    void SetUp() override {
        QuarvRun::SetUp();
        make_dirs(card + "/DCIM");
        make_dirs(copy + "/photos");
        // The label file in a disk's top folder names it. Reports show these names in lower case,
        // as card and backup.
        write_file(card + "/.quarv-label", "CARD\n");
        write_file(copy + "/.quarv-label", "BACKUP\n");
        write_file(card + "/DCIM/img_0001.jpg", std::string(5000, 'p'));
        write_file(card + "/DCIM/img_0002.jpg", std::string(7000, 'q'));
        write_file(copy + "/photos/holiday.jpg", std::string(5000, 'p'));  // img_0001's copy, renamed
        // These names hold a backslash, a line feed and a carriage return, which would break a
        // listing of one name to a line unless escaped. Each file contains its own name, so no two
        // are copies of each other.
        for (const char* name : {"back\\slash.txt", "new\nline.txt", "car\rret.txt"})
            write_file(card + "/" + name, name);
        set_mtime(card + "/DCIM/img_0001.jpg", utc(2024, 7, 1, 9, 30, 0));
        set_mtime(copy + "/photos/holiday.jpg", utc(2024, 8, 2, 10, 0, 0));  // copied later
        write_file(card + "/empty.txt", "");
        write_file(copy + "/empty.txt", "");
        // Empty files have equal contents whatever they are, so they are given the same name and
        // date as well. That lets --only-on match them while --copies leaves them out.
        for (const std::string& f : {card + "/empty.txt", copy + "/empty.txt"}) set_mtime(f, utc(2024, 1, 1, 0, 0, 0));
        // The two disks are read one after the other into one catalogue. If either fails, the test
        // body does not run.
        ASSERT_EQ(read_disk(card), 0);
        ASSERT_EQ(read_disk(copy), 0);
    }
    int read_disk(const std::string& path) {
        RunOptions o;
        o.home = home;
        // Each disk in turn is put in drive A, as a user would change disks, and the shared home
        // gathers them in the same catalogue.
        o.args = {"--checksums", "--drive", "A=" + path};
        return run_quarv(o, " ").status;
    }
    // Names no drive and sends no keys: the answers come from what earlier runs recorded, so the
    // disks need not be present.
    RunResult query(std::vector<std::string> args) {
        RunOptions o;
        o.home = home;
        o.args = std::move(args);
        return run_quarv(o, "");
    }
};

TEST_F(CardAndCopy, CopiesAreFoundWhateverTheirNames) {
    RunResult r = query({"--copies"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The two files share 5000 equal bytes under different names and dates. The 7000-byte picture
    // has no twin, and the empty files are not listed although they are alike.
    EXPECT_EQ(r.out,
              "holiday.jpg  08/02/24 10:00:00    5000 backup      \\photos  /photos/holiday.jpg\n"
              "img_0001.jpg 07/01/24 09:30:00    5000 card        \\dcim  /DCIM/img_0001.jpg\n\n")
        << r.out;
    // Limiting the query to one disk still shows the whole group, including the copy on the other
    // disk.
    EXPECT_EQ(query({"--copies", "--disk", "card"}).out, r.out);
    write_file(tmp / "other/.quarv-label", "OTHER\n");
    write_file(tmp / "other/x.txt", "x");
    ASSERT_EQ(read_disk(tmp / "other"), 0);
    RunResult none = query({"--copies", "--disk=other"});
    // Finding nothing gives status 1 with no output, so a script can tell it from a list of
    // copies.
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
}

TEST_F(CardAndCopy, OnlyOnTellsWhatWouldBeLostAndNeverReadsAMistypedLabelAsSafe) {
    RunResult r = query({"--only-on", "card"});
    EXPECT_EQ(r.status, 1);
    // The literals are doubled for C++: the program prints two backslashes for the one in the
    // name, and \n or \r as two characters, so that each name stays on one line.
    for (const char* line : {"img_0002.jpg", "/back\\\\slash.txt", "/new\\nline.txt", "/car\\rret.txt"})
        EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
    EXPECT_FALSE(has(r.out, "img_0001")) << r.out;   // its copy is on the other disk
    EXPECT_FALSE(has(r.out, "empty.txt")) << r.out;  // by its name, size and date
    RunResult backed_up = query({"--only-on=backup"});
    // Both files of the backup disk are matched on the card: holiday.jpg by its contents,
    // empty.txt by name, size and date. Nothing would be lost, which is status 0.
    EXPECT_EQ(backed_up.status, 0) << backed_up.out;
    EXPECT_EQ(backed_up.out, "");
    RunResult mistyped = query({"--only-on", "cadr"});
    // An unknown label also prints no files, as a fully backed-up disk does, so it needs a status
    // of its own and a message.
    EXPECT_EQ(mistyped.status, 3);
    EXPECT_EQ(mistyped.err, "quarv: no disk cadr in the catalog\n");
}

TEST_F(CardAndCopy, ManifestIsCheckedBySha256sumInTheDisksFolder) {
    RunResult r = query({"--manifest", "card"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "  back\\\\slash.txt\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  new\\nline.txt\n")) << r.out;
    write_file(tmp / "card.sha256", r.out);
    std::string out;
    // The manifest's paths are relative to the disk's top folder, hence the cd. Status 0 also
    // covers the escaped names, which sha256sum must turn back to open those files.
    EXPECT_EQ(shell("cd " + shell_quoted(card) + " && sha256sum -c " + shell_quoted(tmp / "card.sha256"), out), 0)
        << out;
    EXPECT_TRUE(has(out, "DCIM/img_0002.jpg: OK")) << out;
    // A damaged file is told by the standard tool.
    write_file(card + "/DCIM/img_0002.jpg", std::string(7000, 'Q'));
    // The damaged picture keeps its 7000 bytes and differs only in their value, so the checksum
    // alone gives it away.
    EXPECT_NE(shell("cd " + shell_quoted(card) + " && sha256sum -c --quiet " + shell_quoted(tmp / "card.sha256"), out),
              0);
    EXPECT_TRUE(has(out, "DCIM/img_0002.jpg: FAILED")) << out;
}

TEST_F(CardAndCopy, ManifestLeavesOutWhatSha256sumCannotWrite) {
    write_file(card + "/bell\a.txt", "ding");
    // The disk is read again so that the new file has a checksum. Its name, with a bell character
    // in it, is then the sole reason for leaving it out.
    ASSERT_EQ(read_disk(card), 0);
    RunResult r = query({"--manifest", "card"});
    // The rest of the manifest is still printed, so the status and the message are what tell that
    // it is incomplete.
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(has(r.out, "bell")) << r.out;
    EXPECT_EQ(r.err, "quarv: 1 files of card left out (no checksum, or a name sha256sum cannot write)\n");
    EXPECT_EQ(query({"--manifest", "nosuch"}).status, 3);
}

TEST_F(CardAndCopy, QueriesOfContentsGoAlone) {
    // Most of these pair a contents query with another option. The last two are faults of a single
    // option: a value where none is taken, and a missing label.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--copies", "--checksums"},
             {"--only-on", "card", "--verify"},
             {"--manifest", "card", "--disk", "card"},
             {"--only-on", "card", "--disk", "card"},
             {"--copies", "--duplicates"},
             {"--manifest", "card", "--only-on", "card"},
             {"--copies=1"},
             {"--only-on"},
         }) {
        RunResult r = query(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << args.back() << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(query({"--copies", "--copies"}).status, 0);  // the same one twice is one
}

}  // namespace
