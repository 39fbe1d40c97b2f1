// A label given on the command line, and the disk of the disk list it
// names: as typed, else the one disk equal to it ignoring case as real
// names are compared.
#include <gtest/gtest.h>

#include "queries/queries.hpp"

namespace {

// A disk line as the disk list holds it.
std::string disk_line(const std::string& label) {
    // The label is padded with blanks to eleven bytes, so "work" gets seven. A longer label is
    // left uncut; without the size test the unsigned subtraction would wrap round to a huge count.
    return label + std::string(label.size() < 11 ? 11 - label.size() : 0, ' ') + "    123456 free";
}

// A row of the table. The label is compared only when the outcome is one, so the other rows leave
// it empty.
struct Case {
    const char* what;
    std::vector<std::string> disks;  // labels of the disk list, in its order
    std::string given;
    DiskNaming::Outcome outcome;
    std::string label;  // the one named, as the disk list holds it
};

TEST(NamedDisk, ATableOfLabelsAsUsersTypeThem) {
    // Expected labels are eleven bytes, blanks included. In the row cut inside a character, the
    // given text is twelve bytes and its last letter takes two, so a cut at eleven would split it.
    // That letter is dropped whole, and the ten bytes left match a label padded with one blank.
    const Case cases[] = {
        {"typed in the catalogue's case", {"photos", "work"}, "work", DiskNaming::one, "work       "},
        {"typed upper-cased", {"photos", "work"}, "WORK", DiskNaming::one, "work       "},
        {"trailing blanks given", {"work"}, "work   ", DiskNaming::one, "work       "},
        {"cut to eleven bytes as typed", {"photos 2024"}, "Photos 2024 extra", DiskNaming::one, "photos 2024"},
        {"non-ASCII letters in other case, cut inside a character",
         {"FOTOS \xc3\x84\xc3\x96"},
         "fotos \xc3\xa4\xc3\xb6\xc3\xbc",
         DiskNaming::one,
         "FOTOS \xc3\x84\xc3\x96 "},
        {"composed against decomposed", {"CAFE\xcc\x81"}, "caf\xc3\xa9", DiskNaming::one, "CAFE\xcc\x81     "},
        {"Unicode's case folding",
         {"STRASSE"},
         "stra\xc3\x9f"
         "e",
         DiskNaming::one,
         "STRASSE    "},
        {"the one as typed before those alike",
         {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},
         "\xc3\xa9t\xc3\xa9",
         DiskNaming::one,
         "\xc3\xa9t\xc3\xa9      "},
        {"two alike, none as typed",
         {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},
         "\xc3\x89t\xc3\xa9",
         DiskNaming::several,
         ""},
        {"one disk listed twice", {"work", "work"}, "WORK", DiskNaming::one, "work       "},
        {"no UTF-8: ASCII case only", {"caf\xe9"}, "CAF\xe9", DiskNaming::one, "caf\xe9       "},
        {"no UTF-8: other bytes differ", {"caf\xe9"}, "caf\xc9", DiskNaming::none, ""},
        {"a prefix names nothing", {"fotos 2024"}, "fotos", DiskNaming::none, ""},
        {"an empty disk list", {}, "work", DiskNaming::none, ""},
    };
    for (const Case& c : cases) {
        DiskNaming naming(c.given);
        for (const std::string& label : c.disks) naming.disk_line(disk_line(label));
        // The listing's closing line is fed in as well and must not count as a disk: the row with
        // an empty disk list still expects none.
        naming.disk_line("|- End disk listing -|");
        EXPECT_EQ(naming.outcome(), c.outcome) << c.what;
        if (c.outcome == DiskNaming::one) {
            EXPECT_EQ(naming.label(), c.label) << c.what;
            // The key is the padded label with only a to z raised. Blanks and bytes outside ASCII
            // stay as they are, so "caf\xe9" becomes "CAF\xe9" and keeps its seven blanks.
            std::string key = c.label;
            for (char& ch : key)
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            EXPECT_EQ(naming.key(), key) << c.what;
            EXPECT_EQ(naming.refusal(), "") << c.what;
        }
    }
}

TEST(NamedDisk, RefusalsNameTheLabelAsGiven) {
    // Differs from the listed label in its last digit as well as in case, so folding case cannot
    // match them. The message repeats the label unpadded and in the case given.
    DiskNaming unknown("Fotos 2025");
    unknown.disk_line(disk_line("fotos 2024"));
    EXPECT_EQ(unknown.refusal(), "quarv: no disk Fotos 2025 in the catalog\n");
    DiskNaming ambiguous("\xc3\x89t\xc3\xa9");
    // Neither listed label is byte for byte the one given, but both equal it once case is ignored,
    // so no exact match settles the choice.
    ambiguous.disk_line(disk_line("\xc3\x89T\xc3\x89"));
    ambiguous.disk_line(disk_line("\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(ambiguous.refusal(), "quarv: \xc3\x89t\xc3\xa9 names more than one disk in the catalog\n");
}

}  // namespace
