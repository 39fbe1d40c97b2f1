// The directory walk over fake trees: the records byte for byte, skipped
// directories, the table limit and the memory the records hold.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "disk/disk.hpp"
#include "fake/fake_dos.hpp"
#include "program/program.hpp"

// Lets GoogleTest name the result in a failure message. It stands outside the unnamed namespace,
// where lookup by the argument's type can find it.
void PrintTo(WalkResult result, std::ostream* os) { *os << (result == WalkResult::read ? "read" : "not read"); }

namespace {

class Walk : public ::testing::Test {
protected:
    // The walk is called directly, without the label dialogue, so the label is set by hand: 12
    // bytes, which are the 11 characters and the closing null.
    Walk() {
        reset_run_state();
        fake.drive = 0;  // the fake tree is drive A:
        std::memcpy(volume_label, "WORK       ", 12);
        set_capacity(100);
    }
    // Records go before the table, because their addresses are kept only there.
    ~Walk() override {
        free_records();
        heap_free(record_table);
        reset_run_state();
    }

    // Replaces the table with one of the given capacity. Slot 0 is not used, so a capacity of 3
    // leaves room for two records. A failed ASSERT leaves only this helper, and the caller goes
    // on.
    void set_capacity(std::uint32_t capacity) {
        free_records();
        heap_free(record_table);
        max_files = capacity;
        ASSERT_TRUE(allocate_record_table());
    }
    // Frees from the highest slot down to slot 1 and ends with file_count at 0, so the next walk
    // fills the table from the start again.
    void free_records() {
        for (; file_count > 0; --file_count) heap_free(record_table[file_count]);
    }
    // Records are numbered from 1, in the order the walk met them.
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        for (unsigned i = 1; i <= file_count; ++i) out.push_back(line(i));
        return out;
    }
    // Slot i's whole line (a record is kept short).
    static std::string line(unsigned i) {
        // record_line is handed this buffer along with the record, so the text is copied out
        // before the buffer goes out of scope. The copy goes by length and needs no closing null.
        std::string whole;
        std::size_t length = 0;
        const char* text = record_line(record_table[i], whole, length);
        return std::string(text, length);
    }

    // As a member it exists before the constructor's body and outlives the destructor's, so
    // allocation and freeing both run with the fake in place.
    FakeDos fake;
};

const std::uint16_t d1988 = dos_date(1988, 3, 8);
const std::uint16_t t1402 = dos_time(14, 2, 16);

TEST_F(Walk, RecordsByteForByte) {
    fake.add_file("\\CHESS.EXE", 48210, dos_date(1987, 11, 2), dos_time(9, 5, 0));
    fake.add_file("\\DOCS\\README.TXT", 1234, d1988, t1402);
    fake.add_file("\\DOCS\\1988\\REPORT.DOC", 20480, dos_date(1988, 2, 29), dos_time(17, 45, 58));
    fake.add_file("\\READ", 7, d1988, t1402);
    fake.add_file("\\BIG.DAT", 12345678, dos_date(1990, 1, 1), 0);
    fake.add_file("\\HUGE.DAT", 123456789, dos_date(1990, 1, 1), 0);
    fake.add_file("\\NEW.TXT", 5, dos_date(2026, 7, 4), dos_time(23, 59, 58));
    fake.add_file("\\Y2K.TXT", 0, dos_date(2000, 1, 1), dos_time(0, 0, 2));
    fake.add_file("\\LAST.TXT", 1, dos_date(2107, 12, 31), dos_time(23, 59, 58));
    fake.add_file("\\IO.SYS", 22398, d1988, t1402, attr_hidden | attr_system);
    fake.add_file("\\mixed.txt", 3, d1988, t1402);
    fake.add_file("\\.DOTFILE", 9, d1988, t1402);
    fake.add_file("\\DISKNAME", 0, d1988, t1402, attr_volume);
    fake.add_dir("\\EMPTY");
    fake.add_file("\\EMPTY\\SUB\\DEEP.TXT", 42, d1988, t1402);

    EXPECT_EQ(walk_directory(0), WalkResult::read);

    // The size field is eight wide: 12345678 fills it and touches the time, and 123456789 no
    // longer fits, so it is divided by 1024 and written as 120563K. Years keep two digits, so 2107
    // reads as 07.
    std::vector<std::string> expected = {
        "CHESS.EXE    11/02/87 09:05:00   48210 WORK        \\",
        "README.TXT   03/08/88 14:02:16    1234 WORK        \\DOCS",
        "REPORT.DOC   02/29/88 17:45:58   20480 WORK        \\DOCS\\1988",
        "READ         03/08/88 14:02:16       7 WORK        \\",
        "BIG.DAT      01/01/90 00:00:0012345678 WORK        \\",
        "HUGE.DAT     01/01/90 00:00:00 120563K WORK        \\",
        "NEW.TXT      07/04/26 23:59:58       5 WORK        \\",
        "Y2K.TXT      01/01/00 00:00:02       0 WORK        \\",
        "LAST.TXT     12/31/07 23:59:58       1 WORK        \\",
        "IO.SYS       03/08/88 14:02:16   22398 WORK        \\",
        "MIXED.TXT    03/08/88 14:02:16       3 WORK        \\",
        "DEEP.TXT     03/08/88 14:02:16      42 WORK        \\EMPTY\\SUB",
    };
    EXPECT_EQ(records(), expected);
    // Name 12, date 8, time 8, size 8 and label 11 make 47; four separating spaces and the
    // one-character directory bring it to 52.
    EXPECT_EQ(records()[0].size(), 52u);
    for (unsigned i = 1; i <= file_count; ++i) {
        EXPECT_TRUE(is_packed(record_table[i])) << i;
        EXPECT_EQ(record_directory(record_table[i]), expected[i - 1].substr(directory_column)) << i;
    }
    EXPECT_EQ(fake.output, "");
    EXPECT_EQ(fake.cwd[0], "\\");
}

