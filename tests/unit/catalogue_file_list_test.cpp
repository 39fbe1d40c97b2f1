// The record sort and the file list update: records added, revised and
// deleted, other disks' lines kept, every record freed; catalogues cut
// short still come out whole.
#include <algorithm>
#include <bit>
#include <random>
#include <set>

#include "disk/disk.hpp"
#include "unit/catalogue_fixture.hpp"

namespace catalogue_test {
namespace {

using FileListTest = CatalogueTest;

// The example catalogue, as the system writes it by default.
const std::string example =
    "VolumeLabel      Space\r\n"
    "games            12288 free\r\n"
    "work            362496 free\r\n"
    "|- End disk listing -|\r\n"
    "\r\n"
    "Filename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...\r\n"
    "|----------| |------| |------||------| |---------| |--------------->\r\n"
    "chess.exe    11/02/87 09:05:00   48210 games       \\\r\n"
    "readme.txt   01/15/88 08:30:00     977 games       \\\r\n"
    "readme.txt   03/08/88 14:02:16    1234 work        \\docs\r\n"
    "report.doc   02/29/88 17:45:58   20480 work        \\docs\\1988\r\n";

// The same lines as in example, but made through the helpers. Both lists are given in the order
// they stand in the catalogue, since the tests compare order as well as content.
const std::vector<std::string> example_disks{disk_line("games", "12288"), disk_line("work", "362496")};
const std::string chess = file_line("chess.exe", "11/02/87", "09:05:00", "48210", "games", "\\");
const std::string readme_g = file_line("readme.txt", "01/15/88", "08:30:00", "977", "games", "\\");
const std::string readme_w = file_line("readme.txt", "03/08/88", "14:02:16", "1234", "work", "\\docs");
const std::string report = file_line("report.doc", "02/29/88", "17:45:58", "20480", "work", "\\docs\\1988");

// Messages carry the whole file line behind a five-character tag and end in a bare LF, while the
// lines of the catalogue itself end in CR LF.
std::string add(const std::string& line) { return "Add: " + line + "\n"; }
std::string rev(const std::string& line) { return "Rev: " + line + "\n"; }
std::string del(const std::string& line) { return "Del: " + line + "\n"; }

// The lines after the bar line.
std::vector<std::string> file_list(const std::string& bytes) {
    bool ok = false;
    std::vector<std::string> lines = split_crlf(bytes, ok);
    auto at = std::find(lines.begin(), lines.end(), bar);
    // Text without a bar line gives an empty list and no failure here, so a lost bar shows up as
    // missing lines in the caller's comparison.
    return at == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, lines.end());
}

// Ties the helpers to literal text. The other tests build both input and expected output with
// them, so a wrong column width would cancel out there; only a comparison with bytes written by
// hand shows it.
TEST_F(FileListTest, HelpersMatchTheExample) {
    EXPECT_EQ(catalogue(example_disks, {chess, readme_g, readme_w, report}), example);
}

TEST_F(FileListTest, MergeCases) {
    struct Case {
        const char* what;
        std::string label;
        std::vector<std::string> files_in;  // as in the catalogue
        std::vector<std::string> records;   // as the walk gives them
        std::vector<std::string> files_out;
        // The expected messages, in the order the merge meets the lines and not in the order the
        // records were added. It stays empty when nothing is added, revised or deleted.
        std::string output;
        bool upper = false;
    };
    const std::vector<std::string> example_files{chess, readme_g, readme_w, report};
    const std::string readme_root = file_line("readme.txt", "01/01/88", "10:00:00", "5", "work", "\\");
    const std::string report_new_date =
        file_line("report.doc", "03/01/88", "17:45:58", "20480", "work", "\\docs\\1988");
    // Counting columns from 0, the time ends in column 29 and the size is set to the right in
    // columns 30 to 37. Going from 1234 to 1299 touches only the last two of these, so the new
    // line is written but no Rev message is given.
    const std::string readme_size = file_line("readme.txt", "03/08/88", "14:02:16", "1299", "work", "\\docs");
    // Eight digits fill the size field, so column 30 changes from a blank to 1. That is enough for
    // a Rev message, and so is the way back to 20480, where the column turns blank again.
    const std::string report_wide = file_line("report.doc", "02/29/88", "17:45:58", "12345678", "work", "\\docs\\1988");
    // Same name and directory as the line of games, so only the label decides the place: archive
    // goes before games, and zoo after it.
    const std::string archive = file_line("readme.txt", "01/15/88", "08:30:00", "977", "archive", "\\");
    const std::string zoo = file_line("readme.txt", "01/15/88", "08:30:00", "977", "zoo", "\\");
    const std::string readme_nw = file_line("readme.txt", "03/08/88", "14:02:16", "1234", "newwork", "\\docs");
    const std::string report_nw = file_line("report.doc", "02/29/88", "17:45:58", "20480", "newwork", "\\docs\\1988");
    const std::string a = file_line("a.txt", "01/01/88", "00:00:00", "1", "work", "\\");
    const std::string zzz = file_line("zzz.txt", "01/01/88", "00:00:00", "2", "work", "\\");
    // The literal is split because b and c are hex digits: written in one piece, the escape would
    // run on into them. The x after \xE9 is no hex digit, so the next name needs no split.
    const std::string high = file_line(
        "\x81"
        "bc.txt",
        "01/01/88", "00:00:00", "3", "work", "\\");
    // With zzz and high this checks that bytes compare as unsigned: z is 7Ah, so the order is zzz,
    // 81h, E9h. As signed characters the last two would sort before every letter.
    const std::string higher = file_line("\xE9x.txt", "01/01/88", "00:00:00", "4", "work", "\\");

    // The two directories made from this differ only in their 87th character. A comparison that
    // stopped at 80 would take them for one place and revise the line of b instead of adding one
    // for a.
    const std::string deep = "\\" + std::string(40, 'd') + "\\" + std::string(44, 'e');  // 86 characters
    const std::string deep_a = file_line("x.txt", "01/01/88", "00:00:00", "1", "work", deep + "a");
    const std::string deep_b = file_line("x.txt", "01/01/88", "00:00:00", "2", "work", deep + "b");

    // Records come in upper case and often out of order, while the catalogue's lines are mostly
    // lower case: a match must ignore case, and the output takes the case of the setting. Lines
    // with another label are kept even if the walk has a record for the same place, which is why
    // the relabelled disk keeps its old lines beside the new ones.
    const Case cases[] = {
        {"first disk: all added in order",
         "WORK",
         {},
         {upper(report), upper(readme_root), upper(readme_w)},
         {readme_root, readme_w, report},
         add(readme_root) + add(readme_w) + add(report)},
        {"unchanged disk", "WORK", example_files, {upper(readme_w), upper(report)}, example_files, ""},
        {"unchanged disk, upper-case setting",
         "WORK",
         example_files,
         {upper(readme_w), upper(report)},
         {upper(chess), upper(readme_g), upper(readme_w), upper(report)},
         "",
         true},
        {"changed date",
         "WORK",
         example_files,
         {upper(readme_w), upper(report_new_date)},
         {chess, readme_g, readme_w, report_new_date},
         rev(report_new_date)},
        {"size change inside the field",
         "WORK",
         example_files,
         {upper(readme_size), upper(report)},
         {chess, readme_g, readme_size, report},
         ""},
        {"size change reaching column 30",
         "WORK",
         example_files,
         {upper(readme_w), upper(report_wide)},
         {chess, readme_g, readme_w, report_wide},
         rev(report_wide)},
        {"size shrinking from column 30",
         "WORK",
         {chess, readme_g, readme_w, report_wide},
         {upper(readme_w), upper(report)},
         example_files,
         rev(report)},
        {"deleted file", "WORK", example_files, {upper(readme_w)}, {chess, readme_g, readme_w}, del(report)},
        {"same name in two directories",
         "WORK",
         example_files,
         {upper(readme_w), upper(report), upper(readme_root)},
         {chess, readme_g, readme_root, readme_w, report},
         add(readme_root)},
        {"same place, disk sorting before",
         "ARCHIVE",
         example_files,
         {upper(archive)},
         {chess, archive, readme_g, readme_w, report},
         add(archive)},
        {"same place, disk sorting after",
         "ZOO",
         example_files,
         {upper(zoo)},
         {chess, readme_g, zoo, readme_w, report},
         add(zoo)},
        {"relabelled disk",
         "NEWWORK",
         example_files,
         {upper(readme_nw), upper(report_nw)},
         {chess, readme_g, readme_nw, readme_w, report_nw, report},
         add(readme_nw) + add(report_nw)},
        {"disk lost all its files", "WORK", example_files, {}, {chess, readme_g}, del(readme_w) + del(report)},
        {"blank line copied in place",
         "WORK",
         {chess, "", readme_w, report},
         {upper(readme_w), upper(report)},
         {chess, "", readme_w, report},
         ""},
        {"codes of 128 and above",
         "WORK",
         {zzz, high},
         {upper(higher), upper(a), upper(high), upper(zzz)},
         {a, zzz, high, higher},
         add(a) + add(higher)},
        {"directories alike past 80 characters",
         "WORK",
         {deep_b},
         {upper(deep_b), upper(deep_a)},
         {deep_a, deep_b},
         add(deep_a)},
        {"short and odd lines of another disk",
         "WORK",
         {"a", "zz  note"},
         {upper(readme_w)},
         {"a", readme_w, "zz  note"},
         add(readme_w)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to be set before run, as it decides the case of all lines written, those of other
        // disks included. It is put back at the end of the loop so that the next case starts from
        // lower case.
        upper_case_output = c.upper;
        set_label(c.label);
        for (const auto& r : c.records) add_record(r);
        std::string out = run(catalogue(example_disks, c.files_in));
        EXPECT_EQ(file_list(out), c.files_out);
        // Compared as a whole, so a message too many, one in the wrong order or one left over from
        // an earlier case fails as well as a missing one.
        EXPECT_EQ(file_output, c.output);
        EXPECT_TRUE(well_ordered(out));
        expect_all_freed();
        upper_case_output = false;
    }
}

TEST_F(FileListTest, LinesOfUnreadDirectoriesAreKeptAsTheyStand) {
    // The walk could not read \DOCS\PRIVAT~1: its lines and those below it
    // are neither revised nor deleted, and come out in the run's case; a
    // directory that only begins alike is no part of it.
    auto line = [](const std::string& name, const std::string& dir, const std::string& label = "WORK") {
        // The default label is the one the fixture's disk must have for this test, since no label
        // is set here: only lines of the current disk can be deleted for want of a record.
        return file_line(name, "01/01/88", "10:00:00", "5", label, dir);
    };
    const std::string kept = line("SECRET.TXT", "\\DOCS\\PRIVAT~1");
    const std::string kept_below = line("DEEP.TXT", "\\DOCS\\PRIVAT~1\\SUB");
    const std::string alike = line("ALIKE.TXT", "\\DOCS\\PRIVAT~12");
    const std::string gone = line("GONE.TXT", "\\DOCS");
    // Same place as kept but on another disk. It survives because of its label and not because of
    // the unread directory, and it sorts before kept as GAMES comes before WORK.
    const std::string other = line("SECRET.TXT", "\\DOCS\\PRIVAT~1", "GAMES");
    const std::string seen = line("SEEN.TXT", "\\DOCS");
    // No catalogue line lies in the second directory; it is there for the table of directories
    // further down, which uses this same list.
    unread_directories = {"\\DOCS\\PRIVAT~1", "\\OTHER"};
    for (bool upper_setting : {false, true}) {
        SCOPED_TRACE(upper_setting ? "upper case" : "lower case");
        upper_case_output = upper_setting;
        add_record(seen);
        // Only seen has a record. Of the other four lines of WORK, two lie in or below the unread
        // directory and stay, and the two outside it are deleted.
        std::string out = run(catalogue(example_disks, {alike, kept_below, gone, other, kept, seen}));
        auto in_case = [&](const std::string& l) { return upper_setting ? l : lower(l); };
        EXPECT_EQ(file_list(out),
                  (std::vector<std::string>{in_case(kept_below), in_case(other), in_case(kept), in_case(seen)}));
        EXPECT_EQ(file_output, del(in_case(alike)) + del(in_case(gone)));
        expect_all_freed();
    }

    struct Case {
        const char* directory;
        bool unread;
    } cases[] = {
        {"\\DOCS\\PRIVAT~1", true},
        {"\\DOCS\\PRIVAT~1\\A\\B", true},
        {"\\OTHER", true},
        {"\\DOCS\\PRIVAT~12", false},
        {"\\DOCS", false},
        {"\\", false},
        {"", false},
        {"\\OTHERS", false},
    };
    // A directory belongs to an unread one if it is equal to it or goes on with a backslash.
    // \DOCS\PRIVAT~12 goes on with a 2 and \OTHERS with an S, so neither counts, and neither does
    // a parent such as \DOCS.
    for (const Case& c : cases) EXPECT_EQ(in_unread_directory(c.directory), c.unread) << c.directory;
}

// The records are added in reverse of their catalogue order, so the identical bytes also depend on
// the sort before the merge.
TEST_F(FileListTest, UnchangedDiskGivesAnIdenticalCatalogue) {
    add_record(upper(report));
    add_record(upper(readme_w));
    EXPECT_EQ(run(example), example);
    EXPECT_EQ(file_output, "");
    expect_all_freed();
}

// The sign is the reverse of strcmp: above zero means the first record comes earlier in the
// catalogue, as with CHESS.EXE against README.TXT. Date, time, size and label play no part, so
// records of the same name and directory give 0.
TEST_F(FileListTest, CompareRecordsOrdersDescendingByNameThenDirectory) {
    struct Case {
        std::string a, b;
        int sign;
    };
    const std::string base = upper(readme_w);  // README.TXT in \DOCS
    const Case cases[] = {
        {upper(chess), base, 1},                                                                  // name first
        {upper(file_line("readme.txt", "01/01/88", "10:00:00", "5", "work", "\\")), base, 1},     // root first
        {upper(file_line("readme.txt", "01/01/99", "23:00:00", "7", "zoo", "\\docs")), base, 0},  // same place
        {upper(file_line("readme.txt", "01/01/88", "10:00:00", "5", "work", "\\docs\\a")), base, -1},
        {upper(file_line("zzz.txt", "01/01/88", "10:00:00", "5", "work", "\\")),
         upper(file_line("\x81.txt", "01/01/88", "10:00:00", "5", "work", "\\")), 1},  // 81h after Z
        {"AB", "ABC", 1},  // a text that ends first sorts first
        {"", "", 0},
    };
    for (const auto& c : cases) {
        // Only the sign is part of the rule, not the size of the result, so both sides are brought
        // down to -1, 0 or 1.
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(compare_records(c.a.c_str(), c.b.c_str())), c.sign) << c.a << " / " << c.b;
        // Swapping the two must turn the sign round and leave 0 at 0; a sort relies on that to
        // come to one order.
        EXPECT_EQ(sign(compare_records(c.b.c_str(), c.a.c_str())), -c.sign) << c.a << " / " << c.b;
    }
}

TEST_F(FileListTest, SortRecordsOrdersAsCompareRecordsDoes) {
    // Names alike in their first eight bytes and more, names shorter than
    // eight, codes of 128 and above, the same name in several directories,
    // and texts too short to have a directory.
    const std::string names[] = {"ABCDEFGH.TXT",
                                 "ABCDEFGH.DOC",
                                 "ABCDEFGH",
                                 "ABCDEFG",
                                 "ABCDEFGI",
                                 "A",
                                 "AB.C",
                                 "\x81"
                                 "BC.TXT",
                                 "ABCDEFGH.TX",
                                 "\xE9"};
    const std::string directories[] = {"\\", "\\SUB", "\\SUB\\DEEP", "\\A"};
    // The directory begins in column 51, counted from 0, and none of these four texts reaches it.
    // Both the comparison and the sort must then treat the directory as absent and not read past
    // the end.
    std::vector<std::string> texts{"AB", "ABCDEFGHIJ", "", "ABCDEFGH.TXT 01/01/88"};
    for (const auto& n : names)
        for (const auto& d : directories) texts.push_back(upper(file_line(n, "01/01/88", "00:00:00", "1", "WORK", d)));
    // A fixed seed gives the same shuffle on each run with a given library, so a failure can be
    // repeated.
    std::mt19937 random(3);
    std::shuffle(texts.begin(), texts.end(), random);
    for (const auto& t : texts) add_record(t);
    sort_records();
    // Records lie in slots 1 to file_count; slot 0 is not one of them. As compare_records runs
    // backwards, a result of at most 0 between neighbours means the table is descending: the
    // record that comes first in the catalogue is in the last slot.
    for (std::size_t slot = 1; slot < file_count; ++slot)
        EXPECT_LE(compare_records(record_table[slot], record_table[slot + 1]), 0)
            << record_table[slot] << " / " << record_table[slot + 1];
}

// Aliases in the order a walk makes them: for each long name of a folder
// of photos, ~1 to ~9 of a six-byte base, ~10 to ~99 of five bytes and on
// to five digits, the bases of several names sharing their first letters;
// then plain names in order. Ascending runs side by side like these once
// made every pivot the least or greatest text.
std::vector<std::string> aliases_in_walk_order() {
    const std::string bases[] = {"BACKUPPHOTO", "BUDGETPLAN", "SUMMERBEACH", "SUNDAYWALK", "SUNSETBEACH"};
    // Shared by all the bases, since shortened ones collide. SUNDAYWALK and SUNSETBEACH both
    // become SUN at four digits, and all three SU names become SU at five.
    std::set<std::string> taken;
    std::vector<std::string> names;
    for (const std::string& base : bases) {
        unsigned n = 1;
        for (int i = 0; i < 20000; ++i) {
            std::string alias;
            do {
                // Base and number together fill seven characters, and the tilde makes eight: 1
                // gives BACKUP~1, 10 gives BACKU~10 and 10000 gives BA~10000. A number already
                // taken is passed over, so SUNSETBEACH goes from SUNSE~99 and SUNS~999 straight to
                // SU~30002 and ends at SU~49002.
                const std::string number = std::to_string(n++);
                alias = base.substr(0, 7 - number.size()) + "~" + number + ".PNG";
            } while (!taken.insert(alias).second);
            names.push_back(alias);
        }
    }
    // The zero-padded number keeps these rising as text. With 20,000 aliases for each of five
    // bases they bring the total to 200,000 names.
    for (int i = 0; i < 100000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F_%06d.TXT", i);
        names.push_back(name);
    }
    return names;
}

TEST_F(FileListTest, RecordSortStaysWithinNLogNOnRisingRunsOfAliases) {
    std::vector<std::string> texts;
    for (const std::string& name : aliases_in_walk_order())
        texts.push_back(upper(file_line(name, "01/01/88", "00:00:00", "1", "WORK", "\\")));
    std::vector<const std::string*> items;
    for (const std::string& text : texts) items.push_back(&text);
    std::uint64_t visits = 0;
    // Called directly and not through sort_records, because only this way can the visits be
    // counted. The texts are read in chunks by offset, with a plain comparison of whole strings as
    // the second means, and the order here is ascending.
    sort_by_text(
        items.data(), items.data() + items.size(),
        [](const std::string* text, std::size_t offset) { return chunk_at(*text, offset); },
        [](const std::string* a, const std::string* b) { return *a < *b; }, &visits);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](auto* a, auto* b) { return *a < *b; }));
    // (Quadratic, it looked at each item a thousand times and more.)
    const std::uint64_t bits = std::bit_width(items.size());
    // Counting visits instead of time keeps the result independent of the machine. For 200,000
    // items bit_width is 18, so the limit is 54 visits an item on average.
    EXPECT_LE(visits, 3 * bits * items.size()) << visits / items.size() << " visits an item";

    // The records of those names, through the record sort.
    table.assign(texts.size() + 2, nullptr);
    // Assigning to the vector may move its storage, so the pointer is taken again afterwards and
    // the limit follows the new size. Both must be in place before the first add_record; the two
    // spare entries leave room for slot 0 and one past the last record.
    record_table = table.data();
    max_files = static_cast<std::uint32_t>(table.size());
    for (const std::string& text : texts) add_record(text);
    sort_records();
    // ASSERT and not EXPECT, so that a broken order stops at the first bad pair instead of
    // printing up to 200,000 of them.
    for (std::size_t slot = 1; slot < file_count; ++slot)
        ASSERT_LE(compare_records(record_table[slot], record_table[slot + 1]), 0)
            << record_table[slot] << " / " << record_table[slot + 1];
}

