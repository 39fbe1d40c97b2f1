// The whole program as a process: keys through a pipe, real temporary
// drives, the catalogue and its backup checked byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "e2e/run_fixture.hpp"
#include "texts.hpp"

namespace {

// The head for the tests' usual --memory=40000. The table takes 53 bytes a slot, and 40000 / 53 is
// 754 and a remainder.
const std::string start_screen_head = expected::banner + "Available memory 40000, maximum files per disk 754\n";
using expected::key_help;

const std::string prompt = "\nInsert disk, then (F)orce, <Space>, or <Esc> ->";
const std::string done = "\n\nDone\n\n";

using expected::skeleton;

// The console lines of one catalogued disk up to the sorting line.
std::string disk_steps() {
    // This much is the same whatever the catalogue holds. What follows the sorting line depends on
    // the merge, which is why the tests below cut the output there.
    return "\x1b[2JLogging in drive A, and root directory... 33968 done\nReading Volume Label...done\n"
           "Calculating space...done\nScanning files..."
           "\n\n\aDone!  Remove this floppy and insert next while I work\n\n"
           "Reset drive and sub-directory...done\nSorting...done\n";
}

// A file in the root has a lone backslash as its path; one in a folder, like the readme below, has
// the folder's path with no backslash at its end.
const std::string chess = "chess.exe    11/02/87 09:05:00   48210 work        \\";
const std::string readme = "readme.txt   03/08/88 14:02:16    1234 work        \\docs";
// The free space can change between runs, so it stands here as ten marks. The line can be compared
// only with text that has gone through mask_free.
const std::string work_line = "work        ########## free";

// The first run has to make the catalogue before it can merge into it; the second finds the same
// disk there and must add and delete nothing.
TEST_F(QuarvRun, FirstDiskIntoANewCatalogue) {
    work_disk();
    RunResult r = run(" ");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mask_free(r.out),
              start_screen_head + "Disk in Drive A will be cataloged, catalog file  is c:\\quarv.cat\n\n" + key_help +
                  "\n\nInitializing  new catalog file named c:\\quarv.cat...\ndone\n" + prompt + disk_steps() +
                  "Adding new disk with 2 files ->   " + work_line + "\n" + "Add: " + chess + "\n" + "Add: " + readme +
                  "\n" + "\nDone with WORK       \n" + prompt + done);
    // The same records as on the screen, but in the file the lines end with CR LF where the screen
    // has a bare LF.
    EXPECT_EQ(mask_free(catalogue()), "VolumeLabel      Space\r\n" + work_line + "\r\n" +
                                          "|- End disk listing -|\r\n\r\n"
                                          "Filename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...\r\n"
                                          "|----------| |------| |------||------| |---------| |--------------->\r\n" +
                                          chess + "\r\n" + readme + "\r\n");
    // The empty catalogue made at the start is a real file by the time of the merge, so it is what
    // the backup holds.
    EXPECT_EQ(backup(), skeleton);
    EXPECT_FALSE(file_exists(home + "/quarv.scr"));
    EXPECT_FALSE(file_exists(home + "/quarv.$$$"));

    // The same disk again: only the disk line's message, the same catalogue.
    std::string before = mask_free(catalogue());
    // Kept unmasked, since the backup must later equal this catalogue to the byte. The masked copy
    // is for the new catalogue, whose free space figure may differ.
    std::string first = catalogue();
    r = run(" ");
    EXPECT_EQ(r.status, 0);
    // Cut from the sorting line on: the start screen and the disk's steps were checked in the
    // first run.
    std::string tail = mask_free(r.out.substr(r.out.find("Sorting...done\n")));
    EXPECT_EQ(tail, "Sorting...done\nUpdating Disk,     2 files, from -> " + work_line +
                        "\n                              to -> " + work_line + "\n\nDone with WORK       \n" + prompt +
                        done);
    EXPECT_EQ(mask_free(catalogue()), before);
    EXPECT_EQ(backup(), first);
}

