// --find: the shell pattern over bytes, and the search of a catalogue by
// the real names its names file records.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <random>

#include "catalogue/catalogue.hpp"
#include "control/control.hpp"
#include "fake/fake_dos.hpp"

namespace {

// What fnmatch(3) says in the C locale with the flags the pattern is
// defined by.
bool fnmatch_says(const std::string& pattern, const std::string& text) {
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
         false},                 // only ASCII case is folded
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
        {"[[:upper:]]*", "readme", false},   // a class is not case-folded
        {"[[:alpha:]]", "\xc3\xa4", false},  // nor holds bytes from 128 up
        {"[[:alpha:]-]", "-", true},         // a `-` after a class is a byte
        {"[[:foo:]]", "f", false},           // no such class: nothing
        {"[[:Alpha:]]", ":]", true},         // no class name: `[` and the rest are bytes
        {"[[.a.]-c]", "b", true},            // a collating byte, alone or in a range
        {"[[.a.]]", "A", false},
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

// ---- the search ----

class FindTest : public ::testing::Test {
protected:
    FakeDos fake;
    std::string found;

    static std::string* sink;
    static void show(std::string_view text) { sink->append(text); }

    void SetUp() override { sink = &found; }

    bool find(const std::string& catalog, const std::string& names, const std::string& pattern) {
        fake.files["C:\\Q.CAT"] = catalog;
        fake.files["C:\\Q.NAM"] = names;
        std::unique_ptr<TextReader> cat, nam;
        EXPECT_TRUE(fake.open_read("C:\\Q.CAT", cat));
        EXPECT_TRUE(fake.open_read("C:\\Q.NAM", nam));
        RealNames real;
        EXPECT_TRUE(real.load(*nam));
        found.clear();
        return find_in_catalog(*cat, real, pattern, show);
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