// An empty disk counts as read, unlike one whose root can't be listed.
TEST_F(Walk, EmptyDiskGivesNoRecords) {
    EXPECT_EQ(walk_directory(0), WalkResult::read);
    EXPECT_EQ(file_count, 0);
    EXPECT_EQ(fake.cwd[0], "\\");
}

// A directory that can't be entered and one that can't be listed get the same message, and neither
// stops the walk or changes its result.
TEST_F(Walk, RefusedDirectoriesAreSkippedAndTheWalkGoesOn) {
    fake.add_file("\\DOCS\\PRIVAT~1\\SECRET.TXT", 1, d1988, t1402);
    fake.dir("\\DOCS\\PRIVAT~1").refuse_enter = true;
    fake.add_file("\\DOCS\\LOCKED\\X.TXT", 1, d1988, t1402);
    fake.dir("\\DOCS\\LOCKED").refuse_list = true;
    // Found only from \DOCS: a stray or a missing ".." above would lose it.
    fake.add_file("\\DOCS\\MORE\\FILE.TXT", 2, d1988, t1402);
    fake.add_file("\\ZED.TXT", 3, d1988, t1402);
    fake.add_file("\\BAD\\Y.TXT", 1, d1988, t1402);
    fake.dir("\\BAD").refuse_enter = true;

    EXPECT_EQ(walk_directory(0), WalkResult::read);

    EXPECT_EQ(fake.output,
              "\nSkipped directory \\DOCS\\PRIVAT~1 (cannot enter)\n"
              "\nSkipped directory \\DOCS\\LOCKED (cannot enter)\n"
              "\nSkipped directory \\BAD (cannot enter)\n");
    std::vector<std::string> expected = {
        "FILE.TXT     03/08/88 14:02:16       2 WORK        \\DOCS\\MORE",
        "ZED.TXT      03/08/88 14:02:16       3 WORK        \\",
    };
    EXPECT_EQ(records(), expected);
    // The full paths are kept in walk order, so a caller can tell files that weren't seen from
    // files that are gone.
    EXPECT_EQ(unread_directories, (std::vector<std::string>{"\\DOCS\\PRIVAT~1", "\\DOCS\\LOCKED", "\\BAD"}));
    EXPECT_EQ(fake.cwd[0], "\\");

    // The next walk starts with nothing unread.
    fake.dir("\\BAD").refuse_enter = false;
    fake.dir("\\DOCS\\LOCKED").refuse_list = false;
    fake.dir("\\DOCS\\PRIVAT~1").refuse_enter = false;
    // Empties the table for the second walk. Nothing here clears unread_directories, so the walk
    // itself has to.
    free_records();
    EXPECT_EQ(walk_directory(0), WalkResult::read);
    EXPECT_TRUE(unread_directories.empty());
}

TEST_F(Walk, MountPointsAreListedButNotEnteredWithoutAWord) {
    // Another filesystem mounted inside the disk: nothing below it is the
    // disk's, and nothing below it is known gone.
    fake.add_file("\\MNT\\STICK\\OUTSIDE.TXT", 1, d1988, t1402);
    fake.dir("\\MNT\\STICK").other_disk = true;
    fake.add_file("\\MNT\\INSIDE.TXT", 2, d1988, t1402);

    EXPECT_EQ(walk_directory(0), WalkResult::read);

    EXPECT_EQ(fake.output, "");
    EXPECT_EQ(records(), (std::vector<std::string>{"INSIDE.TXT   03/08/88 14:02:16       2 WORK        \\MNT"}));
    // The mount point is entered in the same list as a refused directory; only the message is left
    // out.
    EXPECT_EQ(unread_directories, (std::vector<std::string>{"\\MNT\\STICK"}));
    EXPECT_EQ(fake.cwd[0], "\\");
}