TEST_F(QuarvRun, ChangedAddedAndDeletedFiles) {
    work_disk();
    ASSERT_EQ(run(" ").status, 0);
    // The size stays 1234 and only the date moves, so the date alone must be enough for a "Rev:"
    // line.
    file("docs/readme.txt", 1234, utc(1988, 3, 9, 10, 0, 0));  // revised
    remove_file(drive_a + "/chess.exe");                       // deleted
    file("new.dat", 5, utc(2026, 12, 1, 8, 30, 4));            // added
    // The first run wrote its records in lower case. With u this one must match them to the same
    // files and write both the messages and the catalogue in capitals.
    RunResult r = run(" ", {"u"});
    // 15 is the length of "Sorting...done\n", so the text begins just after that line.
    std::string tail = mask_free(r.out.substr(r.out.find("Sorting...done\n") + 15));
    // The three changes come in the order of the file names, CHESS, NEW, README, not grouped by
    // kind: the merge goes through the old records and the disk's in one pass.
    EXPECT_EQ(tail,
              "Updating Disk,     2 files, from -> WORK        ########## FREE\n"
              "                              to -> WORK        ########## FREE\n"
              "Del: CHESS.EXE    11/02/87 09:05:00   48210 WORK        \\\n"
              "Add: NEW.DAT      12/01/26 08:30:04       5 WORK        \\\n"
              "Rev: README.TXT   03/09/88 10:00:00    1234 WORK        \\DOCS\n"
              "\nDone with WORK       \n" +
                  prompt + done);
    std::string cat = catalogue();
    // Both records are looked for as one piece, which also proves that nothing stands between them
    // and that the new file is in its sorted place.
    EXPECT_NE(cat.find("NEW.DAT      12/01/26 08:30:04       5 WORK        \\\r\n"
                       "README.TXT   03/09/88 10:00:00    1234 WORK        \\DOCS\r\n"),
              std::string::npos)
        << cat;
    EXPECT_EQ(cat.find("CHESS"), std::string::npos);
}

TEST_F(QuarvRun, TwoDisksThenARelabel) {
    work_disk();
    ASSERT_EQ(run(" ").status, 0);
    // A second disk in the same drive.
    std::filesystem::remove_all(drive_a);
    // The old folder went with its files and its label, so to the program this is another disk put
    // into the same drive.
    make_dirs(drive_a);
    label("games");
    file("chess.exe", 48210, utc(1987, 11, 2, 9, 5, 0));
    RunResult r = run(" ");
    EXPECT_NE(r.out.find("Adding new disk with 1 files ->   games       "), std::string::npos);
    // Relabel the games disk with F: the old entries stay.
    r = run("Fplay\r");
    EXPECT_NE(r.out.find("\n\nCurrent label name is games      "
                         "\n\nEnter label, <Esc> to abort, or <cr> for no change - > play"),
              std::string::npos)
        << r.out;
    // The label file gets the label filled up with blanks to 11 characters, here 4 letters and 7
    // blanks, and a line end.
    EXPECT_EQ(read_file(drive_a + "/.quarv-label"), "play       \n");
    // Under its new label the disk counts as a new one, and chess.exe now stands three times.
    // Records with the same name are in label order: games, play, work.
    EXPECT_EQ(mask_free(catalogue()),
              "VolumeLabel      Space\r\n"
              "games       ########## free\r\n"
              "play        ########## free\r\n" +
                  work_line +
                  "\r\n|- End disk listing -|\r\n\r\n"
                  "Filename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...\r\n"
                  "|----------| |------| |------||------| |---------| |--------------->\r\n"
                  "chess.exe    11/02/87 09:05:00   48210 games       \\\r\n"
                  "chess.exe    11/02/87 09:05:00   48210 play        \\\r\n" +
                  chess + "\r\n" + readme + "\r\n");
}

TEST_F(QuarvRun, EndsAtThePrompt) {
    struct Case {
        std::string keys;
        std::vector<std::string> args;
        // What must come after the last prompt, to the very end of the output.
        std::string after_prompt;
    } cases[] = {
        {"\x1b", {}, done},
        {"", {}, done},  // end of input reads as Esc
        {"\x1b", {"x"}, done + "Cross reference function disabled in this version.\n\n"},
        {"\x1b", {"f"}, done},  // Esc is tested before f replaces the key
    };
    for (const Case& c : cases) {
        // Each case starts without a catalogue, so the skeleton found below was made by this run.
        remove_file(home + "/quarv.cat");
        RunResult r = run(c.keys, c.args);
        EXPECT_EQ(r.status, 0);
        ASSERT_GE(r.out.size(), prompt.size() + c.after_prompt.size());
        // Compares only the end of the output, the prompt and what follows it; the size check
        // above keeps the unsigned subtraction from wrapping round.
        EXPECT_EQ(r.out.substr(r.out.size() - prompt.size() - c.after_prompt.size()), prompt + c.after_prompt);
        EXPECT_EQ(catalogue(), skeleton);
        // A backup comes only from a replacement, and no disk was merged.
        EXPECT_FALSE(file_exists(home + "/quarv.bak"));
    }
}