// Records kept short as the walk keeps them: their whole lines given back
// byte for byte (numbers whose bytes hold NULs, sizes scaled, names in
// all twelve columns or above 80h, deep directories), compared and merged
// as their lines are; a name that fills the blank after its field stays a
// line.
TEST_F(FileListTest, ShortRecordsGiveTheirLinesBackAndSortAsThem) {
    const std::string names[] = {"A", "ABCDEFGH.TXT",
                                 "\x81"
                                 "BC.TXT",
                                 "ZZ", "ABCDEFGH.TX"};
    // (Sizes of one byte and more, each side of a byte's seven bits.)
    const std::uint64_t sizes[] = {0,         7, 127, 128, 16383, 16384, 99999999, 123456789, std::uint64_t{1} << 40,
                                   UINT64_MAX};
    const std::string directories[] = {"\\", "\\SUB", "\\SUB\\DEEP LONG NAME\\X"};
    struct Made {
        std::string line;
        std::string record;  // its short form, NULs and all
    };
    std::vector<Made> made;
    std::string building;
    unsigned n = 0;
    for (const std::string& name : names)
        for (const std::string& directory : directories) {
            DirEntry entry;
            entry.name = name;
            // Five names in three directories make 15 entries, so going round the ten sizes uses
            // each at least once.
            entry.size = sizes[n % std::size(sizes)];
            // In the DOS format January 1, 1980 is 0021h and midnight is 0, so these entries have
            // zero bytes in their numbers. Code that took the first NUL for the end of a short
            // record would lose what follows.
            entry.date = n % 2 ? dos_date(1980, 1, 1) : dos_date(2026, 12, 31);
            entry.time = static_cast<std::uint16_t>(n % 3 ? 0 : dos_time(23, 59, 58));
            ++n;
            // Filled with question marks so that a column or closing NUL which build_record failed
            // to write shows up in the line, instead of passing for an end by chance.
            building.assign(directory.size() + 3 + record_room, '?');
            build_record(building.data(), entry, directory);
            const std::string line(building.c_str());
            // Packs in place over the text just built, which is why line is copied out first; the
            // length passed in leaves out the closing NUL.
            const std::size_t length = pack_record(building.data(), line.size(), entry);
            ASSERT_TRUE(is_packed(building.data())) << line;
            EXPECT_LT(length, line.size()) << line;
            EXPECT_STREQ(record_directory(building.data()), directory.c_str());
            // Cut by length and not by c_str, as the short form may hold NULs of its own.
            made.push_back({line, building.substr(0, length)});
        }
    for (const Made& m : made) {
        std::string whole;
        std::size_t length = 0;
        std::string record = m.record;
        // The text is taken by the pointer and length that come back, not from whole, so the check
        // holds wherever the line was put.
        const char* text = record_line(record.data(), whole, length);
        EXPECT_EQ(std::string(text, length), m.line);
    }
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Made& a : made)
        for (const Made& b : made) {
            // The sign for the whole lines is the reference, and each pair must give it again with
            // both records short and with a short one against a line. The comparison gets bare
            // pointers, so it has to tell the two forms apart and find the ends itself.
            const int expected = sign(compare_records(a.line.c_str(), b.line.c_str()));
            EXPECT_EQ(sign(compare_records(a.record.c_str(), b.record.c_str())), expected) << a.line << " / " << b.line;
            EXPECT_EQ(sign(compare_records(a.record.c_str(), b.line.c_str())), expected) << a.line << " / " << b.line;
        }

    // A thirteenth byte in the name's field: the line is kept as it is.
    DirEntry wide;
    // Thirteen characters, one more than the name's columns, so the last one lands where the blank
    // before the date belongs.
    wide.name = "ABCDEFGHIJKLM";
    building.assign(3 + 1 + record_room, '?');
    build_record(building.data(), wide, "\\");
    const std::string line(building.c_str());
    // For a record left as a line the length returned counts the closing NUL, hence the one more;
    // the bytes in the buffer must be unchanged.
    EXPECT_EQ(pack_record(building.data(), line.size(), wide), line.size() + 1);
    EXPECT_FALSE(is_packed(building.data()));
    EXPECT_EQ(building.c_str(), line);

    // Merged into a catalogue: the same as the lines themselves give.
    std::mt19937 random(5);
    std::shuffle(made.begin(), made.end(), random);
    for (const Made& m : made) add_record(m.line);
    // This run on the whole lines sets what the run on the short records must give, in both
    // catalogue and messages.
    const std::string from_lines = run(catalogue(example_disks, {chess, readme_w}));
    const std::string lines_output = file_output;
    expect_all_freed();
    for (const Made& m : made) {
        // Stored in the table by hand, with the count raised first because slot 1 is the first in
        // use. Each record needs its own block from heap_alloc, as the merge frees them one by
        // one, and memcpy with a length carries the NULs inside.
        table[++file_count] = static_cast<FileRecord*>(heap_alloc(m.record.size() + 1));
        std::memcpy(table[file_count], m.record.c_str(), m.record.size() + 1);
    }
    EXPECT_EQ(run(catalogue(example_disks, {chess, readme_w})), from_lines);
    EXPECT_EQ(file_output, lines_output);
    expect_all_freed();
}