// The argument is the depth of the starting directory: 0 for the root, 1 for \DOCS. The walk
// starts in the drive's current directory, which is why the second half sets cwd to match the
// depth it passes.
TEST_F(Walk, UnlistableStartIsUnreadableOnlyAtTheRoot) {
    // At the root it is a disk that cannot be read, not an empty one;
    // below it, one more directory skipped.
    fake.add_file("\\DOCS\\README.TXT", 1234, d1988, t1402);
    fake.dir("\\").refuse_list = true;
    EXPECT_EQ(walk_directory(0), WalkResult::not_read);
    EXPECT_EQ(file_count, 0);
    EXPECT_EQ(fake.output, "");
    EXPECT_EQ(fake.cwd[0], "\\");

    fake.dir("\\").refuse_list = false;
    fake.dir("\\DOCS").refuse_list = true;
    fake.cwd[0] = "\\DOCS";
    EXPECT_EQ(walk_directory(1), WalkResult::read);
    EXPECT_EQ(file_count, 0);
    EXPECT_EQ(fake.output, "\nSkipped directory \\DOCS (cannot enter)\n");
    EXPECT_EQ(fake.cwd[0], "\\");
}

// From depth 1 the walk goes up one level when it is done, so it ends at the root and not in \DOCS
// where it began.
TEST_F(Walk, CallBelowTheRootChangesBackUp) {
    fake.add_file("\\DOCS\\README.TXT", 1234, d1988, t1402);
    fake.cwd[0] = "\\DOCS";
    EXPECT_EQ(walk_directory(1), WalkResult::read);
    ASSERT_EQ(file_count, 1);
    EXPECT_EQ(line(1), "README.TXT   03/08/88 14:02:16    1234 WORK        \\DOCS");
    EXPECT_EQ(fake.cwd[0], "\\");
}

// 300 levels give a path of 2370 characters, far beyond any fixed DOS path buffer, and the walk
// must climb all the way back to find TOP.TXT.
TEST_F(Walk, DeepTreeWithLongDirectoryText) {
    std::string path;
    for (int i = 0; i < 300; ++i) path += "\\LEVEL" + std::to_string(i % 100);
    fake.add_file(path + "\\BOTTOM.TXT", 1, d1988, t1402);
    fake.add_file("\\TOP.TXT", 1, d1988, t1402);

    // Taken once the table exists, so the difference below is the records' memory alone.
    std::uint32_t before = memory_figure();
    EXPECT_EQ(walk_directory(0), WalkResult::read);

    ASSERT_EQ(file_count, 2);
    EXPECT_EQ(line(1), "BOTTOM.TXT   03/08/88 14:02:16       1 WORK        " + path);
    EXPECT_EQ(line(2), "TOP.TXT      03/08/88 14:02:16       1 WORK        \\");
    // A block is 60 bytes plus the directory text with its drive: "A:" and the path for the deep
    // file, "A:\" for the one at the root. That is 2432 + 63 = 2495 bytes.
    EXPECT_EQ(before - memory_figure(), (2 + path.size() + 60) + (3 + 60));
    EXPECT_EQ(fake.cwd[0], "\\");
}

// The figure has to fall by exactly what the blocks take, 193 bytes for these three files, and
// return to its old value once they are freed, or memory would seem to shrink from disk to disk.
TEST_F(Walk, MemoryFigureFallsByEachRecordBlock) {
    fake.add_file("\\A.TXT", 1, d1988, t1402);
    fake.add_file("\\B.TXT", 1, d1988, t1402);
    fake.add_file("\\DOCS\\C.TXT", 1, d1988, t1402);
    std::uint32_t before = memory_figure();

    EXPECT_EQ(walk_directory(0), WalkResult::read);

    ASSERT_EQ(file_count, 3);
    // "A:\" gives blocks of 63 bytes, "A:\DOCS" of 67.
    EXPECT_EQ(before - memory_figure(), 63u + 63u + 67u);
    free_records();
    EXPECT_EQ(memory_figure(), before);
}

// Two files fill the table exactly and pass without a word; it is the third that ends the program.
TEST_F(Walk, TableHoldsOneRecordFewerThanItsCapacity) {
    set_capacity(3);
    fake.add_file("\\A.TXT", 1, d1988, t1402);
    fake.add_file("\\B.TXT", 1, d1988, t1402);
    EXPECT_EQ(walk_directory(0), WalkResult::read);
    EXPECT_EQ(file_count, 2);
    EXPECT_EQ(fake.output, "");
    free_records();

    fake.add_file("\\C.TXT", 1, d1988, t1402);
    // The program's end arrives as an exception, so a walk that returns normally has to be
    // reported as a failure by hand.
    try {
        (void)walk_directory(0);
        ADD_FAILURE() << "the walk went on past a full table";
    } catch (const ProgramEnd& end) {
        EXPECT_TRUE(end.aborted);
    }
    EXPECT_EQ(fake.output, "Out of memory, aborting...\n");
    // The message names the 2 records the table can hold, not the capacity of 3 it was given.
    EXPECT_EQ(fake.errors,
              "quarv: the disk has more files than the record table holds (2); a larger --memory figure makes room\n");
    // The count still covers just the two stored records, so the destructor frees exactly those.
    EXPECT_EQ(file_count, 2);
}

}  // namespace