TEST_F(QuarvRun, EscInTheLabelDialogueSkipsTheDisk) {
    work_disk();
    ASSERT_EQ(run(" ").status, 0);
    std::string cat = catalogue(), bak = backup();
    // F asks for a label even though the disk has one, and Esc then leaves the dialogue. The input
    // ends there, which the next prompt reads as another Esc.
    RunResult r = run("F\x1b");
    EXPECT_NE(r.out.find("- > \x1b[2JAborted that operation, no changes\n\ndone\n" + prompt + done), std::string::npos)
        << r.out;
    // The step after the label is never reached: the disk is left without being scanned.
    EXPECT_EQ(r.out.find("Calculating"), std::string::npos);
    EXPECT_EQ(catalogue(), cat);
    // The backup still holds the catalogue from before the first run's merge. Had the skipped disk
    // caused a replacement, it would now equal the catalogue itself.
    EXPECT_EQ(backup(), bak);
    // Still the bytes the test wrote; a label written by the program would be filled up with
    // blanks.
    EXPECT_EQ(read_file(drive_a + "/.quarv-label"), "WORK\n");
}

TEST_F(QuarvRun, ExtendedKeyAtThePromptFeedsTheLabelDialogue) {
    file("one.txt", 1, utc(1990, 1, 1, 0, 0, 0));  // no label on this disk
    // NUL starts the disk; its second code (72, "H") is the first key of
    // the label entry.
    RunResult r = run(std::string("\0H\r", 3));
    EXPECT_NE(r.out.find("\n\nNo current label on disk\n\nEnter label, <Esc> to abort, or <cr> for no change - > H"),
              std::string::npos)
        << r.out;
    // The label file keeps the H as it was typed, with 10 blanks after it, while the catalogue
    // below has it in lower case.
    EXPECT_EQ(read_file(drive_a + "/.quarv-label"), "H          \n");
    EXPECT_NE(catalogue().find("one.txt      01/01/90 00:00:00       1 h           \\"), std::string::npos);
}

TEST_F(QuarvRun, RelativeCatalogueBaseIsFoundAgainAfterTheDisk) {
    work_disk();
    make_dirs(home + "/lists");
    RunOptions o;
    o.home = home;
    // The catalogue's name is relative to this folder, not to the home folder where the other
    // tests have theirs.
    o.cwd = home + "/lists";
    o.args = {"--memory=40000", "--drive", "A=" + drive_a, "-mine"};
    RunResult r = run_quarv(o, "  ");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("catalog file  is MINE.cat"), std::string::npos);
    // This is the message for a catalogue that cannot be opened for the merge. It would come if
    // the relative name were looked up from some other folder after the disk was read.
    EXPECT_EQ(r.out.find("Very strange"), std::string::npos) << r.out;
    // The second disk updated the catalogue made by the first.
    EXPECT_NE(read_file(home + "/lists/MINE.cat").find(readme), std::string::npos);
    // Both keys read the same disk, so after the second merge the backup, which is the result of
    // the first, differs from the catalogue at most in the free space.
    EXPECT_EQ(mask_free(read_file(home + "/lists/MINE.bak")), mask_free(read_file(home + "/lists/MINE.cat")));
}

