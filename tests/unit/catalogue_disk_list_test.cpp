// The disk list update: the current disk's line put in its sorted place,
// every other disk line rewritten in the case in force, structure kept.
#include "unit/catalogue_fixture.hpp"

namespace catalogue_test {
namespace {

using DiskListTest = CatalogueTest;

const std::string games = disk_line("games", "12288");
const std::string work = disk_line("work", "362496");

// The count is fixed at 2 because each case below adds two records, A.TXT and B.TXT.
std::string adding(const std::string& line) { return "Adding new disk with 2 files ->   " + line + "\n"; }

// Each case sets the label and free space, adds two records, runs the update on a catalogue with
// no file lines, and compares everything from the heading to the bar line, then the disk messages.
TEST_F(DiskListTest, DiskLineGoesInItsPlace) {
    struct Case {
        const char* what;
        std::string label;
        std::uint64_t free;
        std::vector<std::string> disks_in, disks_out;
        std::string output;
        bool upper = false;
    };
    const std::string music = disk_line("music", "1000");
    const std::string blanks = disk_line("", "362496");
    // Places follow character codes: } is 7Dh and ~ is 7Eh, both above the | (7Ch) that opens the
    // end marker, yet their lines still come before it. A label that itself begins with | gets
    // neither line nor message. Free space of up to ten digits is printed whole; 12345678901234 is
    // divided by 1048576 and cut, not rounded, from 11773756.89 to 11773756m.
    const Case cases[] = {
        {"new catalogue", "WORK", 362496, {}, {work}, adding(work)},
        {"between two", "MUSIC", 1000, {games, work}, {games, music, work}, adding(music)},
        {"again",
         "WORK",
         362496,
         {games, disk_line("work", "12288")},
         {games, work},
         "Updating Disk,     2 files, from -> work             12288 free\n"
         "                              to -> work            362496 free\n"},
        {"after every other",
         "ZEBRA",
         5,
         {games, work},
         {games, work, disk_line("zebra", "5")},
         adding(disk_line("zebra", "5"))},
        {"right brace", "}X", 5, {games, work}, {games, work, disk_line("}x", "5")}, adding(disk_line("}x", "5"))},
        {"tilde", "~", 5, {games, work}, {games, work, disk_line("~", "5")}, adding(disk_line("~", "5"))},
        {"bar label: no line, no message", "|ODD", 5, {games, work}, {games, work}, ""},
        {"eleven blanks first", "", 362496, {games, work}, {blanks, games, work}, adding(blanks)},
        {"short, empty and long lines",
         "MUSIC",
         1000,
         {"", "GAMES", "work            362496 free  (my note)"},
         {"", "games", music, work},
         adding(music)},
        {"ten digits fit",
         "TEN",
         9999999999u,
         {},
         {"ten         9999999999 free"},
         adding("ten         9999999999 free")},
        {"more than ten digits scaled",
         "BIG",
         12345678901234u,
         {},
         {"big          11773756m free"},
         adding("big          11773756m free")},
        {"upper-case setting",
         "MUSIC",
         1000,
         {games, work},
         {upper(games), upper(music), upper(work)},
         adding(upper(music)),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.output.clear();
        upper_case_output = c.upper;
        set_label(c.label);
        free_bytes = c.free;
        // The label is padded to fill its column of eleven, so the empty label becomes eleven
        // blanks.
        add_record(file_line("A.TXT", "01/01/88", "00:00:00", "1", upper(pad(c.label, 11)), "\\"));
        add_record(file_line("B.TXT", "01/01/88", "00:00:00", "1", upper(pad(c.label, 11)), "\\"));
        std::string out = run(catalogue(c.disks_in, {}));
        bool ok = false;
        std::vector<std::string> lines = split_crlf(out, ok);
        ASSERT_TRUE(ok);
        std::vector<std::string> expected{heading};
        expected.insert(expected.end(), c.disks_out.begin(), c.disks_out.end());
        expected.insert(expected.end(), {marker, "", header, bar});
        // Cuts off the file lines after the bar. Taking the smaller size means that output that is
        // too short stays short and fails the comparison, rather than being filled out with empty
        // lines.
        lines.resize(std::min(lines.size(), expected.size()));
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(disk_output, c.output);
        EXPECT_TRUE(well_ordered(out));
        expect_all_freed();
        upper_case_output = false;
    }
}

// Leaving out the disk line must not leave out the records: the file of |ODD is still added and
// announced.
TEST_F(DiskListTest, BarLabelStillMergesItsFiles) {
    set_label("|ODD");
    add_record(file_line("A.TXT", "01/01/88", "00:00:00", "1", "|ODD", "\\"));
    std::string out = run(catalogue({games}, {}));
    const std::string a = file_line("a.txt", "01/01/88", "00:00:00", "1", "|odd", "\\");
    EXPECT_EQ(out, catalogue({games}, {a}));
    EXPECT_EQ(disk_output, "");
    EXPECT_EQ(file_output, "Add: " + a + "\n");
    expect_all_freed();
}

TEST_F(DiskListTest, HeadingAndStructureLinesAreCopiedAsTheyStand) {
    // Not folded, whatever their case; only the disk lines are.
    const std::string input =
        crlf({"VOLUMELABEL      Space", games, "|- end disk listing -|", "note", "Header", "Bar"});
    // The marker is recognised though its letters differ in case from the usual one, so the work
    // line lands before it. The three lines after it come back unaltered though none has the usual
    // text.
    std::string out = run(input);
    EXPECT_EQ(out, crlf({"VOLUMELABEL      Space", games, work, "|- end disk listing -|", "note", "Header", "Bar"}));
}

}  // namespace
}  // namespace catalogue_test
