// The line helpers: case folding, reading a catalogue line, writing one,
// and creating an empty catalogue.
#include <cstring>
#include <random>

#include "texts.hpp"
#include "unit/catalogue_fixture.hpp"

namespace catalogue_test {
namespace {

using LinesTest = CatalogueTest;

// upper_case_output alone picks the direction, and both forms of fold_case are held to it: the one
// taking a whole string and the one taking a pointer range.
TEST_F(LinesTest, FoldCaseTouchesAsciiLettersOnly) {
    struct Case {
        bool upper;
        std::string in, out;
    };
    const Case cases[] = {
        {false, "WORK            362496 FREE", "work            362496 free"},
        {true, "work            362496 Free", "WORK            362496 FREE"},
        {false, "A\x81\xC9\xE9Z[@`{~", "a\x81\xC9\xE9z[@`{~"},
        {true, "a\x81\xC9\xE9z[@`{~", "A\x81\xC9\xE9Z[@`{~"},
        {false, "", ""},
    };
    for (const auto& c : cases) {
        upper_case_output = c.upper;
        std::string text = c.in;
        fold_case(text);
        EXPECT_EQ(text, c.out) << c.in;
        // A range is folded and nothing past it.
        std::string raw = c.in;
        // One byte is folded, so the first case gives "wORK" followed by the rest unchanged. For
        // the empty text that byte is the string's terminating NUL, and the expected value is the
        // input itself, as there is no first character to take.
        fold_case(raw.data(), raw.data() + 1);
        EXPECT_EQ(raw, c.in.empty() ? c.in : c.out.substr(0, 1) + c.in.substr(1)) << c.in;
    }
    // The whole string is folded, past a NUL inside it.
    upper_case_output = false;
    // The length is given because a plain literal would end at the NUL and leave only "AB" to
    // fold.
    std::string with_nul("AB\0CD", 5);
    fold_case(with_nul);
    EXPECT_EQ(with_nul, std::string("ab\0cd", 5));
}

TEST_F(LinesTest, ReadCatalogLineStripsLineEndsAndKeepsTheCase) {
    std::string long_line(100000, 'x');
    fake.files["C:\\Q.CAT"] =
        "readme.txt   03/08/88 14:02:16    1234 work        \\docs\r\n"
        "bare lf\n"
        "\r\n" +
        long_line +
        "\r\n"
        "Last Line, no end";
    ASSERT_TRUE(dos->open_read("C:\\Q.CAT", catalog_in));
    const std::string expected[] = {
        "readme.txt   03/08/88 14:02:16    1234 work        \\docs", "bare lf", "", long_line, "Last Line, no end",
    };
    std::string_view line;
    for (const auto& want : expected) {
        ASSERT_TRUE(read_catalog_line(line));
        // The last line has no line end, yet it is delivered like the others; the end is reported
        // only by the read after it.
        ASSERT_FALSE(catalog_ended);
        EXPECT_EQ(line, want);
    }
    EXPECT_FALSE(read_catalog_line(line));
    EXPECT_TRUE(catalog_ended);
    // Reading on past the end must keep giving the same answer.
    EXPECT_FALSE(read_catalog_line(line));
    EXPECT_TRUE(catalog_ended);
}

TEST_F(LinesTest, TrailingCrsMakeNoLastLine) {
    // A tail of CRs holds no text once they are stripped, so it must not turn up as an extra empty
    // line, even with a Ctrl-Z behind it.
    for (std::string tail : {"\r", "\r\r", "\r\x1a"}) {
        fake.files["C:\\Q.CAT"] = "one\r\n" + tail;
        ASSERT_TRUE(dos->open_read("C:\\Q.CAT", catalog_in));
        std::string_view line;
        ASSERT_TRUE(read_catalog_line(line));
        EXPECT_EQ(line, "one");
        EXPECT_FALSE(read_catalog_line(line)) << tail.size();
        EXPECT_TRUE(catalog_ended) << tail.size();
    }
}

TEST_F(LinesTest, CtrlZEndsTheData) {
    // Text before the Ctrl-Z still counts as a line, "tw"; the "o" and "three" after it are never
    // delivered.
    fake.files["C:\\Q.CAT"] = "one\r\ntw\x1ao\r\nthree\r\n";
    ASSERT_TRUE(dos->open_read("C:\\Q.CAT", catalog_in));
    std::string_view line;
    ASSERT_TRUE(read_catalog_line(line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(read_catalog_line(line));
    EXPECT_FALSE(catalog_ended);
    EXPECT_EQ(line, "tw");
    EXPECT_FALSE(read_catalog_line(line));
    EXPECT_TRUE(catalog_ended);
}

TEST_F(LinesTest, CompareUpperIsCompareTextWithTheLineUpperCased) {
    // Random texts over the bytes around the letters and above 127, many
    // alike but for case; a is upper case, as records and labels are.
    const std::string alphabet = "aAbBzZ@[`{~ 09_\x7f\x80\xc1\xe1\xff";
    // The fixed seed makes a failing pair come up again on the next run.
    std::mt19937 random(11);
    auto text = [&](std::size_t length) {
        std::string t;
        for (std::size_t i = 0; i < length; ++i) t += alphabet[random() % alphabet.size()];
        return t;
    };
    // Only the sign of a comparison is compared, since the two functions may differ in magnitude.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (int i = 0; i < 20000; ++i) {
        std::string a = upper(text(random() % 21));
        // About half the pairs differ in case at most, so the comparison runs deep instead of
        // stopping at the first byte; the next line then often replaces one byte somewhere inside.
        std::string b = random() % 2 ? text(random() % 21) : lower(a);
        if (!b.empty() && random() % 2) b[random() % b.size()] = alphabet[random() % alphabet.size()];
        // 12 and 11 are the name and label widths of a file line; with lengths of 0 to 20, texts
        // fall on both sides of them.
        for (std::size_t n : {std::string_view::npos, std::size_t{12}, std::size_t{11}, std::size_t{3}, std::size_t{0}})
            ASSERT_EQ(sign(compare_upper(a, b, n)), sign(compare_text(a, upper(b), n))) << a << " / " << b << " " << n;
    }
}

TEST_F(LinesTest, WriteCatalogLineFoldsEchoesAndWritesCrLf) {
    dos->create_file("C:\\Q.SCR", catalog_out);
    std::string text = "README.TXT   03/08/88 14:02:16    1234 WORK        \\DOCS";
    // The flag is not set here: the fixture's reset leaves output in lower case.
    write_catalog_line(text, false);
    EXPECT_EQ(text, "readme.txt   03/08/88 14:02:16    1234 work        \\docs");  // caller's text folded
    EXPECT_EQ(fake.output, "");

    upper_case_output = true;
    FileRecord* record = make_record("chess.exe");
    write_catalog_line(record, std::strlen(record), true);
    EXPECT_STREQ(record, "CHESS.EXE");
    EXPECT_EQ(fake.output, "CHESS.EXE\n");
    // This record never went into the table, so the fixture's destructor would not free it.
    heap_free(record);

    std::string empty;
    write_catalog_line(empty, false);
    catalog_out->close();
    EXPECT_EQ(fake.files["C:\\Q.SCR"],
              "readme.txt   03/08/88 14:02:16    1234 work        \\docs\r\nCHESS.EXE\r\n\r\n");
}

TEST_F(LinesTest, CreateCatalogWritesTheSkeleton) {
    create_catalog("c:\\quarv.cat");
    EXPECT_EQ(fake.files["C:\\QUARV.CAT"], expected::skeleton);
    EXPECT_EQ(fake.output, "\n\nInitializing  new catalog file named c:\\quarv.cat...\ndone\n");
    // The shared writer must be let go once the skeleton is written.
    EXPECT_EQ(catalog_out, nullptr);
    EXPECT_EQ(fake.files["C:\\QUARV.CAT"], catalogue({}, {}));  // the tests' own skeleton agrees
}

TEST_F(LinesTest, CreateCatalogKeepsOneThatAnotherRunMadeAMomentAgo) {
    // The extra file line would be lost if the catalogue were written afresh.
    const std::string theirs = expected::skeleton + "chess.exe    11/02/87 09:05:00   48210 games       \\\r\n";
    fake.files["C:\\QUARV.CAT"] = theirs;
    create_catalog("c:\\quarv.cat");
    EXPECT_EQ(fake.files["C:\\QUARV.CAT"], theirs);
    EXPECT_EQ(fake.output, "\n\nInitializing  new catalog file named c:\\quarv.cat...\ndone\n");
}

TEST_F(LinesTest, CreateCatalogThatCannotBeOpenedEndsTheProgram) {
    // With this limit the fake refuses to create the file.
    fake.write_limit["C:\\BAD.CAT"] = -1;
    EXPECT_THROW(create_catalog("C:\\BAD.CAT"), ProgramEnd);
    EXPECT_EQ(fake.output,
              "\n\nInitializing  new catalog file named C:\\BAD.CAT...\n"
              "\a\n\nSorry, probably an illegal filename specified, aborting...\n\n");
    // count is used because operator[] would itself add the entry.
    EXPECT_EQ(fake.files.count("C:\\BAD.CAT"), 0u);
}

}  // namespace
}  // namespace catalogue_test