TEST_F(QuarvRun, DriveNotReadyLeavesTheCatalogueAlone) {
    // An empty path stands for no --drive option at all, the other for an option that names a
    // folder which does not exist.
    for (std::string path : {std::string(), tmp / "missing"}) {
        remove_file(home + "/quarv.cat");
        RunOptions o;
        o.home = home;
        o.args = {"--memory=40000"};
        if (!path.empty()) o.args.insert(o.args.end(), {"--drive", "A=" + path});
        RunResult r = run_quarv(o, " ");
        // A disk that is not ready fails the run with 1, but the program goes on to the next
        // prompt; status 3 is for errors that end it.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(
            r.out.find(prompt + "\x1b[2JLogging in drive A, \nDrive A: is not ready, disk skipped\n" + prompt + done),
            std::string::npos)
            << r.out;
        // The empty catalogue was made at the start, before the drive was tried, and stays as it
        // was.
        EXPECT_EQ(catalogue(), skeleton);
        EXPECT_FALSE(file_exists(home + "/quarv.bak"));
        // Standard error says where it looked.
        if (path.empty()) {
            const std::string user = getpwuid(getuid())->pw_name;
            struct stat st;
            // The folder expected depends on the machine: /run/media/USER if that is a directory,
            // otherwise /media/USER.
            const std::string folder = stat(("/run/media/" + user).c_str(), &st) == 0 && S_ISDIR(st.st_mode)
                                           ? "/run/media/" + user
                                           : "/media/" + user;
            EXPECT_EQ(r.err, "quarv: nothing is mounted in " + folder + "; --drive A=PATH names a folder\n");
        } else {
            EXPECT_EQ(r.err, "quarv: " + path + ": No such file or directory\n");
        }
    }
}

TEST_F(QuarvRun, VanishedCatalogueIsVeryStrange) {
    work_disk();
    RunOptions o;
    o.home = home;
    o.args = {"--memory=40000", "--drive", "A=" + drive_a};
    Session s(o, false);
    // By the time of the prompt the program has found or made its catalogue. Removed any earlier,
    // the file would simply be made anew.
    ASSERT_TRUE(s.wait_for(prompt));
    remove_file(home + "/quarv.cat");
    s.send(" ");
    RunResult r = s.finish();
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("Sorting...done\n\n\nVery strange, cannot open c:\\quarv.cat for reading...\n\n"),
              std::string::npos)
        << r.out;
    // The run ends before there is anything to replace, and the scratch file may not stay behind.
    EXPECT_FALSE(file_exists(home + "/quarv.scr"));
}

TEST_F(QuarvRun, UnwritableScratchLeavesTheCatalogueAsItWas) {
    work_disk();
    ASSERT_EQ(run(" ").status, 0);
    std::string cat = catalogue(), bak = backup();
    // Forty more records in \docs, each 56 characters and CR LF, add 2320 bytes to the catalogue.
    for (int i = 0; i < 40; ++i) file("docs/more" + std::to_string(i) + ".txt", 1, utc(1999, 1, 1, 0, 0, 0));
    RunOptions o;
    o.home = home;
    o.args = {"--memory=40000", "--drive", "A=" + drive_a};
    // Leaves room for the old catalogue and 200 bytes more, so the scratch file opens and takes
    // its first records, and the writing fails partway through.
    o.file_size_limit = static_cast<long>(cat.size()) + 200;
    RunResult r = run_quarv(o, " ");
    // The disk is lost but the run is not: the program comes back to the prompt and ends with 1,
    // not 3.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nCannot write c:\\quarv.scr, catalog left as it was\n" + prompt + done), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "quarv: c:\\quarv.scr: File too large\n");
    EXPECT_EQ(r.out.find("Done with"), std::string::npos);
    EXPECT_EQ(catalogue(), cat);
    // The backup too is from before this run, so the failure came before any file of the set was
    // replaced.
    EXPECT_EQ(backup(), bak);
    EXPECT_FALSE(file_exists(home + "/quarv.scr"));
    EXPECT_FALSE(file_exists(home + "/quarv.$$$"));
}

TEST_F(QuarvRun, UnreadableCatalogueIsNeverReplaced) {
    make_dirs(home + "/quarv.cat");  // a directory where the catalogue should be
    RunResult r = run(" ");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("\n\nCannot read c:\\quarv.cat, aborting...\n\n"), std::string::npos) << r.out;
    // The system's own reason goes to standard error, under the catalogue's DOS name and not its
    // real path.
    EXPECT_EQ(r.err, "quarv: c:\\quarv.cat: Is a directory\n");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/quarv.cat"));
}