TEST_F(FileListTest, FullTableSortsAndMergesWithAnotherDisk) {
    // 65,534 records of this disk, shuffled, against as many lines of another.
    std::vector<std::string> names;
    for (int i = 0; i < 65534; ++i) {
        char name[16];
        // Two names for each number: 0 gives F00000.DOC and 1 gives F00000.TXT, up to F32766.TXT
        // for 65533.
        std::snprintf(name, sizeof name, "F%05d.%s", i / 2, i % 2 ? "TXT" : "DOC");
        names.push_back(name);
    }
    std::mt19937 random(7);
    std::vector<std::string> shuffled = names;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    // Every third record goes to \SUB. The others have the same name and directory as a line of
    // games, so there the merge must keep both lines and let the label order them.
    for (std::size_t i = 0; i < shuffled.size(); ++i)
        add_record(file_line(shuffled[i], "01/01/88", "00:00:00", "1", "WORK", i % 3 ? "\\" : "\\SUB"));
    std::vector<std::string> other;
    std::sort(names.begin(), names.end());
    for (const auto& n : names) other.push_back(file_line(lower(n), "01/01/88", "00:00:00", "1", "games", "\\"));
    std::string out = run(catalogue(example_disks, other));
    EXPECT_TRUE(well_ordered(out));
    // 131,068 lines: none of games may be lost and none of WORK dropped, although most of them
    // meet at the same place.
    EXPECT_EQ(file_list(out).size(), 2u * 65534u);
    expect_all_freed();
}

