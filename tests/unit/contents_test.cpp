// Files' contents read while a disk is catalogued, against the fake DOS:
// which files are read, the checksum file's bytes, what a reading finds,
// and the checksum file's share of the update.
#include <gtest/gtest.h>

#include "catalogue/catalogue.hpp"
#include "contents/contents.hpp"
#include "disk/disk.hpp"
#include "fake/fake_dos.hpp"
#include "program/program.hpp"
#include "texts.hpp"

namespace {

using expected::skeleton;

// Digest, in hex, of the text the fake serves as a file's contents. The expectations below show
// that text for a file with no override: the path in lower case with `/` between names, a colon
// and the size, as in "docs/readme.txt:1234".
std::string hex_of(const std::string& contents) { return digest_hex(fake_content(contents).digest); }

class Contents : public ::testing::Test {
protected:
    FakeDos fake;
    // The reset comes first so that the mode and the fake's tree are set on a clean state. The
    // catalogue's paths are built and the record table sized before a test calls run_disk, which
    // does neither.
    void SetUp() override {
        reset_run_state();
        contents_mode = ContentsMode::checksums;
        fake.label = "WORK       ";
        fake.add_file("\\DOCS\\README.TXT", 1234, dos_date(1988, 3, 8), dos_time(14, 2, 16));
        fake.add_file("\\BIG.MOV", 123456789, dos_date(2024, 7, 1), dos_time(9, 30, 0));
        fake.add_file("\\CHESS.EXE", 48210, dos_date(1987, 11, 2), dos_time(9, 5, 0));
        fake.cwd[2] = "\\HOME";
        fake.files["C:\\QUARV.CAT"] = skeleton;
        build_catalog_paths(options.catalog_base);
        size_record_table();
    }
    // The table is freed while record_table still holds its address, so before the reset. The mode
    // is put back by hand, so that checksums or verify doesn't reach the next test.
    void TearDown() override {
        heap_free(record_table);
        reset_run_state();
        contents_mode = ContentsMode::none;
    }
    // One pass over the disk. Output and contents_asked are emptied first, so checks after it
    // speak of the latest pass only. Files, content_reads overrides and renamed_while_held carry
    // over, which lets a second pass meet the checksum file the first one wrote.
    void run_disk() {
        fake.output.clear();
        fake.contents_asked.clear();
        catalog_disk(' ');
    }
    // Indexing adds an empty entry when the file is absent, so tests that expect no checksum file
    // ask files.count instead.
    std::string sums() { return fake.files["C:\\QUARV.SUM"]; }
};

TEST_F(Contents, ChecksumFileHoldsOneSortedLineAFileWithItsExactSize) {
    run_disk();
    EXPECT_NE(fake.output.find("Scanning files...\nReading contents...done\n\n\aDone!"), std::string::npos)
        << fake.output;
    // Largest first is the host's matter; here every file is asked for once.
    EXPECT_EQ(fake.contents_asked.size(), 3u);
    // Tab-separated fields: the label padded to 11, the path, date and time, the size in bytes and
    // the digest. The size stays 123456789 here, where a catalogue line shortens it to 120563k.
    EXPECT_EQ(sums(), "WORK       \t\\BIG.MOV\t07/01/24 09:30:00\t123456789\t" + hex_of("big.mov:123456789") +
                          "\n"
                          "WORK       \t\\CHESS.EXE\t11/02/87 09:05:00\t48210\t" +
                          hex_of("chess.exe:48210") +
                          "\n"
                          "WORK       \t\\DOCS\\README.TXT\t03/08/88 14:02:16\t1234\t" +
                          hex_of("docs/readme.txt:1234") + "\n");
    EXPECT_EQ(fake.files.count("C:\\QUARV.SSC"), 0u);
    EXPECT_TRUE(fake.guarded.empty());
    EXPECT_EQ(prompt_exit_status(), 0);
}

// The second pass finds the same dates and sizes, so it reads nothing and leaves the same bytes.
// Then only the date of CHESS.EXE changes, with its size still 48210, which shows that the date
// alone is enough to have it read again.
TEST_F(Contents, UnchangedFilesAreNotReadAgainAndARevisedOneIs) {
    run_disk();
    const std::string first = sums();
    run_disk();
    EXPECT_TRUE(fake.contents_asked.empty());
    EXPECT_EQ(sums(), first);
    // A new date: a revised file, whose old line belongs to it no more.
    for (DirEntry& e : fake.dir("\\").entries)
        if (e.name == "CHESS.EXE") e.date = dos_date(1990, 1, 1);
    fake.content_reads["chess.exe"] = fake_content("new chess");
    run_disk();
    EXPECT_EQ(fake.contents_asked, std::vector<std::string>{"chess.exe"});
    EXPECT_NE(sums().find("\\CHESS.EXE\t01/01/90 09:05:00\t48210\t" + hex_of("new chess") + "\n"), std::string::npos)
        << sums();
    // The new line replaces the old one; the two must not stand side by side.
    EXPECT_EQ(sums().find("11/02/87"), std::string::npos);
}

// Verify reads all three files although each has a recorded checksum. A digest that differs is bad
// and a refused read is unreadable, while a file that changed during the read is neither, yet
// still counts among the 3 checked. The recorded lines stay, so a bad digest never takes the place
// of the good one.
TEST_F(Contents, VerifyReportsBadAndUnreadableInCatalogueOrderAndKeepsWhatWasRecorded) {
    run_disk();
    const std::string first = sums();
    contents_mode = ContentsMode::verify;
    fake.content_reads["docs/readme.txt"] = fake_content("rotten");
    // Only the reason is set; the outcome keeps its default, and the finding is "Unreadable".
    ContentRead refused;
    refused.why = Status{EACCES};
    fake.content_reads["big.mov"] = refused;
    ContentRead changed;
    changed.outcome = ContentRead::changed;
    fake.content_reads["chess.exe"] = changed;
    run_disk();
    EXPECT_EQ(fake.contents_asked.size(), 3u);
    const std::string findings =
        "Unreadable: big.mov      07/01/24 09:30:00 120563k work        \\\n"
        "Bad: readme.txt   03/08/88 14:02:16    1234 work        \\docs\n"
        "\nChecked 3 files: 1 bad, 1 unreadable\n"
        "\nDone with WORK       \n";
    EXPECT_NE(fake.output.find(findings), std::string::npos) << fake.output;
    EXPECT_EQ(sums(), first);
    EXPECT_EQ(prompt_exit_status(), 4);
}

// The hook swaps the checksum file in the middle of a pass, so what the pass saw at first and what
// it merges into can differ. Lines another run added or removed in between must stay added or
// removed.
TEST_F(Contents, ARescanTakesTheChecksumFileAsAnotherRunLeftItMeanwhile) {
    run_disk();
    const std::string first = sums();
    const std::string other = "AAA        \t\\X.TXT\t01/01/90 00:00:00\t5\t" + std::string(64, 'b') + "\n";
    const std::string gone = "WORK       \t\\GONE.TXT\t01/01/90 00:00:00\t4\t" + std::string(64, 'c') + "\n";
    // `before` is the file as the pass starts, `meanwhile` what the hook puts in its place,
    // `after` what must be there at the end, and `rewritten` whether the pass renamed a new file
    // over it.
    struct Case {
        const char* what;
        std::string before, meanwhile, after;
        bool rewritten;
    };
    for (const Case& c : std::vector<Case>{
             {"another disk's line added", first, other + first, other + first, false},
             {"this disk's lines removed", first, other, other, false},
             {"a line of this disk whose file is gone", first, first + gone, first, true},
             {"a line whose file is gone, dropped meanwhile", first + gone, first, first, false},
         }) {
        fake.files["C:\\QUARV.SUM"] = c.before;
        fake.when_contents_read = [&] { fake.files["C:\\QUARV.SUM"] = c.meanwhile; };
        // run_disk doesn't empty this list, so a rename from an earlier case would count for this
        // one.
        fake.renamed_while_held.clear();
        run_disk();
        fake.when_contents_read = nullptr;
        EXPECT_TRUE(fake.contents_asked.empty()) << c.what;
        EXPECT_EQ(sums(), c.after) << c.what;
        // Contents can't show a needless rewrite: in three of the cases `after` equals
        // `meanwhile`. The rename is what tells.
        const bool renamed = std::find(fake.renamed_while_held.begin(), fake.renamed_while_held.end(),
                                       "C:\\QUARV.SUM") != fake.renamed_while_held.end();
        EXPECT_EQ(renamed, c.rewritten) << c.what;
    }
}

// Without verify, such a file gets no line and no message, and the exit status stays 0.
TEST_F(Contents, AFileThatChangedWhileReadGetsNoChecksum) {
    ContentRead changed;
    changed.outcome = ContentRead::changed;
    fake.content_reads["chess.exe"] = changed;
    run_disk();
    EXPECT_EQ(sums().find("CHESS"), std::string::npos) << sums();
    EXPECT_EQ(fake.output.find("Unreadable"), std::string::npos);
    EXPECT_EQ(prompt_exit_status(), 0);
}

// The drive's identity changes while contents are read, as if another disk had been put in. The
// records already gathered must be dropped, so the catalogue keeps its bytes and file_count
// returns to 0.
TEST_F(Contents, ADiskThatGoesAwayWhileReadIsNotMerged) {
    fake.when_contents_read = [&] { fake.identity[0].inode = 99; };
    run_disk();
    EXPECT_NE(fake.output.find("Reading contents...\nDrive A: is not ready, disk skipped\n"), std::string::npos)
        << fake.output;
    EXPECT_EQ(fake.output.find("Remove this floppy"), std::string::npos);
    EXPECT_EQ(fake.files["C:\\QUARV.CAT"], skeleton);
    EXPECT_EQ(fake.files.count("C:\\QUARV.SUM"), 0u);
    EXPECT_EQ(file_count, 0u);
    EXPECT_EQ(prompt_exit_status(), 1);
}

// The read fails at the first byte. An update that went on without the file would lose the line of
// OTHER, so the catalogue is left alone too.
TEST_F(Contents, AnUnreadableChecksumFileDropsTheUpdate) {
    fake.files["C:\\QUARV.SUM"] = "OTHER      \t\\A\t01/01/90 00:00:00\t1\t" + std::string(64, 'a') + "\n";
    fake.read_error_at["C:\\QUARV.SUM"] = 0;
    run_disk();
    EXPECT_NE(fake.output.find("\nCannot read c:\\quarv.sum, catalog left as it was\n"), std::string::npos)
        << fake.output;
    EXPECT_EQ(fake.files["C:\\QUARV.CAT"], skeleton);
    EXPECT_EQ(fake.files.count("C:\\QUARV.SSC"), 0u);
    EXPECT_TRUE(fake.guarded.empty());
    EXPECT_EQ(prompt_exit_status(), 1);
}

// AAA and ZZZ sort on either side of WORK, so the disk's lines have to go in between without harm
// to their neighbours.
TEST_F(Contents, OtherLabelsLinesStayAndTheRenameIsBeforeTheNamesFileUnderTheHold) {
    const std::string other = "AAA        \t\\X.TXT\t01/01/90 00:00:00\t5\t" + std::string(64, 'b') +
                              "\n"
                              "ZZZ        \t\\Y.TXT\t01/01/90 00:00:00\t6\t" +
                              std::string(64, 'c') + "\n";
    fake.files["C:\\QUARV.SUM"] = other;
    fake.add_file("\\LONG NAME.TXT", 3, dos_date(1990, 1, 1), 0);
    // Turns the entry into an alias with a host name behind it. The checksum line must then carry
    // the DOS name, while the contents are asked for by the host name.
    for (DirEntry& e : fake.dir("\\").entries)
        if (e.name == "LONG NAME.TXT") {
            e.name = "LONGNA~1.TXT";
            e.host = "Long name.txt";
        }
    run_disk();
    const std::string s = sums();
    EXPECT_EQ(s.compare(0, other.find('\n') + 1, other.substr(0, other.find('\n') + 1)), 0) << s;
    EXPECT_NE(s.find(other.substr(other.find('\n') + 1)), std::string::npos);
    EXPECT_NE(s.find("\\LONGNA~1.TXT\t"), std::string::npos);
    EXPECT_NE(std::find(fake.contents_asked.begin(), fake.contents_asked.end(), "Long name.txt"),
              fake.contents_asked.end());
    const std::vector<std::string>& held = fake.renamed_while_held;
    auto sum_at = std::find(held.begin(), held.end(), "C:\\QUARV.SUM");
    auto names_at = std::find(held.begin(), held.end(), "C:\\QUARV.NAM");
    auto cat_at = std::find(held.begin(), held.end(), "C:\\QUARV.CAT");
    // Both must be found before their order is compared, since end() would make the comparison
    // meaningless. The names file may not be renamed at all, so its order is checked only if it
    // was.
    ASSERT_NE(sum_at, held.end());
    ASSERT_NE(cat_at, held.end());
    EXPECT_LT(sum_at, cat_at);
    if (names_at != held.end()) {
        EXPECT_LT(sum_at, names_at);
    }
}

// The line for CHESS.EXE keeps its old date even though the file's date has moved on.
TEST_F(Contents, AnUpdateWithoutTheOptionLeavesTheChecksumFileAsItIs) {
    run_disk();
    const std::string first = sums();
    contents_mode = ContentsMode::none;
    for (DirEntry& e : fake.dir("\\").entries)
        if (e.name == "CHESS.EXE") e.date = dos_date(1990, 1, 1);
    run_disk();
    EXPECT_EQ(sums(), first);
    EXPECT_TRUE(fake.contents_asked.empty());
    EXPECT_EQ(fake.output.find("Reading contents"), std::string::npos);
}

// Each bad line breaks one field of the good one: an unpadded label, a letter in the size,
// upper-case hex, 63 digits instead of 64, an empty path, a missing time, and a size above the
// 64-bit limit of 18446744073709551615.
TEST(SumLines, SplitRefusesWhatIsNoChecksumLine) {
    const std::string good = "WORK       \t\\A.TXT\t01/01/90 00:00:00\t12\t" + std::string(64, 'e');
    SumLine parts;
    ASSERT_TRUE(split_sum_line(good, parts));
    EXPECT_EQ(parts.path, "\\A.TXT");
    EXPECT_EQ(parts.size, 12u);
    for (const std::string& bad : {
             "WORK\t\\A.TXT\t01/01/90 00:00:00\t12\t" + std::string(64, 'e'),
             "WORK       \t\\A.TXT\t01/01/90 00:00:00\t1x\t" + std::string(64, 'e'),
             "WORK       \t\\A.TXT\t01/01/90 00:00:00\t12\t" + std::string(64, 'E'),
             "WORK       \t\\A.TXT\t01/01/90 00:00:00\t12\t" + std::string(63, 'e'),
             "WORK       \t\t01/01/90 00:00:00\t12\t" + std::string(64, 'e'),
             "WORK       \t\\A.TXT\t01/01/90\t12\t" + std::string(64, 'e'),
             "WORK       \t\\A.TXT\t01/01/90 00:00:00\t99999999999999999999\t" + std::string(64, 'e'),
         })
        EXPECT_FALSE(split_sum_line(bad, parts)) << bad;
}

// In units a line can't tell close sizes apart: 123456789 and 123457000 both give 120563 when
// divided by 1024, so both match. A size written in bytes is compared as it stands.
TEST(SumLines, SizeFieldsAsTheLineWritesThem) {
    const std::string line = "big.mov      07/01/24 09:30:00 120563K work        \\";
    EXPECT_TRUE(size_field_is(line, 123456789));
    EXPECT_TRUE(size_field_is(line, 123457000));  // the same in units
    EXPECT_FALSE(size_field_is(line, 1234));
    EXPECT_TRUE(size_field_is("readme.txt   03/08/88 14:02:16    1234 work        \\docs", 1234));
}

}  // namespace