TEST_F(QuarvRun, ScratchFileInAFolderTheUserMayNotWriteEndsTheRun) {
    work_disk();
    ASSERT_EQ(run(" ").status, 0);
    const std::string cat = catalogue();
    ::chmod((home + "/quarv.cat").c_str(), 0666);
    open_to_all();
    RunOptions o = options();
    o.unprivileged = true;  // the home folder stays root's
    // The catalogue itself was opened to everyone above, so what stops this run is the folder,
    // where no new file can be made.
    RunResult r = run_quarv(o, " ");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("Sorting...done\n\n\nCannot open c:\\quarv.scr for writing...\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "quarv: c:\\quarv.scr: Permission denied\n");
    EXPECT_EQ(catalogue(), cat);
}

// A catalogue line too long for the memory there is ends the run in the
// middle of the merge: the scratch file goes with it.
TEST_F(QuarvRun, OutOfMemoryInTheMergeLeavesNoScratchFile) {
    work_disk();
    ASSERT_EQ(run(" ").status, 0);
    // The line is 80 << 20, or 83886080 bytes, and stands after the last good record, so the merge
    // is already under way when the program comes to it.
    const std::string cat = catalogue() + std::string(80 << 20, 'x') + "\r\n";
    write_file(home + "/quarv.cat", cat);
    RunOptions o = options();
    // A build without sanitizers: the address sanitizer's shadow memory
    // cannot live under an address-space limit, and its allocator aborts
    // where the program's own would fail.
    o.program = QUARV_INSIDE_BINARY;
    // The limit is 100663296 bytes of address space for the whole process. The long line alone
    // would take five sixths of it, which leaves no room for a second copy or a larger buffer.
    o.wrapper = {"prlimit", "--as=" + std::to_string(96L << 20)};
    RunResult r = run_quarv(o, " ");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("Out of memory, aborting...\n"), std::string::npos)
        << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_FALSE(file_exists(home + "/quarv.scr"));
    EXPECT_FALSE(file_exists(home + "/quarv.$$$"));
    // Compares the sizes and not the texts, so that a failure does not print 80 MB.
    EXPECT_EQ(read_file(home + "/quarv.cat").size(), cat.size());
}

