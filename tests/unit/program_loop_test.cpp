// The disk loop against the fake DOS: the replacement of the catalogue when
// a step of it is refused, the drive and directory restored after it, and
// the names file around a disk: the aliases handed to the host for its
// walk, and the names file replaced with the catalogue.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "catalogue/catalogue.hpp"
#include "disk/disk.hpp"
#include "fake/fake_dos.hpp"
#include "program/program.hpp"
#include "texts.hpp"

namespace {

using expected::skeleton;

// Runs catalog_disk and disk_loop against a fake drive A: whose catalogue, backup and names file
// lie on C:, then compares screen text, files and globals with what is expected. A run settles the
// disk's label, walks the directories, sorts the records, and only then merges them into the
// catalogue through scratch files, a backup and renames. The tests break this chain at one point
// after another and check that the files, the current drive and directory, and the record count
// end as they should. Options, paths, the record table and exit_status are globals, so the fixture
// resets them around each test, and tests with a case table must also restore whatever an earlier
// case changed.
class DiskLoop : public ::testing::Test {
protected:
    FakeDos fake;
    // The reset comes first because build_catalog_paths reads options.catalog_base, which the
    // reset brings back to its default, c:\quarv. Index 2 of cwd is drive C:, where the run
    // starts, and index 0 is A:, the disk to be catalogued. Labels are 11 characters wide, so WORK
    // carries seven blanks.
    void SetUp() override {
        reset_run_state();
        fake.label = "WORK       ";
        fake.add_file("\\DOCS\\README.TXT", 1234, dos_date(1988, 3, 8), dos_time(14, 2, 16));
        fake.cwd[2] = "\\HOME";
        fake.files["C:\\QUARV.CAT"] = skeleton;
        fake.files["C:\\QUARV.BAK"] = "old backup\r\n";
        build_catalog_paths(options.catalog_base);
        size_record_table();
    }
    // The table is freed while record_table still refers to it, then the globals are reset for the
    // next test.
    void TearDown() override {
        heap_free(record_table);
        reset_run_state();
    }
};

// The four cases follow the order of the replacement: the new catalogue is written to .scr, the
// old one is linked as .$$$, that link is renamed to .bak, and .scr is renamed to .cat. Whichever
// step is refused, the catalogue keeps its old text and neither temporary file remains.
TEST_F(DiskLoop, RefusedReplacementStepsLeaveBothFiles) {
    struct Case {
        const char* name;
        bool refuse_links;
        std::string refuse_rename_to;
        // Number of bytes the scratch file accepts before writing fails; -2 means that no limit is
        // set at all.
        int scratch_limit;
        // The path that both the screen message and the error stream must name, which tells the
        // steps apart.
        std::string unwritten;
        // What the .bak file must hold afterwards: the old backup, unless the failure came after
        // the backup had been replaced.
        std::string backup;
        const char* reason;  // the fake's, on the error stream
    } cases[] = {
        {"scratch", false, "", 100, "c:\\quarv.scr", "old backup\r\n", "No space left on device"},
        {"link", true, "", -2, "c:\\quarv.$$$", "old backup\r\n", "Operation not permitted"},
        {"backup", false, "c:\\quarv.bak", -2, "c:\\quarv.bak", "old backup\r\n", "Permission denied"},
        // The backup is already the catalogue when the last rename fails.
        {"catalogue", false, "c:\\quarv.cat", -2, "c:\\quarv.cat", skeleton, "Permission denied"},
    };
    for (const Case& c : cases) {
        // A failed case leaves 1 here, so without this a later case that forgot to set the status
        // would still pass.
        exit_status = 0;
        // Both files are written anew for each case, since a run may replace the backup even when
        // it fails, as the last case shows.
        fake.files["C:\\QUARV.CAT"] = skeleton;
        fake.files["C:\\QUARV.BAK"] = "old backup\r\n";
        fake.refuse_links = c.refuse_links;
        fake.refuse_rename_to = c.refuse_rename_to;
        // The limit from the first case would otherwise stop every later one at the scratch file,
        // before its own step is reached.
        fake.write_limit.clear();
        if (c.scratch_limit != -2) fake.write_limit["C:\\QUARV.SCR"] = c.scratch_limit;
        fake.output.clear();
        fake.errors.clear();
        catalog_disk(' ');
        EXPECT_NE(fake.output.find("\nCannot write " + c.unwritten + ", catalog left as it was\n"), std::string::npos)
            << c.name << fake.output;
        // The whole error stream is compared, so a failed step must report exactly one line and
        // the cleanup after it none.
        EXPECT_EQ(fake.errors, "quarv: " + c.unwritten + ": " + c.reason + "\n") << c.name;
        // However the replacement ends, each hold on the signals must have been released.
        EXPECT_EQ(fake.signals_held, 0) << c.name;
        EXPECT_EQ(fake.output.find("Done with"), std::string::npos) << c.name;
        EXPECT_EQ(fake.files["C:\\QUARV.CAT"], skeleton) << c.name;
        EXPECT_EQ(fake.files["C:\\QUARV.BAK"], c.backup) << c.name;
        EXPECT_EQ(fake.files.count("C:\\QUARV.SCR"), 0u) << c.name;
        EXPECT_EQ(fake.files.count("C:\\QUARV.$$$"), 0u) << c.name;
        EXPECT_TRUE(fake.guarded.empty()) << c.name;
        EXPECT_EQ(exit_status, 1) << c.name;
        // The records of the walk are dropped although the disk itself was read without trouble.
        EXPECT_EQ(file_count, 0) << c.name;
        // Drive 2 is C:, so the run must come back from A: even when the update fails.
        EXPECT_EQ(fake.drive, 2) << c.name;
        EXPECT_EQ(fake.cwd[2], "\\HOME") << c.name;
    }
}

// A read error must not be taken for the end of the catalogue. If it were, the new catalogue would
// be built from the part read so far, and the lines of other disks behind that point would be
// lost.
TEST_F(DiskLoop, CatalogueReadErrorDropsTheUpdate) {
    const std::string other = "other.txt    01/01/90 00:00:00       1 games       \\\r\n";
    fake.files["C:\\QUARV.CAT"] = skeleton + other;
    // The offset is the first byte after the skeleton, so everything before it reads normally and
    // only the line of the games disk is out of reach.
    fake.read_error_at["C:\\QUARV.CAT"] = skeleton.size();  // before the other disk's line
    catalog_disk(' ');
    EXPECT_NE(fake.output.find("\nCannot read c:\\quarv.cat, catalog left as it was\n"), std::string::npos)
        << fake.output;
    EXPECT_EQ(fake.output.find("Done with"), std::string::npos);
    EXPECT_EQ(fake.files["C:\\QUARV.CAT"], skeleton + other);
    EXPECT_EQ(fake.files["C:\\QUARV.BAK"], "old backup\r\n");
    EXPECT_EQ(fake.files.count("C:\\QUARV.SCR"), 0u);
    EXPECT_EQ(file_count, 0);
    EXPECT_EQ(exit_status, 1);
}

// A root that cannot be listed yields no files, just like an empty disk. Merging that result would
// delete the lines the catalogue already has for WORK, so the disk has to be skipped instead.
TEST_F(DiskLoop, UnlistableRootIsNotAnEmptyDisk) {
    const std::string mine = "readme.txt   03/08/88 14:02:16    1234 work        \\docs\r\n";
    fake.files["C:\\QUARV.CAT"] = skeleton + mine;
    fake.dir("\\").refuse_list = true;
    catalog_disk(' ');
    EXPECT_NE(fake.output.find("Scanning files...\nDrive A: is not ready, disk skipped\n"), std::string::npos)
        << fake.output;
    // "Del:" would show that the merge had begun to remove this disk's old lines.
    EXPECT_EQ(fake.output.find("Del:"), std::string::npos);
    EXPECT_EQ(fake.files["C:\\QUARV.CAT"], skeleton + mine);
    EXPECT_EQ(exit_status, 1);
    EXPECT_EQ(fake.drive, 2);
    EXPECT_EQ(fake.cwd[2], "\\HOME");
}

TEST_F(DiskLoop, DiskThatWasNotReadLeavesTheCatalogueAlone) {
    // Each point at which the walk finds that it has not read the disk:
    // whatever it read before is dropped, and nothing is merged.
    const std::string mine = "old.txt      03/08/88 14:02:16       1 work        \\docs\r\n";
    struct Case {
        const char* name;
        // Called inside the loop after the reset of the fake, so that the resets do not undo what
        // the case sets up.
        std::function<void()> arrange;
    } cases[] = {
        {"the way back up from a directory fails", [&] { fake.dir("\\DOCS\\SUB").refuse_leave = true; }},
        {"another disk in the drive by the end",
         [&] { fake.dir("\\DOCS").when_listed = [&] { fake.identity[0].inode = 2; }; }},
        {"the drive gone by the end", [&] { fake.dir("\\DOCS").when_listed = [&] { fake.ready[0] = false; }; }},
    };
    // The extra files give the walk records to drop and a second directory level, which the
    // refused way back up needs.
    fake.add_file("\\ROOT.TXT", 1, dos_date(1988, 3, 8), 0);
    fake.add_file("\\DOCS\\SUB\\DEEP.TXT", 1, dos_date(1988, 3, 8), 0);
    // Taken before any walk, with the record table already counted, so that a record left behind
    // by a case shows as a lower figure.
    const std::uint32_t memory = memory_figure();
    for (const Case& c : cases) {
        // Undoes what each case arranges: the refused way up, the hook on the listing, the
        // exchanged disk and the empty drive.
        fake.dir("\\DOCS\\SUB").refuse_leave = false;
        fake.dir("\\DOCS").when_listed = nullptr;
        fake.identity[0] = DriveIdentity{};
        fake.ready[0] = true;
        fake.files["C:\\QUARV.CAT"] = skeleton + mine;
        fake.output.clear();
        exit_status = 0;
        c.arrange();

        catalog_disk(' ');

        EXPECT_NE(fake.output.find("Scanning files...\nDrive A: is not ready, disk skipped\n"), std::string::npos)
            << c.name << fake.output;
        EXPECT_EQ(fake.output.find("Done!"), std::string::npos) << c.name;
        EXPECT_EQ(fake.output.find("Reset drive"), std::string::npos) << c.name;
        EXPECT_EQ(fake.files["C:\\QUARV.CAT"], skeleton + mine) << c.name;
        EXPECT_EQ(fake.files["C:\\QUARV.BAK"], "old backup\r\n") << c.name;
        // No scratch file shows that the run stopped before the update, not in the middle of it.
        EXPECT_EQ(fake.files.count("C:\\QUARV.SCR"), 0u) << c.name;
        EXPECT_EQ(file_count, 0) << c.name;
        EXPECT_EQ(memory_figure(), memory) << c.name;  // the records read are freed
        EXPECT_EQ(exit_status, 1) << c.name;
        EXPECT_EQ(fake.drive, 2) << c.name;
        EXPECT_EQ(fake.cwd[2], "\\HOME") << c.name;
    }
}

// The counterpart of the refused steps: the skeleton moves to the backup, replacing the old one,
// and the new catalogue takes its place.
TEST_F(DiskLoop, SuccessfulUpdateKeepsThePreviousCatalogueAsBackup) {
    catalog_disk(' ');
    EXPECT_NE(fake.output.find("\nDone with WORK       \n"), std::string::npos) << fake.output;
    EXPECT_EQ(fake.files["C:\\QUARV.BAK"], skeleton);
    // The file from SetUp as a catalogue line: 8 March 1988 becomes 03/08/88, and name, label and
    // directory are in lower case. DOS keeps seconds in steps of two, so 16 comes through
    // unchanged.
    EXPECT_NE(fake.files["C:\\QUARV.CAT"].find("readme.txt   03/08/88 14:02:16    1234 work        \\docs\r\n"),
              std::string::npos);
    EXPECT_EQ(fake.files.count("C:\\QUARV.SCR"), 0u);
    EXPECT_EQ(fake.files.count("C:\\QUARV.$$$"), 0u);
    EXPECT_TRUE(fake.guarded.empty());
    EXPECT_EQ(exit_status, 0);
    EXPECT_EQ(fake.drive, 2);
    EXPECT_EQ(fake.cwd[2], "\\HOME");
    // The catalogued drive is left at its root too, though the walk went down into \DOCS.
    EXPECT_EQ(fake.cwd[0], "\\");
}

TEST_F(DiskLoop, ACatalogueHeldByAnotherRunIsWaitedFor) {
    // One attempt to lock is refused, so the run has to wait once and then goes on.
    fake.busy_locks = 1;
    catalog_disk(' ');
    // The place of the waiting text shows that the lock is taken after the scan and the sort, just
    // before the merge, so another run is not held up while this disk is being read.
    EXPECT_NE(fake.output.find("Sorting...done\nWaiting for c:\\quarv.cat...done\nAdding new disk"), std::string::npos)
        << fake.output;
    EXPECT_NE(fake.output.find("\nDone with WORK       \n"), std::string::npos);
    EXPECT_EQ(exit_status, 0);
}

TEST_F(DiskLoop, ForcedLabelAndCrossReferenceNotice) {
    options.force_new_label = true;
    options.cross_reference = true;
    // The first key answers the insert prompt, Enter closes the label dialogue, and Esc at the
    // next insert prompt ends the loop, which leaves disk_loop by throwing ProgramEnd.
    fake.keys("x\r\x1b");  // any key becomes F; Enter keeps the label
    EXPECT_THROW(disk_loop(), ProgramEnd);
    EXPECT_NE(fake.output.find("\n\nCurrent label name is WORK       "), std::string::npos);
    // The label is written once even though Enter left it unchanged. The check is an ASSERT
    // because the next line reads the first element.
    ASSERT_EQ(fake.label_writes.size(), 1u);
    EXPECT_EQ(fake.label_writes[0].op, "rename");
    const std::string end =
        "\nInsert disk, then (F)orce, <Space>, or <Esc> ->\n\nDone\n\n"
        "Cross reference function disabled in this version.\n\n";
    // The sizes are unsigned, so a shorter output would make the subtraction below wrap around;
    // the ASSERT stops the test before that.
    ASSERT_GE(fake.output.size(), end.size());
    EXPECT_EQ(fake.output.substr(fake.output.size() - end.size()), end);
}

// ---- the names file around a disk ----

// The aliases handed over for a directory, as "host>dos" texts.
std::vector<std::string> shown(const RecordedNames& names, const char* directory) {
    // Keeps the order in which of() returns the aliases, so the comparisons below check that order
    // as well.
    std::vector<std::string> out;
    for (const RecordedNames::Alias& a : names.of(directory))
        out.push_back(std::string(a.host) + ">" + std::string(a.dos));
    return out;
}

using Shown = std::vector<std::string>;

// Only well-formed lines under the label of the disk in the drive count, and only those whose DOS
// name is not simply the host name in capitals. The GAMES line, the line for Docs and the line
// without tabs therefore do not appear in the expected lists.
TEST_F(DiskLoop, TheDisksAliasesNameItsWalkOnly) {
    fake.files["C:\\QUARV.NAM"] =
        "GAMES      \t\\DOCS\\MYHOLI~1.JPE\tNot this disk.jpeg\n"
        "WORK       \t\\DOCS\tDocs\n"                  // a DOS name of its own
        "WORK       \t\\DOCS\\FOO~1.TXT\tFoo~1.txt\n"  // one like an alias: kept reserved
        "WORK       \t\\DOCS\\MYHOLI~1.JPE\tMy Holiday.jpeg\n"
        "WORK       \t\\DOCS\\README~1.TXT\treadme.txt\n"  // lost to README.TXT
        "WORK       \t\\TAB~1\ta\\tb\n"
        "WORK       \tno tabs here\n";
    catalog_disk(' ');
    // The names are handed over twice: once before the walk, and once empty after it, so that they
    // do not affect later access to the drive.
    ASSERT_EQ(fake.recorded_given.size(), 2u);
    const auto& [drive, names] = fake.recorded_given[0];
    EXPECT_EQ(drive, 0);
    EXPECT_EQ(shown(names, "\\DOCS"),
              (Shown{"Foo~1.txt>FOO~1.TXT", "My Holiday.jpeg>MYHOLI~1.JPE", "readme.txt>README~1.TXT"}));
    // The file holds a backslash and the letter t, and the host name gets a real tab, so escapes
    // are decoded on reading.
    EXPECT_EQ(shown(names, "\\"), (Shown{"a\tb>TAB~1"}));
    // MYHOLI~1.JPE is an entry of \DOCS and not a directory with aliases, so asking for it yields
    // an empty list.
    EXPECT_EQ(shown(names, "\\DOCS\\MYHOLI~1.JPE"), Shown{});
    // Taken back once the walk is done.
    EXPECT_EQ(fake.recorded_given[1].first, 0);
    EXPECT_TRUE(fake.recorded_given[1].second.empty());
}

TEST_F(DiskLoop, NoAliasesFromANamesFileThatCannotBeReadWhole) {
    const std::string names = "WORK       \t\\MYHOLI~1.JPE\tMy Holiday.jpeg\n";
    fake.files["C:\\QUARV.NAM"] = names + names;
    // The error strikes three bytes into the second line, when the first has already been read
    // whole. Even that first alias must not be used, since nobody can tell what the rest would
    // have said.
    fake.read_error_at["C:\\QUARV.NAM"] = names.size() + 3;
    catalog_disk(' ');
    ASSERT_EQ(fake.recorded_given.size(), 2u);
    EXPECT_TRUE(fake.recorded_given[0].second.empty());
}

TEST_F(DiskLoop, SkippedDiskReadsNoNames) {
    fake.keys("\x1b");  // Esc in the label dialogue
    catalog_disk('F');
    // Esc ends the dialogue before the walk, so not even the empty list that takes the names back
    // is handed over.
    EXPECT_TRUE(fake.recorded_given.empty());
}

// ---- one label, one disk ----

TEST_F(DiskLoop, ALabelOfAnotherDiskIsAskedAgain) {
    const std::string work = "WORK       ", games = "GAMES      ";
    auto belongs = [](const std::string& label) {
        return "\n\nLabel " + label + " belongs to another disk in the catalog";
    };
    auto current = [](const std::string& label) { return "\n\nCurrent label name is " + label; };
    const std::string prompt = "\n\nEnter label, <Esc> to abort, or <cr> for no change - > ";
    const std::string aborted = "\x1b[2JAborted that operation, no changes\n\n";
    // An identity is kept in the names file as a line with an empty path: label, tab, tab,
    // identity.
    const std::string games_a = "GAMES      \t\tuuid-g\n", work_a = "WORK       \t\tuuid-a\n";
    // The catalogue holds two files of WORK and one of GAMES.
    auto asked = [](int files, const std::string& label) {
        return "\nThe catalog's " + std::to_string(files) + " files of " + label +
               " will be deleted. Same disk, formatted again? (Y/N) ";
    };
    // The label column counts without regard to case: "work" and "WORK" are two files of the same
    // label, so the question about WORK says 2 and the one about GAMES says 1.
    const std::string catalogue = skeleton +
                                  "a.txt        01/01/90 00:00:00       1 games       \\\r\n"
                                  "b.txt        01/01/90 00:00:00       1 work        \\\r\n"
                                  "c.txt        01/01/90 00:00:00       1 WORK        \\sub\r\n";
    // An extended key arrives as two characters, the first of them NUL. The length is given
    // because a plain string literal would end at that NUL.
    const std::string extended("\0;", 2);
    struct Case {
        const char* name;
        std::optional<std::string> uuid;  // the disk's
        std::string names;                // the names file before
        // What was pressed at the insert prompt: a blank takes the disk as it is, F opens the
        // label dialogue in any case.
        char key;
        // Keys typed during the dialogue. Each case must use up all of them, which is checked at
        // the end of the loop.
        std::string keys;
        std::string dialogue;             // between "Reading Volume Label..." and "done\n"
        // A typed label is written as typed and padded, even if it then turns out to belong to
        // another disk. Enter alone writes only after Y: "\rNnew\r" leaves just "rename new",
        // while "\ry" leaves "rename WORK".
        std::vector<std::string> writes;  // "op label"
        std::string merged;               // "Done with" label; empty when skipped
        // The lines stand in the order of their labels: NEW goes before WORK and X after it. After
        // a Y the new identity replaces the old one instead of being added to it.
        std::string names_after;
    } cases[] = {
        {"its own disk", "uuid-a", work_a, ' ', "", "", {}, work, work_a},
        {"a label typed keeps both",
         "uuid-b",
         work_a,
         ' ',
         "new\r",
         belongs(work) + current(work) + prompt + "new",
         {"rename new        "},
         "NEW        ",
         "NEW        \t\tuuid-b\n" + work_a},
        {"a typed label is checked again",
         "uuid-b",
         games_a + work_a,
         ' ',
         "games\rx\r",
         belongs(work) + current(work) + prompt + "games" + belongs(games) + current(games) + prompt + "x",
         {"rename games      ", "rename x          "},
         "X          ",
         games_a + work_a + "X          \t\tuuid-b\n"},
        {"Enter alone, then Y: the same disk",
         "uuid-b",
         games_a + work_a,
         ' ',
         "\ry",
         belongs(work) + current(work) + prompt + asked(2, work),
         {"rename WORK       "},
         work,
         games_a + "WORK       \t\tuuid-b\n"},
        {"Enter alone, then N: a label typed",
         "uuid-b",
         work_a,
         ' ',
         "\rNnew\r",
         belongs(work) + current(work) + prompt + asked(2, work) + current(work) + prompt + "new",
         {"rename new        "},
         "NEW        ",
         "NEW        \t\tuuid-b\n" + work_a},
        {"Enter, an extended key, then Esc at the question",
         "uuid-b",
         work_a,
         ' ',
         "\r\r\r" + extended + "\r\x1b",
         belongs(work) + current(work) + prompt + asked(2, work) + current(work) + prompt + asked(2, work) +
             current(work) + prompt + asked(2, work) + aborted,
         {},
         "",
         work_a},
        {"a forced label is checked",
         "uuid-b",
         games_a + work_a,
         'F',
         "games\r\rY",
         current(work) + prompt + "games" + belongs(games) + current(games) + prompt + asked(1, games),
         {"rename games      ", "rename GAMES      "},
         games,
         "GAMES      \t\tuuid-b\n" + work_a},
        {"Esc skips the disk",
         "uuid-b",
         work_a,
         ' ',
         "ab\x1b",
         belongs(work) + current(work) + prompt + "ab" + aborted,
         {},
         "",
         work_a},
        {"a disk without identity", std::nullopt, work_a, ' ', "", "", {}, work, work_a},
        {"no identity recorded yet", "uuid-b", games_a, ' ', "", "", {}, work, games_a + "WORK       \t\tuuid-b\n"},
    };
    for (const Case& c : cases) {
        // Cases write labels to the disk, so each starts again from WORK.
        fake.label = work;
        fake.uuid = c.uuid;
        fake.files["C:\\QUARV.CAT"] = catalogue;
        fake.files["C:\\QUARV.NAM"] = c.names;
        fake.label_writes.clear();
        fake.output.clear();
        fake.keys(c.keys);
        exit_status = 0;

        catalog_disk(c.key);

        // The dialogue is matched together with the text on both sides of it, so an extra or
        // missing question fails the case.
        EXPECT_NE(fake.output.find("Reading Volume Label..." + c.dialogue + "done\n"), std::string::npos)
            << c.name << fake.output;
        std::vector<std::string> writes;
        for (const auto& w : fake.label_writes) writes.push_back(w.op + " " + w.label);
        EXPECT_EQ(writes, c.writes) << c.name;
        // A skipped disk must not even be scanned; a merged one must be reported under its final
        // label, in capitals.
        if (c.merged.empty())
            EXPECT_EQ(fake.output.find("Scanning"), std::string::npos) << c.name;
        else
            EXPECT_NE(fake.output.find("\nDone with " + c.merged + "\n"), std::string::npos) << c.name;
        EXPECT_EQ(fake.files["C:\\QUARV.NAM"], c.names_after) << c.name;
        EXPECT_TRUE(fake.key_queue.empty()) << c.name;
        // Skipping a disk with Esc is the user's choice and not an error, so the status stays 0
        // there too.
        EXPECT_EQ(exit_status, 0) << c.name;
    }
}

// The identity is checked a second time when the update starts. The merge goes on if the names
// file then records no identity for the label, this disk's own, or the one the user has just said
// is this disk; with uuid-b in the drive and uuid-a confirmed, finding uuid-c is refused.
TEST_F(DiskLoop, ALookAlikeMergedMeanwhileIsNotDeleted) {
    // Another run merges a disk between this disk's label and its update:
    // the catalogue and names file then hold what that run wrote. Where
    // this disk is merged, that line is its own.
    const std::string work = "WORK       ";
    const std::string theirs = "other.txt    01/01/90 00:00:00       5 work        \\\r\n";
    auto identity = [&](const std::string& uuid) { return work + "\t\t" + uuid + "\n"; };
    struct Case {
        const char* name;
        std::string before;     // the names file when the label is settled
        std::string keys;       // the dialogue, when there is one
        std::string meanwhile;  // the names file the other run left
        bool merged;
    } cases[] = {
        {"none recorded, then another disk's", "", "", identity("uuid-c"), false},
        {"its own, then another disk's", identity("uuid-b"), "", identity("uuid-c"), false},
        {"another disk's, said to be this one, then a third", identity("uuid-a"), "\ry", identity("uuid-c"), false},
        {"another disk's, said to be this one, unchanged", identity("uuid-a"), "\ry", identity("uuid-a"), true},
        {"none recorded, then its own", "", "", identity("uuid-b"), true},
        {"its own, then none", identity("uuid-b"), "", "", true},
    };
    for (const Case& c : cases) {
        fake.label = work;
        fake.uuid = "uuid-b";
        fake.files["C:\\QUARV.CAT"] = skeleton;
        fake.files["C:\\QUARV.NAM"] = c.before;
        // An empty text stands for no names file at all, so the entry just made is removed again.
        if (c.before.empty()) fake.files.erase("C:\\QUARV.NAM");
        fake.label_writes.clear();
        fake.output.clear();
        fake.keys(c.keys);
        exit_status = 0;
        const std::string catalogue = skeleton + theirs;
        // The listing of the root comes after the label has been settled and before the update,
        // which is the gap in which the other run has to write.
        fake.dir("\\").when_listed = [&] {
            fake.files["C:\\QUARV.CAT"] = catalogue;
            fake.files["C:\\QUARV.NAM"] = c.meanwhile;
        };

        catalog_disk(' ');

        const std::string refused =
            "\nLabel WORK        belongs to another disk in the catalog, catalog left as it was\n";
        if (c.merged) {
            EXPECT_NE(fake.output.find("\nDone with WORK       \n"), std::string::npos) << c.name << fake.output;
            EXPECT_EQ(exit_status, 0) << c.name;
        } else {
            // The refusal must come before any line is removed, so no "Del:" may appear.
            EXPECT_EQ(fake.output.find("Del:"), std::string::npos) << c.name << fake.output;
            const std::string end = "Sorting...done\n" + refused;
            // The last occurrence has to reach the very end of the output, so nothing is printed
            // after the refusal.
            EXPECT_EQ(fake.output.rfind(end), fake.output.size() - end.size()) << c.name << fake.output;
            EXPECT_EQ(fake.output.find("Done with"), std::string::npos) << c.name;
            // The other run's catalogue must survive, not the skeleton that was there when this
            // run began.
            EXPECT_EQ(fake.files["C:\\QUARV.CAT"], catalogue) << c.name;
            EXPECT_EQ(fake.files["C:\\QUARV.NAM"], c.meanwhile) << c.name;
            EXPECT_EQ(fake.files.count("C:\\QUARV.SCR"), 0u) << c.name;
            EXPECT_EQ(exit_status, 1) << c.name;
            EXPECT_EQ(file_count, 0u) << c.name;
        }
        EXPECT_TRUE(fake.key_queue.empty()) << c.name;
        // The hook refers to locals of this pass of the loop, so it is removed before they go out
        // of scope.
        fake.dir("\\").when_listed = nullptr;
    }
}

// A path without a root is tied to the directory the program started in, and one without a drive
// to the starting drive. Paths naming another drive come back unchanged, case included, while c:
// for the starting drive becomes C:. The name ".nam" is what an empty catalogue base gives.
TEST(NamesPath, FoundAsTheCatalogueWillBe) {
    // Starting on C: in \HOME; the disk is read from the root of A:.
    const std::pair<const char*, const char*> cases[] = {
        {"c:\\quarv.nam", "C:\\quarv.nam"},
        {"\\cat\\all.nam", "C:\\cat\\all.nam"},
        {"CAT\\ALL.nam", "C:\\HOME\\CAT\\ALL.nam"},
        {"c:REL.nam", "C:\\HOME\\REL.nam"},
        {"/x.nam", "C:/x.nam"},
        {"d:\\rel.nam", "d:\\rel.nam"},
        {"a:rel.nam", "a:rel.nam"},  // the catalogued drive is at its root then as later
        {".nam", "C:\\HOME\\.nam"},
    };
    for (const auto& [path, found] : cases) EXPECT_EQ(path_from_start(path, 2, "C:\\HOME"), found) << path;
    // A start directory that is itself the root already ends in a backslash, and no second one may
    // be added.
    EXPECT_EQ(path_from_start("rel.nam", 2, "C:\\"), "C:\\rel.nam");
}

// The entries of \DOCS under their host names: an alias, and the folder
// itself in mixed case.
void give_host_names(FakeDos& fake) {
    fake.add_file("\\DOCS\\MYHOLI~1.JPE", 10, dos_date(1988, 3, 8), dos_time(14, 2, 16));
    // back() is the entry added just above, so these two lines belong together.
    fake.dir("\\DOCS").entries.back().host = "My Holiday.jpeg";
    // \DOCS is the first entry of the root because the fixture's SetUp adds a file below it before
    // anything else.
    fake.dir("\\").entries[0].host = "Docs";
}

// The WORK lines are rebuilt from the walk: OLD~1.TXT is no longer on the disk and goes, while
// Docs and My Holiday.jpeg come in. README.TXT has no host name of its own and gets no line, and
// the GAMES line stays as it was.
TEST_F(DiskLoop, NamesFileReplacedWithTheCatalogue) {
    give_host_names(fake);
    fake.files["C:\\QUARV.NAM"] =
        "GAMES      \t\\X~1\tx y\n"
        "WORK       \t\\OLD~1.TXT\told one.txt\n";
    catalog_disk(' ');
    EXPECT_NE(fake.output.find("\nDone with WORK       \n"), std::string::npos) << fake.output;
    EXPECT_EQ(fake.files["C:\\QUARV.NAM"],
              "GAMES      \t\\X~1\tx y\n"
              "WORK       \t\\DOCS\tDocs\n"
              "WORK       \t\\DOCS\\MYHOLI~1.JPE\tMy Holiday.jpeg\n");
    EXPECT_EQ(fake.files.count("C:\\QUARV.NSC"), 0u);
    EXPECT_EQ(exit_status, 0);
    // Both renames in one hold of the ending signals, released after.
    EXPECT_EQ(fake.renamed_while_held, (std::vector<std::string>{"C:\\QUARV.NAM", "C:\\QUARV.CAT"}));
    EXPECT_EQ(fake.signals_held, 0);

    // With no line left, no names file.
    fake.files["C:\\QUARV.NAM"] = "WORK       \t\\OLD~1.TXT\told one.txt\n";
    // Takes back what give_host_names did, so the disk has no name left worth recording and the
    // old WORK line has no file behind it.
    fake.dir("\\").entries[0].host.clear();
    fake.dir("\\DOCS").entries.pop_back();
    catalog_disk(' ');
    EXPECT_NE(fake.output.find("\nDone with WORK       \n"), std::string::npos);
    // An empty result removes the file instead of leaving one of zero length.
    EXPECT_EQ(fake.files.count("C:\\QUARV.NAM"), 0u);
    EXPECT_EQ(fake.files.count("C:\\QUARV.NSC"), 0u);
}

TEST_F(DiskLoop, NamesFileThatCannotBeReadOrWrittenDropsTheUpdate) {
    const std::string names = "GAMES      \t\\X~1\tx y\n";
    // The cases follow the order of the update: the names file is read, its scratch file is
    // created and filled, and finally it is renamed. A limit of -1 refuses the file from the
    // start; 10 lets ten bytes through.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;
        std::string backup;
    } cases[] = {
        {"names file read error", [&] { fake.read_error_at["C:\\QUARV.NAM"] = 3; },
         "\nCannot read c:\\quarv.nam, catalog left as it was\n", "old backup\r\n"},
        {"its scratch file refused", [&] { fake.write_limit["C:\\QUARV.NSC"] = -1; },
         "\nCannot write c:\\quarv.nsc, catalog left as it was\n", "old backup\r\n"},
        {"its scratch file cut short", [&] { fake.write_limit["C:\\QUARV.NSC"] = 10; },
         "\nCannot write c:\\quarv.nsc, catalog left as it was\n", "old backup\r\n"},
        // Step 3: the backup is already a copy of the catalogue.
        {"its rename refused", [&] { fake.refuse_rename_to = "c:\\quarv.nam"; },
         "\nCannot write c:\\quarv.nam, catalog left as it was\n", skeleton},
    };
    // Host names on the disk give the new names file lines to write. This is done once, before the
    // loop, because a second call would add the same file again.
    give_host_names(fake);
    for (const Case& c : cases) {
        fake.files["C:\\QUARV.CAT"] = skeleton;
        fake.files["C:\\QUARV.BAK"] = "old backup\r\n";
        fake.files["C:\\QUARV.NAM"] = names;
        // Cleared before arrange() so that each case fails at its own step alone.
        fake.read_error_at.clear();
        fake.write_limit.clear();
        fake.refuse_rename_to.clear();
        fake.output.clear();
        exit_status = 0;
        c.arrange();
        catalog_disk(' ');
        EXPECT_NE(fake.output.find(c.message), std::string::npos) << c.name << fake.output;
        EXPECT_EQ(fake.output.find("Done with"), std::string::npos) << c.name;
        EXPECT_EQ(fake.files["C:\\QUARV.CAT"], skeleton) << c.name;
        // Catalogue and names file must stay a matching pair, so a failure in either one leaves
        // both with their old text.
        EXPECT_EQ(fake.files["C:\\QUARV.NAM"], names) << c.name;
        EXPECT_EQ(fake.files["C:\\QUARV.BAK"], c.backup) << c.name;
        for (const char* gone : {"C:\\QUARV.SCR", "C:\\QUARV.NSC", "C:\\QUARV.$$$"})
            EXPECT_EQ(fake.files.count(gone), 0u) << c.name << " " << gone;
        EXPECT_EQ(exit_status, 1) << c.name;
        EXPECT_EQ(file_count, 0u) << c.name;
    }
}

}  // namespace