TEST_F(FileListTest, CataloguesCutShortComeOutWhole) {
    const std::string work = disk_line("work", "362496");
    const std::string games = disk_line("games", "12288");
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> disks_out;
        std::string disk_output;
    };
    // Two files because each case adds the same two records; the work line with its free space
    // comes from the disk and not from the catalogue read.
    const std::string adding = "Adding new disk with 2 files ->   " + work + "\n";
    // Whatever part is missing, the output has to hold all of them again: heading, end marker,
    // empty line, header and bar. The disk line must still find its place by label, before zoo and
    // after games, and replace an old line of the same label.
    const Case cases[] = {
        {"empty file", "", {work}, adding},
        {"only a Ctrl-Z", "\x1a", {work}, adding},
        {"heading only", crlf({heading}), {work}, adding},
        {"no end marker", crlf({heading, games}), {games, work}, adding},
        {"no end marker, last line without its end", heading + "\r\n" + games, {games, work}, adding},
        {"no end marker, disk already listed",
         crlf({heading, games, disk_line("work", "1")}),
         {games, work},
         "Updating Disk,     2 files, from -> work                 1 free\n"
         "                              to -> work            362496 free\n"},
        {"no end marker, disk sorting first",
         crlf({heading, disk_line("zoo", "1")}),
         {work, disk_line("zoo", "1")},
         adding},
        {"end marker, nothing after", crlf({heading, games, marker}), {games, work}, adding},
        {"end marker and empty line", crlf({heading, games, marker, ""}), {games, work}, adding},
        {"bar line missing", crlf({heading, games, marker, "", header}), {games, work}, adding},
        {"bar line without its end", crlf({heading, games, marker, "", header}) + bar, {games, work}, adding},
        {"bare line feeds",
         heading + "\n" + games + "\n" + marker + "\n\n" + header + "\n" + bar + "\n",
         {games, work},
         adding},
    };
    const std::string r1 = file_line("readme.txt", "03/08/88", "14:02:16", "1234", "work", "\\docs");
    const std::string r2 = file_line("report.doc", "02/29/88", "17:45:58", "20480", "work", "\\docs\\1988");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        add_record(upper(r2));
        add_record(upper(r1));
        std::string out = run(c.input);
        EXPECT_EQ(out, catalogue(c.disks_out, {r1, r2}));
        EXPECT_EQ(disk_output, c.disk_output);
        // None of the inputs reaches any file lines, so both records are new in each case, even
        // where the disk itself was already listed.
        EXPECT_EQ(file_output, add(r1) + add(r2));
        expect_all_freed();
    }
}