TEST_F(QuarvRun, HostOptionErrorsEndBeforeAnythingElse) {
    RunOptions o;
    o.home = home;
    o.args = {"--memory=lots"};
    RunResult r = run_quarv(o, "");
    // Status 2 is for errors in the options. They are found before the start screen, so standard
    // output stays empty and no catalogue is made.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the very start, so this asks whether the message
    // begins with "quarv: ".
    EXPECT_EQ(r.err.rfind("quarv: ", 0), 0u) << r.err;
    EXPECT_FALSE(file_exists(home + "/quarv.cat"));
    o.args = {"--version"};
    r = run_quarv(o, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "quarv 03\n");
    // The host's options and the program's, in one text.
    o.args = {"--help"};
    r = run_quarv(o, "");
    EXPECT_EQ(r.status, 0);
    // Most parts begin with a line end, so an option counts only where it opens a line of its own
    // and not where another's text mentions it.
    for (const char* part : {"\n  --drive X=PATH ", "\n  --memory=BYTES ", "\n  --find PATTERN ", "\n  --disks ",
                             "\n  --duplicates ", "\n  --disk LABEL ", "\n  --remove LABEL ", "\n  --help ",
                             "\n  --version ", "\nProgram arguments:\n  d: ", "as in fxu.\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << r.out;
    o.args = {"--help", "--find", "x", "--disks"};  // answered only once every option is good
    r = run_quarv(o, "");
    // --find and --disks do not go together, and that error comes before the help, although --help
    // is the first option given.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
}

TEST_F(QuarvRun, BadDriveLetterEndsBeforeTheStartScreen) {
    RunResult r = run("", {"g:"});
    EXPECT_EQ(r.status, 3);
    // The whole of standard output: the letter is refused before the banner, and no catalogue is
    // made.
    EXPECT_EQ(r.out, "Invalid catalog drive specified, not A - F, aborting...");
    EXPECT_FALSE(file_exists(home + "/quarv.cat"));
}

}  // namespace

namespace {

// Makes a file of the given size without writing its bytes.
void sparse_file(const std::string& path, long long size, long long when) {
    write_file(path, "");
    // A failed assertion returns from this function only, not from the test that called it.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
    // Set last, because the truncate above changes the modification time.
    set_mtime(path, when);
}

TEST_F(QuarvRun, WalkOverARealTreeGivesTheRecordsByteForByte) {
    label("WORK");
    make_dirs(drive_a + "/docs");
    file("docs/readme.txt", 1234, utc(1988, 3, 8, 14, 2, 16));
    file("ROOT.TXT", 7, utc(1990, 6, 1, 12, 0, 0));
    file("READ", 3, utc(1991, 7, 2, 13, 14, 15));        // no extension
    file(".bashrc", 10, utc(2026, 12, 22, 23, 59, 58));  // hidden, an alias
    // Eight digits just fill the size column; the file below has nine, and its size must be given
    // in K.
    sparse_file(drive_a + "/eight.dat", 12345678, utc(2000, 1, 1, 0, 0, 0));
    // 123456789 / 1024 is 120563 and a remainder, so the record says 120563K. The odd second
    // becomes the even one below it, 59 to 58, as the 15 of READ becomes 14.
    sparse_file(drive_a + "/nine.dat", 123456789, utc(1999, 12, 31, 23, 59, 59));
    make_dirs(drive_a + "/empty/deep");  // no files of its own, one below
    file("empty/deep/inner.txt", 1, utc(1995, 5, 5, 5, 5, 4));
    file("My Holiday Photos.jpeg", 2, utc(1987, 8, 14, 12, 0, 0));
    RunResult r = run(" ", {"u"});
    EXPECT_EQ(r.status, 0);
    std::string cat = catalogue();
    // Goes past the end of the ruler line, 17 characters and CR LF, or 19, to the first file
    // record.
    std::string files = cat.substr(cat.find("|--------------->\r\n") + 19);
    // The records are sorted by the short names and not the real ones: .bashrc stands under B as
    // BASHRC~1, and the long name under M with its extension cut to three letters.
    EXPECT_EQ(files,
              "BASHRC~1     12/22/26 23:59:58      10 WORK        \\\r\n"
              "EIGHT.DAT    01/01/00 00:00:0012345678 WORK        \\\r\n"
              "INNER.TXT    05/05/95 05:05:04       1 WORK        \\EMPTY\\DEEP\r\n"
              "MYHOLI~1.JPE 08/14/87 12:00:00       2 WORK        \\\r\n"
              "NINE.DAT     12/31/99 23:59:58 120563K WORK        \\\r\n"
              "READ         07/02/91 13:14:14       3 WORK        \\\r\n"
              "README.TXT   03/08/88 14:02:16    1234 WORK        \\DOCS\r\n"
              "ROOT.TXT     06/01/90 12:00:00       7 WORK        \\\r\n");
    // An 8-digit size leaves no blank after the seconds; a file in the root
    // makes a line of 52 characters.
    std::size_t root = files.find("ROOT.TXT");
    // The 52 are 12 for the name, 8 each for date, time and size, 11 for the label, 1 for the
    // backslash and 4 blanks between the columns.
    EXPECT_EQ(files.find("\r\n", root) - root, 52u);
}

TEST_F(QuarvRun, TableOfThreeSlotsHoldsTwoFiles) {
    label("SMALL");
    file("one.txt", 1, utc(1990, 1, 1, 0, 0, 0));
    file("two.txt", 1, utc(1990, 1, 1, 0, 0, 0));
    RunOptions o;
    o.home = home;
    o.args = {"--memory=159", "--drive", "A=" + drive_a};  // 159 / 53 = 3 slots
    RunResult r = run_quarv(o, " ");
    EXPECT_NE(r.out.find("maximum files per disk 3\n"), std::string::npos);
    // Two files fit in three slots; one slot is not to be had for a file.
    EXPECT_NE(r.out.find("Adding new disk with 2 files"), std::string::npos) << r.out;

    // The third file is one too many for the same table.
    file("three.txt", 1, utc(1990, 1, 1, 0, 0, 0));
    std::string before = catalogue();
    r = run_quarv(o, " ");
    EXPECT_EQ(r.status, 3);
    // The figure in brackets is the number of files that fit, 2, and not the 3 slots of the start
    // screen.
    EXPECT_EQ(r.err,
              "quarv: the disk has more files than the record table holds (2); a larger --memory figure makes "
              "room\n");
    const std::string end = "Scanning files...Out of memory, aborting...\n";
    ASSERT_GE(r.out.size(), end.size());
    // The message follows "Scanning files..." on the same line and is the last thing printed.
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_EQ(catalogue(), before);
}

TEST_F(QuarvRun, TableWithNoSlotsEndsTheRunCleanly) {
    // Below 53 bytes the table holds no slot at all; nothing of it leaks.
    work_disk();
    // 52 is the largest figure that still gives no slot, as 52 / 53 is 0.
    for (const char* memory : {"--memory=0", "--memory=52"}) {
        RunOptions o;
        o.home = home;
        o.args = {memory, "--drive", "A=" + drive_a};
        // With Esc no disk is read, so an empty table is no error and the run ends with 0.
        RunResult r = run_quarv(o, "\x1b");
        EXPECT_EQ(r.status, 0) << memory << r.err;
        EXPECT_NE(r.out.find("maximum files per disk 0\n"), std::string::npos) << memory;
        EXPECT_EQ(r.err, "") << memory;
        r = run_quarv(o, " ");
        EXPECT_EQ(r.status, 3) << memory << r.err;
        EXPECT_NE(r.out.find("Scanning files...Out of memory, aborting...\n"), std::string::npos) << memory;
        // Standard error may well hold a message of the program's own here, so only a leak report
        // is looked for.
        EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << memory << r.err;
    }
}

TEST_F(QuarvRun, SeventyThousandFilesNeedNoMemoryOption) {
    // Past what DOS had room for; the figure is the host's own.
    label("BIG");
    const int count = 70000;
    for (int i = 0; i < count; ++i) {
        // Makes the files empty and with bare system calls, as there are so many. O_EXCL turns a
        // name used twice into an error, which would otherwise make the count wrong.
        int fd = ::open((drive_a + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ::close(fd);
    }
    memory = 0;
    RunResult r = run(" ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Out of memory"), std::string::npos);
    EXPECT_NE(r.out.find("Adding new disk with 70000 files"), std::string::npos) << r.out.substr(0, 2000);
    // The figure differs from machine to machine, so the head is checked only up to it, and the
    // number is then read from that place.
    const std::string head = expected::banner + "Available memory ";
    ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out.substr(0, 2000);
    // stoul stops at the comma after the figure.
    unsigned long figure = std::stoul(r.out.substr(head.size()));
    // At 53 bytes a slot, 70000 files need 3710000 bytes, more than the figure compared with here.
    EXPECT_GT(figure, 3473407ul);  // the machine has more than DOS had
}

// What of text a terminal would take for a command: a C1 control code in
// either form (C2 80 to C2 9F, or a byte 80h to 9Fh in no UTF-8 character),
// or an Esc that does not begin the program's own clear-screen sequence.
std::string first_command_in(const std::string& text) {
    // Plain char may be signed, and a byte such as 9Bh would then be negative and fail the
    // comparisons with 0x80 below.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = byte(i);
        if (c == 0x1b && text.compare(i, 4, "\x1b[2J") != 0) return "Esc at " + std::to_string(i);
        // Must come before the step over whole characters: C2 80 to C2 9F are well-formed UTF-8
        // and would be passed over there.
        if (c == 0xC2 && i + 1 < text.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F)
            return "UTF-8 C1 at " + std::to_string(i);
        // The length that the first byte announces: 2 for C3, 3 for E2, 4 for F0. Any other byte,
        // a stray continuation byte among them, counts as 1.
        std::size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        bool whole = length > 1 && i + length <= text.size();
        // Every byte after the first must have the form 10xxxxxx, or the sequence is no character
        // and its first byte is judged alone.
        for (std::size_t k = 1; whole && k < length; ++k) whole = (byte(i + k) & 0xC0) == 0x80;
        if (whole) {
            // Steps over the rest of the character, so that the 84h in C3 84 is not taken for a
            // control code. The loop itself adds the last 1.
            i += length - 1;
        } else if (c >= 0x80 && c <= 0x9F) {
            return "C1 byte at " + std::to_string(i);
        }
    }
    // Empty means that nothing was found, which is what the callers compare with.
    return "";
}

// Some literals below are split after an escape because the next character is a hex digit: in
// "\x9b31" the 3 and the 1 would be read as part of the escape.
TEST_F(QuarvRun, LabelsFromTheDiskReachTheScreenWithoutControlCodes) {
    file("one.txt", 1, utc(1990, 1, 1, 0, 0, 0));
    // The label file's line, and the label shown (upper-cased, before its
    // blanks). Beside the C1 codes, letters whose second byte lies in
    // 80h-9Fh or A0h-BFh (Ä, ß, é) stand as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"\x9b"
         "31mRED",
         "_31MRED"},
        {"\xc2\x9b"
         "31mRED",
         "_31MRED"},
        {"\x9d"
         "0;PWNED\x9c",
         "_0;PWNED_"},
        {"\xc2\x9d"
         "0;PWNED\xc2\x9c",
         "_0;PWNED_"},
        {"\x1b]0;T\x07", "_]0;T_"},
        {"\x85\xc2\x85\x9f", "___"},
        {"ABCDEFGHI\xc2\x85", "ABCDEFGHI_"},  // cut first: the two bytes fit, and become one _
        {"\xc3\x84rger", "\xc3\x84RGER"},
        {"Stra\xc3\x9f"
         "e",
         "STRA\xc3\x9f"
         "E"},
        {"caf\xc3\xa9", "CAF\xc3\xa9"},
        {"\xc3\x84\x9b\xc3\xa9\xc3\x9f", "\xc3\x84_\xc3\xa9\xc3\x9f"},
    };
    for (const auto& [line, shown] : cases) {
        label(line);
        // Without this the catalogue would still hold the labels of the cases before, and a
        // failure could not be put down to one label.
        remove_file(home + "/quarv.cat");
        RunResult r = run(" ");
        std::string padded = shown;
        // Fills up to 11 bytes and not 11 characters: a letter such as C3 84 counts as two, and
        // the label then has one blank fewer on the screen.
        padded.resize(11, ' ');
        EXPECT_NE(r.out.find("\nDone with " + padded + "\n"), std::string::npos) << shown << "\n" << r.out;
        EXPECT_EQ(first_command_in(r.out), "") << shown;
        // The catalogue can be shown on a terminal too, so the labels in it must meet the same
        // rule.
        EXPECT_EQ(first_command_in(catalogue()), "") << shown;
    }
}

