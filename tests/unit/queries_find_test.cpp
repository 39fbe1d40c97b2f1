// --find: the shell pattern over bytes, and the search of a catalogue by
// the real names its names file records.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <locale.h>

#include <random>

#include "catalogue/catalogue.hpp"
#include "fake/fake_dos.hpp"
#include "program/program.hpp"
#include "queries/queries.hpp"

namespace {

// What fnmatch(3) says as real names are matched: in the C.UTF-8 locale on
// the folded texts where both are valid UTF-8, else in the C locale on
// bytes, ASCII case ignored.
bool fnmatch_says(const std::string& pattern, const std::string& text) {
    std::string folded_pattern, folded_text;
    if (unicode_fold(pattern, folded_pattern) && unicode_fold(text, folded_text)) {
        static locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
        locale_t before = uselocale(utf8);
        bool matched = fnmatch(folded_pattern.c_str(), folded_text.c_str(), FNM_NOESCAPE) == 0;
        uselocale(before);
        return matched;
    }
    return fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) == 0;
}

struct PatternCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(Pattern, Cases) {
    const PatternCase cases[] = {
        {"*.jpeg", "My Holiday Photos.JPEG", true},
        {"*.jpeg", "photo.jpg", false},
        {"*", ".bashrc", true},  // a leading dot is no special case
        {"?bashrc", ".bashrc", true},
        {"*/photos/*", "/stick/Photos/a.jpg", true},  // `*` crosses `/`
        {"/a?b", "/a/b", true},
        {"tax*return*", "Tax Return 2025.pdf", true},
        {"\xc3\x9c"
         "ber*",
         "\xc3\x9c"
         "ber Caf\xc3\xa9.txt",
         true},
        {"\xc3\xbc"
         "ber*",
         "\xc3\x9c"
         "ber Caf\xc3\xa9.txt",
         true},                  // Unicode's case folding
        {"a\\b", "a\\b", true},  // `\` is a byte like any other
        {"a\\*", "a\\xyz", true},
        {"a\\*", "a*", false},
        {"[a-c]x", "Bx", true},
        {"[A-C]x", "bx", true},
        {"[!a-c]x", "dx", true},
        {"[^a-c]x", "bx", false},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[a-]", "-", true},
        {"[abc", "[abc", true},  // no closing `]`: a plain `[`
        {"[a-", "[a-", false},   // cut short in a range: nothing
        {"[\xc3\x80-\xc3\xbf]*", "\xc3\xa9t\xc3\xa9", true},
        {"[[:digit:]]*", "2025 taxes", true},  // classes of the C locale
        {"*[[:space:]]*", "My Holiday.jpeg", true},
        {"[![:alnum:]]*", "_draft", true},
        {"[[:upper:]]*", "readme", false},    // a class is not case-folded
        {"[[:alpha:]]", "\xc3\xa4", true},    // a letter of Unicode
        {"[[:alpha:]]", "\xe4", false},       // bytes from 128 up are of no class
        {"[[:alpha:]-]", "-", true},          // a `-` after a class is a byte
        {"[[:foo:]]", "f", false},            // no such class: nothing
        {"[[:Alpha:]]", ":]", false},         // folded: a class like any other
        {"[[:Alpha:]]\xff", ":]\xff", true},  // bytes: no class name, `[` and the rest are bytes
        {"[[.a.]-c]", "b", true},             // a collating byte, alone or in a range
        {"[[.a.]]", "A", true},               // both folded first
        {"[[.ab.]]", "a", false},
        {"[a[.]]", ".", false},  // `[.` cut short: nothing
        {"[[=e=]]x", "ex", true},
        {"", "", true},
        {"", "a", false},
        {"***", "", true},
        {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(pattern_matches(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
        EXPECT_EQ(fnmatch_says(c.pattern, c.text), c.matches) << "fnmatch: " << c.pattern << " on " << c.text;
    }
}

// Names in Unicode: composed and decomposed forms alike, case folded as
// Unicode folds it, characters as the pattern's units; a text that is no
// UTF-8 falls back to bytes.
TEST(Pattern, UnicodeNames) {
    const PatternCase cases[] = {
        // NFD against NFC, either way round (a Mac's folder name)
        {"/nuevo \xc3\xa1lbum/*", "/Nuevo A\xcc\x81lbum/foto.jpg", true},
        {"nuevo a\xcc\x81lbum", "NUEVO \xc3\x81LBUM", true},
        {"nuevo a*", "Nuevo \xc3\x81lbum", false},  // the accent is part of the character
        // upper-case letters beyond ASCII
        {"\xc3\xbc"
         "bersicht*",
         "\xc3\x9c"
         "bersicht.pdf",
         true},
        {"\xc3\xbc"
         "bersicht*",
         "\xc3\x9c"
         "BERSICHT.PDF",
         true},
        {"\xce\xb1\xce\xb8\xce\xae\xce\xbd\xce\xb1*", "\xce\x91\xce\x98\xce\x89\xce\x9d\xce\x91 2024", true},
        // sharp s folds to "ss", and the units are then two
        {"stra\xc3\x9f"
         "e*",
         "STRASSE 12.txt", true},
        {"strasse*",
         "Stra\xc3\x9f"
         "e 12.txt",
         true},
        {"stra?e*",
         "Stra\xc3\x9f"
         "e",
         false},
        {"stra??e*",
         "Stra\xc3\x9f"
         "e",
         true},
        // one character is one unit, also in a set and a range
        {"?ber*",
         "\xc3\x9c"
         "ber",
         true},
        {"[\xc3\xa0-\xc3\xbf]t[\xc3\xa0-\xc3\xbf]", "\xc3\xa9t\xc3\xa9", true},
        {"[\xc3\xa0-\xc3\xbf]t[\xc3\xa0-\xc3\xbf]", "\xc3\x89T\xc3\x89", true},
        {"[\xc3\xa0-\xc3\xbf]*", "zeta", false},
        {"[!\xc3\xa0-\xc3\xbf]*", "zeta", true},
        {"[[:upper:]]*", "\xc3\x84pfel", false},  // folded before it is matched
        // not UTF-8 (Latin-1 names): bytes, ASCII case ignored
        {"CAF?.TXT", "caf\xe9.txt", true},
        {"caf\xc3\xa9.txt", "caf\xe9.txt", false},
        {"\xc9t\xc9", "\xe9t\xe9", false},
        {"caf\xe9*", "CAF\xe9.TXT", true},
        {"caf?.txt", "caf\xc3\xa9.txt", true},  // valid: one character
        {"caf??.txt", "caf\xc3\xa9.txt", false},
        // the literal runs a text is first checked for: at the start, at
        // the end, anywhere; composing and folding beyond ASCII after them
        {"repo*", "Rep", false},
        {"repo*", "Repo", true},
        {"*.txt", "txt", false},
        {"*.txt", "A.TXT", true},
        {"*port*", "Reports 2024", true},
        {"*port*", "Repo rt", false},
        {"e*", "e\xcc\x81t\xc3\xa9", false},  // e and its accent are one character
        {"\xc3\xa9*", "e\xcc\x81t\xc3\xa9", true},
        {"k*",
         "\xe2\x84\xaa"
         "elvin",
         true},  // the Kelvin sign folds to k
        {"\xe2\x84\xaa*", "kelvin", true},
        {"\xe2\x84\xaa*", "k\xff", false},  // not UTF-8: bytes
        {"ss*", "\xc3\x9f", true},
        {"x[ab]y*", "XBY", true},
        {"x[ab]y*", "XCY", false},
    };
    // (glibc's fnmatch lets `?` take a byte where a character fails, so it
    // is no judge of these.)
    for (const PatternCase& c : cases)
        EXPECT_EQ(pattern_matches(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
}

// Short random patterns and texts over the bytes that matter, each
// compared with fnmatch (sets holding `[.` among them).
TEST(Pattern, AgreesWithFnmatch) {
    std::mt19937 random(1988);
    const std::string pattern_bytes = "aAzZ-!^]*?[\\/._`\x7f\xc3\xa4";
    const std::string text_bytes = "aAzZ-!^]\\/.[_`\x7f\xc3\xa4";
    int compared = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string pattern, text;
        for (unsigned n = random() % 8; n > 0; --n) pattern += pattern_bytes[random() % pattern_bytes.size()];
        for (unsigned n = random() % 7; n > 0; --n) text += text_bytes[random() % text_bytes.size()];
        ++compared;
        ASSERT_EQ(pattern_matches(pattern, text), fnmatch_says(pattern, text)) << pattern << " on " << text;
    }
    EXPECT_GT(compared, 150000);
}

// Patterns far longer than the texts, and runs of `*`, match as their
// short forms do (and, read once, cost what those do).
TEST(Pattern, LongPatternsAsTheirShortForms) {
    const std::string stars(5000, '*'), brackets(10000, '[');
    const std::string long_name(300, 'n');
    struct Long {
        std::string pattern, text;
        bool matches;
    };
    const Long cases[] = {
        {stars, "", true},
        {stars, "x.txt", true},
        {stars + "x.txt", "my x.TXT", true},
        {stars + "x.txt", "x.tx", false},
        {"a" + stars + "b" + stars, "a-b-", true},
        {"a" + stars + "b" + stars + "c", "a-b-", false},
        {"[*]" + stars, "*x", true},
        {"[*]" + stars, "x*", false},
        {brackets, "[[[", false},
        {brackets, brackets, true},   // each `[` with no `]` after it stands for itself
        {brackets + "]", "[", true},  // one set, of `[`
        {brackets + "]", "[[", false},
        {std::string(300, '?'), long_name, true},
        {std::string(301, '?'), long_name, false},
        {"\xc3\xa4" + stars + std::string(300, '?'), "\xc3\x84" + long_name, true},
        {"\xc3\xa4" + stars + std::string(301, '?'), "\xc3\x84" + long_name, false},
        {"[[:nope:]]" + stars, "x", false},
    };
    for (const Long& c : cases)
        EXPECT_EQ(pattern_matches(c.pattern, c.text), c.matches)
            << c.pattern.substr(0, 20) << "... (" << c.pattern.size() << ") on " << c.text.substr(0, 20);
}

// ---- the search ----

class FindTest : public ::testing::Test {
protected:
    FakeDos fake;
    std::string found;

    static std::string* sink;
    static void show(std::string_view text) { sink->append(text); }

    void SetUp() override { sink = &found; }

    bool find(const std::string& catalog, const std::string& names, const std::string& pattern,
              const std::string& label = "", const FindLimits& limits = {}) {
        fake.files["C:\\Q.CAT"] = catalog;
        fake.files["C:\\Q.NAM"] = names;
        std::unique_ptr<TextReader> cat, nam;
        EXPECT_TRUE(fake.open_read("C:\\Q.CAT", cat));
        EXPECT_TRUE(fake.open_read("C:\\Q.NAM", nam));
        std::string heading;
        EXPECT_TRUE(cat->read_line(heading));
        EXPECT_TRUE(skip_to_file_list(*cat, nullptr));
        FindPattern compiled;
        compile_pattern(pattern, compiled);
        found.clear();
        bool whole = false;
        bool matched = find_in_catalog(*cat, nam.get(), compiled, label, show, whole, limits);
        EXPECT_TRUE(whole);
        return matched;
    }
};

std::string* FindTest::sink = nullptr;

const std::string head =
    "VolumeLabel      Space\r\n"
    "photos         1000 free\r\n"
    "|- End disk listing -|\r\n"
    "\r\n"
    "Filename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...\r\n"
    "|----------| |------| |------||------| |---------| |--------------->\r\n";
const std::string holiday = "myholi~1.jpe 03/08/88 14:02:16    1234 photos      \\photos~1";
const std::string uber = "berca~1.txt  03/08/88 14:02:16      12 photos      \\";
const std::string readme = "readme.txt   03/08/88 14:02:16      12 photos      \\docs";
const std::string other = "myholi~1.jpe 03/08/88 14:02:16    1234 work        \\photos~1";
const std::string names =
    "PHOTOS     \t\\BERCA~1.TXT\t\xc3\x9c"
    "ber Caf\xc3\xa9.txt\n"
    "PHOTOS     \t\\PHOTOS~1\tMy Photos\n"
    "PHOTOS     \t\\PHOTOS~1\\MYHOLI~1.JPE\tMy Holiday\\\\Photos.jpeg\n"
    "WORK       \t\\PHOTOS~1\\MYHOLI~1.JPE\tTab\\there.jpeg\n";

TEST_F(FindTest, ByRealNameAndPath) {
    std::string catalog = head + uber + "\r\n" + holiday + "\r\n" + other + "\r\n" + readme + "\r\n";
    EXPECT_TRUE(find(catalog, names, "*.JPEG"));
    EXPECT_EQ(found, holiday + "  /My Photos/My Holiday\\\\Photos.jpeg\n" + other + "  /photos~1/Tab\\there.jpeg\n");

    EXPECT_TRUE(find(catalog, names,
                     "\xc3\x9c"
                     "ber*"));
    EXPECT_EQ(found, uber +
                         "  /\xc3\x9c"
                         "ber Caf\xc3\xa9.txt\n");

    // With a `/` the whole path is matched; names without a line are
    // their DOS names in lower case.
    EXPECT_TRUE(find(catalog, names, "/my photos/*"));
    EXPECT_EQ(found, holiday + "  /My Photos/My Holiday\\\\Photos.jpeg\n");
    EXPECT_TRUE(find(catalog, names, "/docs/readme.txt"));
    EXPECT_EQ(found, readme + "  /docs/readme.txt\n");

    // The disk line is no file line; a name matched only as an alias is
    // no real name.
    EXPECT_FALSE(find(catalog, names, "photos*"));
    EXPECT_FALSE(find(catalog, names, "myholi~1.jpe"));
    EXPECT_EQ(found, "");
}

TEST_F(FindTest, UpperCaseCatalogAndNoNames) {
    std::string line = holiday;
    upper_case(line);
    EXPECT_TRUE(find(head + line + "\r\n", names, "my holiday*"));
    EXPECT_EQ(found, line + "  /My Photos/My Holiday\\\\Photos.jpeg\n");
    EXPECT_TRUE(find(head + line + "\r\n", "", "*~1.jpe"));
    EXPECT_EQ(found, line + "  /photos~1/myholi~1.jpe\n");
}

}  // namespace

namespace {

// Lines of other disks around the ones a test is about, so that a look-up
// in the names file halves it a few times.
std::string filler(const char* label, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "%-11s\t\\DIR%05d\\LONGNA~1.TXT\tLong name %d.txt\n", label, i, i);
        lines += line;
    }
    return lines;
}

TEST_F(FindTest, DirectoriesLookedUpInTheNamesFile) {
    // img_0001.jpg has no line of its own: its folder's real name is found
    // in the file, wherever in it the line stands.
    const std::string img = "img_0001.jpg 03/08/88 14:02:16      12 photos      \\photos~1";
    const std::string deep = "notes.txt    03/08/88 14:02:16      12 photos      \\photos~1\\2024";
    const std::string catalog = head + holiday + "\r\n" + img + "\r\n" + deep + "\r\n" + other + "\r\n";
    const std::string sorted = filler("AAAAAAAAAAA", 400) + names + filler("ZZZZZZZZZZZ", 400);
    const std::string expected = img + "  /My Photos/img_0001.jpg\n" + deep + "  /My Photos/2024/notes.txt\n";
    EXPECT_TRUE(find(catalog, sorted, "*.*[gt]"));
    EXPECT_EQ(found, holiday + "  /My Photos/My Holiday\\\\Photos.jpeg\n" + expected + other +
                         "  /photos~1/Tab\\there.jpeg\n");
    EXPECT_TRUE(find(catalog, sorted, "/my photos/[i2]*"));
    EXPECT_EQ(found, expected);

    // A file put out of order by hand gives the same.
    std::string unsorted = "ZZZ        \t\\X\tLast\n" + sorted;
    EXPECT_TRUE(find(catalog, unsorted, "/my photos/[i2]*"));
    EXPECT_EQ(found, expected);

    // One disk only; its label as typed.
    EXPECT_TRUE(find(catalog, sorted, "*.jpeg", "WORK       "));
    EXPECT_EQ(found, other + "  /photos~1/Tab\\there.jpeg\n");
    EXPECT_FALSE(find(catalog, sorted, "*.jpeg", "NONE       "));
}

// A catalogue line of a file: its DOS name, disk and directory.
std::string file_line(const std::string& name, const std::string& label, const std::string& directory) {
    char line[200];
    std::snprintf(line, sizeof line, "%-12s 03/08/88 14:02:16%8d %-11s %s", name.c_str(), 12, label.c_str(),
                  directory.c_str());
    return line;
}

// Two disks whose folders have names lines far from those of their files:
// \DOCS, then a sibling that sorts between it and what it holds
// (\DOCS-OLD, many lines), then \DOCS\X and its files; names that are
// their DOS names in other case, aliases, escapes, a name of no line, a
// folder of no line; and the lines of other disks around them.
struct FarApart {
    std::string catalog, names;
    FarApart() {
        std::vector<std::string> lines, files;
        auto both = [&](const std::string& label, const std::string& path, const std::string& host) {
            char line[300];
            std::snprintf(line, sizeof line, "%-11s\t%s\t%s", label.c_str(), path.c_str(), host.c_str());
            lines.push_back(line);
        };
        for (const std::string label : {"PHOTOS", "WORK"}) {
            both(label, "\\DOCS", "Documents");
            both(label, "\\DOCS-OLD", "Old Docs");
            for (int i = 0; i < 150; ++i) {
                const std::string dos = "OLD" + std::to_string(i) + ".TXT";
                both(label, "\\DOCS-OLD\\" + dos, "Old report " + std::to_string(i) + ".txt");
                files.push_back(file_line(dos, label, "\\docs-old"));
            }
            both(label, "\\DOCS\\X", "Xtra " + label);
            const struct {
                const char* dos;
                const char* host;  // none: no line
            } in_x[] = {
                {"REPORT.TXT", "Report.txt"},            // the DOS name in other case
                {"REPORT~1.TXT", "Report of 2024.txt"},  // an alias
                {"NOTES.TXT", nullptr},
                {"ESC~1.TXT", "back\\\\slash.txt"},
                {"UBER~1.TXT",
                 "\xc3\x9c"
                 "bersicht.txt"},
                {"TAB~1.JPG", "tab\\there.jpeg"},
                {"\xc3\x84RGER.TXT", "\xc3\x84rger und mehr.txt"},  // DOS names not in ASCII
                {"\xc3\x96L.TXT", nullptr},
            };
            for (const auto& f : in_x) {
                if (f.host != nullptr) both(label, std::string("\\DOCS\\X\\") + f.dos, f.host);
                files.push_back(file_line(f.dos, label, "\\docs\\x"));
            }
            files.push_back(file_line("README.TXT", label, "\\lower\\deep"));
            both(label, "\\LOWER\\DEEP\\PIC~1.JPG", "Picture.jpg");
            files.push_back(file_line("PIC~1.JPG", label, "\\lower\\deep"));
            both(label, "\\ROOT~1.TXT", "Root report.txt");
            files.push_back(file_line("ROOT~1.TXT", label, "\\"));
        }
        for (const char* label : {"AAAAAAAAAAA", "MMMMMMMMMMM", "ZZZZZZZZZZZ"}) {
            for (int i = 0; i < 100; ++i) {
                const std::string dir = "\\DIR" + std::to_string(i % 7);
                const std::string dos = "REPO" + std::to_string(i) + ".TXT";
                both(label, dir, "Folder " + std::to_string(i % 7));
                both(label, dir + "\\" + dos, "Repository " + std::to_string(i) + ".txt");
                files.push_back(file_line(dos, label, dir));
            }
        }
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        for (const std::string& line : lines) names += line + "\n";
        std::sort(files.begin(), files.end());
        catalog = head;
        for (std::string& line : files) {
            for (char& c : line)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            catalog += line + "\r\n";
        }
    }
};

TEST_F(FindTest, WithinAnyLimitTheSameLines) {
    const FarApart fixture;
    const std::string patterns[] = {
        "*",           "*.txt",    "report*", "r*",       "*~1*",      "old report 1*", "/documents/*",
        "/*/xtra */*", "/lower/*", "*.jpe*",  "[a-m]*",   "notes.txt", "readme*",       "nothing*",
        "/*",          "x*",       "*l.txt",  "\xc3\xa4*"};
    // Every limit small: nothing kept, the index let go to a line or two,
    // the filters given up, no directory's path held for long; a hash that
    // is every key's.
    FindLimits tiny;
    tiny.kept_bytes = 200;
    tiny.index_bytes = 64;
    tiny.name_hashes = 2;
    tiny.line_hashes = 2;
    tiny.made_bytes = 1;
    FindLimits some;  // the limit met part of the way
    some.kept_bytes = 600;
    FindLimits colliding;
    colliding.hash = [](std::string_view) -> std::uint64_t { return 7; };
    FindLimits colliding_some = some;
    colliding_some.hash = colliding.hash;
    for (const std::string& label : {std::string(), std::string("WORK       ")}) {
        for (const std::string& pattern : patterns) {
            SCOPED_TRACE(pattern + " on " + label);
            const bool matched = find(fixture.catalog, fixture.names, pattern, label);
            const std::string expected = found;
            for (const FindLimits& limits : {tiny, some, colliding, colliding_some}) {
                EXPECT_EQ(find(fixture.catalog, fixture.names, pattern, label, limits), matched);
                EXPECT_EQ(found, expected);
            }
            // A names file put out of order by hand is held sorted, and
            // read again from there.
            EXPECT_EQ(find(fixture.catalog, "ZZZ        \t\\X\tLast\n" + fixture.names, pattern, label, some), matched);
            EXPECT_EQ(found, expected);
        }
    }
    // What they all give.
    const std::string x = "\\docs\\x";
    EXPECT_TRUE(find(fixture.catalog, fixture.names, "report*", "", some));
    EXPECT_EQ(found, file_line("report.txt", "photos", x) + "  /Documents/Xtra PHOTOS/Report.txt\n" +
                         file_line("report.txt", "work", x) + "  /Documents/Xtra WORK/Report.txt\n" +
                         file_line("report~1.txt", "photos", x) + "  /Documents/Xtra PHOTOS/Report of 2024.txt\n" +
                         file_line("report~1.txt", "work", x) + "  /Documents/Xtra WORK/Report of 2024.txt\n");
    EXPECT_TRUE(find(fixture.catalog, fixture.names, "/documents/*/*.txt", "WORK       ", tiny));
    EXPECT_EQ(found, file_line("esc~1.txt", "work", x) + "  /Documents/Xtra WORK/back\\\\slash.txt\n" +
                         file_line("notes.txt", "work", x) + "  /Documents/Xtra WORK/notes.txt\n" +
                         file_line("report.txt", "work", x) + "  /Documents/Xtra WORK/Report.txt\n" +
                         file_line("report~1.txt", "work", x) + "  /Documents/Xtra WORK/Report of 2024.txt\n" +
                         file_line("uber~1.txt", "work", x) +
                         "  /Documents/Xtra WORK/\xc3\x9c"
                         "bersicht.txt\n" +
                         file_line("\xc3\x84rger.txt", "work", x) +
                         "  /Documents/Xtra WORK/\xc3\x84rger und mehr.txt\n" + file_line("\xc3\x96l.txt", "work", x) +
                         "  /Documents/Xtra WORK/\xc3\x96l.txt\n");
    // An alias matched only as one is no real name, past the limit too.
    EXPECT_FALSE(find(fixture.catalog, fixture.names, "esc~1*", "", tiny));
}

// Lines looked up in place, by halving the file or through an index of
// it (of every size, down to a line or two), every way giving what a
// reading of the whole file gives: the lines that begin with the key.
TEST(NamesLookUp, InPlaceAsReadThrough) {
    std::string text;
    for (int l = 0; l < 300; ++l) {
        char label[16];
        std::snprintf(label, sizeof label, "DISK%03d", 2 * l);
        for (int i = 0; i < 20; ++i) {
            std::string host = "File " + std::to_string(i);
            if (i == 7 || l == 100) host += std::string(3000, 'x');  // longer than what is read at once
            text += std::string(label) + "\t\\F" + std::to_string(1000 + i) + "\t" + host + "\n";
            if (l == 100 && i == 3) text += std::string(label) + "\t\\F1003\tAgain\n";  // a key twice
        }
    }
    std::vector<std::string> keys = {"A\t",
                                     "ZZZ\t",
                                     "DISK000\t\\F1000\t",
                                     "DISK598\t\\F1019\t",
                                     "DISK200\t\\F1003\t",
                                     "DISK201\t\\F1003\t",
                                     "DISK050\t\\F1007\t",
                                     "DISK050\t\\F1008\t",
                                     "DISK050\t\\F100\t",
                                     "DISK050\t\\F10000\t"};
    for (int l = 0; l < 600; l += 37) keys.push_back("DISK" + std::to_string(100 + l).substr(0, 3) + "\t\\F1011\t");
    for (int i = 0; i < 20; ++i) keys.push_back("DISK200\t\\F" + std::to_string(1000 + i) + "\t");  // long lines
    auto expected_of = [](const std::string& file, const std::string& key) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < file.size();) {
            const std::size_t end = file.find('\n', at);
            const std::string line = file.substr(at, end - at);
            if (line.compare(0, key.size(), key) == 0) lines.push_back(line);
            at = end + 1;
        }
        return lines;
    };
    // The same with a CR LF line, which the line rules read as the others.
    std::string with_cr = text;
    with_cr.insert(with_cr.find("\nDISK300"), "\r");
    for (const std::string* file : {&text, &with_cr}) {
        FakeDos fake;
        fake.files["C:\\Q.NAM"] = *file;
        std::unique_ptr<TextReader> in;
        ASSERT_TRUE(fake.open_read("C:\\Q.NAM", in));
        std::vector<std::unique_ptr<NamesIndex>> indexes;
        for (std::size_t most : {std::size_t(0), std::size_t(64), std::size_t(4096), std::size_t(3) << 20}) {
            if (most == 0) {
                indexes.push_back(nullptr);
                continue;
            }
            auto index = std::make_unique<NamesIndex>(most);
            auto reader = in->lines_from(0);
            std::string_view line;
            for (std::uint64_t at = 0; reader->read_line(line); at = reader->position()) index->note(at, line);
            indexes.push_back(std::move(index));
        }
        for (const auto& index : indexes) {
            NamesSource source;
            source.reader = in.get();
            source.size = file->size();
            source.index = index.get();
            for (const std::string& key : keys) {
                SCOPED_TRACE(key + (index ? " indexed" : " halved"));
                std::vector<std::string> expected = expected_of(text, key), given;
                EXPECT_TRUE(look_up_names_lines(source, key, given));
                EXPECT_EQ(given, expected);
                std::string host;
                EXPECT_EQ(look_up_names(source, key, host), !expected.empty());
                if (!expected.empty()) {
                    EXPECT_EQ(host, expected[0].substr(key.size()));
                }
            }
        }
    }
}

TEST(TypedLabel, AsTheDialogueTakesIt) {
    EXPECT_EQ(typed_label("work"), "WORK       ");
    EXPECT_EQ(typed_label("a long label name"), "A LONG LABE");
    EXPECT_EQ(typed_label("caf\xc3\xa9 fotos 24"), "CAF\xc3\xa9 FOTOS");  // 11 bytes
    EXPECT_EQ(typed_label("fotos 22 c\xc3\xa9"), "FOTOS 22 C ");          // no character split
}

}  // namespace