TEST_F(FileListTest, CutShortWithBarLabelGetsNoDiskLine) {
    // A disk line for this label would begin with the same character as the end marker. The input
    // has no marker, so the disk's line would have to be put in at the end of the text; the test
    // expects none and no disk message, while the file's line is still added.
    set_label("|ODD");
    add_record(file_line("A.TXT", "01/01/88", "00:00:00", "1", "|ODD", "\\"));
    std::string out = run(crlf({heading, disk_line("games", "1")}));
    const std::string a = file_line("a.txt", "01/01/88", "00:00:00", "1", "|odd", "\\");
    EXPECT_EQ(out, catalogue({disk_line("games", "1")}, {a}));
    EXPECT_EQ(disk_output, "");
    expect_all_freed();
}

TEST_F(FileListTest, LastFileLineWithoutItsEndIsKept) {
    std::string input = example.substr(0, example.size() - 2);  // no CR LF after the last line
    add_record(upper(readme_w));
    std::string out = run(input);
    EXPECT_EQ(file_list(out), (std::vector<std::string>{chess, readme_g, readme_w}));
    // The line without its CR LF has no record and is deleted; its full text in the message shows
    // that it was read to its last character.
    EXPECT_EQ(file_output, del(report));
    expect_all_freed();
}

TEST_F(FileListTest, RecordsAfterTheLastKeptLinesFollowThem) {
    // The fake reads seven bytes at a time, so every line is pieced
    // together; the last kept line is the longest, and the records that
    // sort after it are merged once the catalogue has ended.
    const std::string deep =
        file_line("readme.txt", "01/15/88", "08:30:00", "977", "games", "\\docs\\" + std::string(200, 'd'));
    // Sorts after both kept lines, so nothing left in the catalogue can prompt its output: it has
    // to come from what remains in the table once the input is used up.
    const std::string zeta = file_line("zeta.txt", "01/01/90", "00:00:00", "1", "work", "\\");
    add_record(upper(zeta));
    std::string out = run(catalogue(example_disks, {chess, deep}));
    EXPECT_EQ(file_list(out), (std::vector<std::string>{chess, deep, zeta}));
    EXPECT_EQ(file_output, add(zeta));
    expect_all_freed();
}

}  // namespace
}  // namespace catalogue_test