TEST_F(QuarvRun, ALabelFileThatIsNoRegularFileIsNeverOpened) {
    file("one.txt", 1, utc(1990, 1, 1, 0, 0, 0));
    const std::string at = drive_a + "/.quarv-label";
    struct Case {
        const char* name;
        // Makes the node at the given path and returns 0 if that worked, like the system calls it
        // wraps.
        int (*make)(const char*);
    } cases[] = {
        // A FIFO no one writes: opening it to read would wait for ever.
        {"FIFO", [](const char* path) { return ::mkfifo(path, 0644); }},
        {"character device", [](const char* path) { return ::mknod(path, S_IFCHR | 0644, makedev(1, 3)); }},
        {"directory", [](const char* path) { return ::mkdir(path, 0755); }},
    };
    for (const Case& c : cases) {
        // Clears whatever the case before left there, be it a directory or not.
        std::filesystem::remove_all(at);
        if (c.make(at.c_str()) != 0) {
            ADD_FAILURE() << c.name << ": " << std::strerror(errno);
            // A node that cannot be made, such as a device without the rights for it, is reported
            // as a failure, but the other kinds are still tried.
            continue;
        }
        // Non-blocking, because the read below expects to find nothing and would otherwise wait
        // for ever.
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // The watch is set after the node is made and before the program starts, so the only
        // openings it can report are those during the run.
        ASSERT_GE(inotify_add_watch(watch, at.c_str(), IN_OPEN), 0) << c.name;
        RunResult r = run(" \x1b");  // no label: the dialogue comes, Esc leaves it
        EXPECT_NE(r.out.find("\n\nNo current label on disk\n\n"), std::string::npos) << c.name << r.out;
        EXPECT_EQ(r.status, 0) << c.name;
        char events[4096];
        // With no event waiting the read fails and gives -1; a count of bytes would mean that
        // something had opened the node.
        EXPECT_LT(::read(watch, events, sizeof events), 0) << c.name << " was opened";
        ::close(watch);
    }
}

}  // namespace
