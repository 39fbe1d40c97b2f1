// The DOS naming rules on their own, without a filesystem: which names are
// DOS names, what an alias is made of, how N grows and cuts the base, and
// in what order a directory's names are settled.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dos_names.hpp"

namespace {

// A name as a test report shows it: bytes outside printable ASCII as \xNN.
std::string shown(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 32 && c < 127 && c != '"' && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out + "\"";
}

// Each table case carries the name its test is reported under.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

struct FormCase {
    const char* name;
    std::string text;  // already upper-cased
    bool dos_form;
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << shown(c.text) << (c.dos_form ? " is a DOS name" : " is no DOS name");
}

class DosForm : public testing::TestWithParam<FormCase> {};

TEST_P(DosForm, TellsDosNamesFromOthers) { EXPECT_EQ(is_dos_form(GetParam().text), GetParam().dos_form); }

INSTANTIATE_TEST_SUITE_P(
    Names, DosForm,
    testing::Values(FormCase{"BaseOnly", "README", true}, FormCase{"BaseAndExtension", "README.TXT", true},
                    FormCase{"OneCharacterEach", "A.B", true}, FormCase{"EightAndThree", "12345678.123", true},
                    FormCase{"Punctuation", "{A}$B~1.@#!", true}, FormCase{"HighCodes", "CAF\xc3\xa9", true},
                    FormCase{"Empty", "", false}, FormCase{"NineCharacterBase", "123456789", false},
                    FormCase{"FourCharacterExtension", "A.HTML", false}, FormCase{"NoBase", ".TXT", false},
                    FormCase{"EmptyExtension", "A.", false}, FormCase{"TwoDots", "A.B.C", false},
                    FormCase{"LowerCase", "readme", false}, FormCase{"Space", "A B", false},
                    FormCase{"Plus", "A+B", false}, FormCase{"ControlCode", "A\x01", false},
                    // C1 control codes are none, in UTF-8 or as bytes on their
                    // own; letters whose second byte lies in 80h-9Fh are.
                    FormCase{"C1CodeInUtf8", "A\xc2\x9b", false},
                    FormCase{"C1CodeAsAByte",
                             "C\x9b"
                             "8M",
                             false},
                    FormCase{"StrayByteAfterALetter", "\xc3\x84\x84", false},
                    FormCase{"LettersWithLowSecondBytes", "\xc3\x84\xc3\xa9\xc3\x9f", true},
                    FormCase{"Latin1Byte", "CAF\xe9", true}),
    case_name<FormCase>);

struct PartsCase {
    const char* name;
    std::string host;
    std::string base;
    std::string ext;
};

void PrintTo(const PartsCase& c, std::ostream* os) {
    *os << shown(c.host) << " -> " << shown(c.base) << " " << shown(c.ext);
}

class AliasPartsOf : public testing::TestWithParam<PartsCase> {};

TEST_P(AliasPartsOf, CleansAndSplitsTheHostName) {
    AliasParts parts = alias_parts(GetParam().host);
    EXPECT_EQ(parts.base, GetParam().base);
    EXPECT_EQ(parts.ext, GetParam().ext);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AliasPartsOf,
    testing::Values(PartsCase{"SpacesDroppedExtensionCut", "My Holiday Photos.jpeg", "MYHOLIDAYPHOTOS", "JPE"},
                    PartsCase{"LeadingDotDropped", ".bashrc", "BASHRC", ""},
                    PartsCase{"HiddenWithExtension", ".hidden.conf", "HIDDEN", "CON"},
                    PartsCase{"LastDotSplits", "archive.tar.gz", "ARCHIVETAR", "GZ"},
                    PartsCase{"DotsInTheBaseDropped", "two..dots", "TWO", "DOT"},
                    PartsCase{"TrailingDot", "a.", "A", ""}, PartsCase{"OnlyDots", "...", "_", ""},
                    PartsCase{"EmptyBase", " .txt", "_", "TXT"},
                    PartsCase{"InvalidCharactersBecomeUnderscores", "semi;colon=x", "SEMI_COLON_X", ""},
                    PartsCase{"HighCodesKept", "\xc3\xa9t\xc3\xa9 long.txt", "\xc3\xa9T\xc3\xa9LONG", "TXT"},
                    PartsCase{"ExtensionCutBeforeACharacter", "file.ab\xc3\x9c", "FILE", "AB"},
                    PartsCase{"ExtensionOfOtherBytesCutAsBytes", "file.ab\xc3\x28", "FILE", "AB\xc3"},
                    // Each C1 control code becomes one '_', also one of two
                    // bytes, and also where a dropped space joins two bytes.
                    PartsCase{"C1CodesBecomeOneUnderscoreEach",
                              "c\x9b"
                              "8m.t\xc2\x9dxt",
                              "C_8M", "T_X"},
                    PartsCase{"LettersBesideAC1CodeKept", "\xc3\x84\x9b\xc3\x9f.txt", "\xc3\x84_\xc3\x9f", "TXT"},
                    PartsCase{"NoC1CodeMadeByADroppedSpace", "\xc2 \x9b", "\xc2_", ""}),
    case_name<PartsCase>);

// The n-th alias a fresh maker gives for the same parts.
std::vector<std::string> aliases(const AliasParts& parts, std::size_t count, NameSet taken = {}) {
    AliasMaker maker(taken);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(maker.make(parts));
    return out;
}

TEST(AliasMaking, EachWidthOfNCutsTheBaseFurther) {
    std::vector<std::string> made = aliases({"LONGNAME", "TXT"}, 1000);
    EXPECT_EQ(made[0], "LONGNA~1.TXT");
    EXPECT_EQ(made[8], "LONGNA~9.TXT");
    EXPECT_EQ(made[9], "LONGN~10.TXT");
    EXPECT_EQ(made[98], "LONGN~99.TXT");
    EXPECT_EQ(made[99], "LONG~100.TXT");
    EXPECT_EQ(made[999], "LON~1000.TXT");
    EXPECT_EQ(std::unordered_set<std::string>(made.begin(), made.end()).size(), made.size());
}

TEST(AliasMaking, ShortBasesAndNoExtension) {
    EXPECT_EQ(aliases({"AB", ""}, 10), (std::vector<std::string>{"AB~1", "AB~2", "AB~3", "AB~4", "AB~5", "AB~6", "AB~7",
                                                                 "AB~8", "AB~9", "AB~10"}));
}

TEST(AliasMaking, SkipsTakenNamesAndTakesWhatItGives) {
    NameSet taken = {"LONGNA~1.TXT", "LONGNA~3.TXT", "LONGNA~2"};
    AliasMaker maker(taken);
    EXPECT_EQ(maker.make({"LONGNAME", "TXT"}), "LONGNA~2.TXT");
    EXPECT_EQ(maker.make({"LONGNAME", "TXT"}), "LONGNA~4.TXT");
    // Another extension counts on its own; without one, ~2 is taken.
    EXPECT_EQ(maker.make({"LONGNAME", "DOC"}), "LONGNA~1.DOC");
    EXPECT_EQ(maker.make({"LONGNAME", ""}), "LONGNA~1");
    EXPECT_EQ(maker.make({"LONGNAME", ""}), "LONGNA~3");
    EXPECT_TRUE(taken.contains("LONGNA~4.TXT"));
    EXPECT_TRUE(taken.contains("LONGNA~3"));
}

TEST(AliasMaking, NameSetsTellAnyTextsApart) {
    // Short ones are held in their slots, long ones aside; texts that
    // differ only in length, past byte 16, or by a zero byte are apart.
    std::vector<std::string> texts = {"",
                                      "A",
                                      std::string("A\0", 2),
                                      "ABCDEFGHIJKLMNOP",
                                      "ABCDEFGHIJKLMNOPQ",
                                      "ABCDEFGHIJKLMNOPR",
                                      "ABCDEFGHIJKLMNO"};
    for (int i = 0; i < 500; ++i)
        texts.push_back(std::string(static_cast<std::size_t>(i % 40), 'X') + std::to_string(i));
    NameSet taken;
    for (const std::string& t : texts) EXPECT_TRUE(taken.insert(t)) << shown(t);
    for (const std::string& t : texts) {
        EXPECT_TRUE(taken.contains(t)) << shown(t);
        EXPECT_FALSE(taken.insert(t)) << shown(t);
    }
    for (const char* other : {"B", "ABCDEFGHIJKLMNOPS", "ABCDEFGHIJKLMN", "X0X"}) EXPECT_FALSE(taken.contains(other));
    // An extension longer than an alias takes, given by hand, is used whole.
    EXPECT_EQ(aliases({"LONGNAME", "EXTENSION"}, 2),
              (std::vector<std::string>{"LONGNA~1.EXTENSION", "LONGNA~2.EXTENSION"}));
}

struct CutCase {
    const char* name;
    std::string text;
    std::size_t length;
    std::size_t cut;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << shown(c.text) << " cut to " << c.length << ": " << c.cut; }

class WholeCharacters : public testing::TestWithParam<CutCase> {};

TEST_P(WholeCharacters, CutNeverSplitsAUtf8Character) {
    EXPECT_EQ(utf8_cut(GetParam().text, GetParam().length), GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(Names, WholeCharacters,
                         testing::Values(CutCase{"ShortTextStands", "ABC", 6, 3},
                                         CutCase{"AtACharacterBoundary",
                                                 "AB\xc3\x84"
                                                 "CD",
                                                 4, 4},
                                         CutCase{"InsideATwoByteCharacter", "A\xc3\x84\xc3\x96\xc3\x9cXYZ", 6, 5},
                                         CutCase{"InsideAFourByteCharacter", "AB\xf0\x9f\x98\x80", 5, 2},
                                         CutCase{"InsideTheFirstCharacter", "\xc3\x84X", 1, 0},
                                         CutCase{"Latin1CutAsBytes", "CAF\xe9\xa9ZZ", 4, 4},
                                         CutCase{"StrayContinuationCutAsBytes", "ABCDEF\xa9", 6, 6},
                                         CutCase{"OverlongFormCutAsBytes", "AB\xc0\x80", 3, 3}),
                         case_name<CutCase>);

TEST(AliasMaking, ACutBaseKeepsWholeCharacters) {
    // The base A, three two-byte letters, XYZ: six bytes would end inside
    // the third letter, so the cut moves back to five.
    EXPECT_EQ(lone_dos_name("a\xc3\x84\xc3\x96\xc3\x9cxyz.txt"), "A\xc3\x84\xc3\x96~1.TXT");
    std::vector<std::string> made = aliases(alias_parts("\xc3\x84\xc3\x96\xc3\x9c\xc3\x84\xc3\x96 long"), 10);
    EXPECT_EQ(made[0], "\xc3\x84\xc3\x96\xc3\x9c~1");
    EXPECT_EQ(made[9], "\xc3\x84\xc3\x96~10");
}

TEST(AliasMaking, ALoneNameIsItselfOrItsFirstAlias) {
    EXPECT_EQ(lone_dos_name("readme.txt"), "README.TXT");
    EXPECT_EQ(lone_dos_name("toolongname"), "TOOLON~1");
    EXPECT_EQ(lone_dos_name("x.html"), "X~1.HTM");
}

// A directory's recorded aliases as "host>dos" texts, in the order given.
std::vector<std::string> hosts_of(const std::vector<RecordedNames::Alias>& aliases) {
    std::vector<std::string> hosts;
    for (const RecordedNames::Alias& a : aliases) hosts.push_back(std::string(a.host) + ">" + std::string(a.dos));
    return hosts;
}

TEST(RecordedAliases, FoundOneStepDownAtATime) {
    RecordedNames names;
    names.add("\\DOCS\\OLD\\LONGNA~1.TXT", "long name.txt");
    names.add("\\DOCS\\MYHOLI~1.JPE", "My Holiday.jpeg");
    names.add("\\DOCS\\ANOTHE~1.JPE", "Another.jpeg");
    names.add("\\OLD\\X~1", "x y");
    names.add("\\ROOT~1", "root one");
    names.add("no root\\X~1", "x y");  // edited by hand: names nothing
    using Hosts = std::vector<std::string>;
    using D = RecordedNames::Directory;
    const D docs = names.below(RecordedNames::root, "DOCS");
    const D old = names.below(docs, "OLD");
    ASSERT_NE(docs, RecordedNames::none);
    ASSERT_NE(old, RecordedNames::none);
    EXPECT_EQ(hosts_of(names.of(RecordedNames::root)), Hosts{"root one>ROOT~1"});
    EXPECT_EQ(hosts_of(names.of(docs)), (Hosts{"Another.jpeg>ANOTHE~1.JPE", "My Holiday.jpeg>MYHOLI~1.JPE"}));
    EXPECT_EQ(hosts_of(names.of(old)), Hosts{"long name.txt>LONGNA~1.TXT"});
    // \OLD is another directory than \DOCS\OLD.
    EXPECT_EQ(hosts_of(names.of(names.below(RecordedNames::root, "OLD"))), Hosts{"x y>X~1"});
    // Below a directory with nothing recorded, nothing is.
    EXPECT_EQ(names.below(old, "DEEPER"), RecordedNames::none);
    EXPECT_EQ(names.below(RecordedNames::none, "OLD"), RecordedNames::none);
    EXPECT_TRUE(names.of(RecordedNames::none).empty());
    // By path, the same.
    EXPECT_EQ(hosts_of(names.of(std::string_view("\\DOCS\\OLD"))), Hosts{"long name.txt>LONGNA~1.TXT"});
    EXPECT_EQ(hosts_of(names.of(std::string_view("\\"))), Hosts{"root one>ROOT~1"});
    EXPECT_TRUE(names.of(std::string_view("\\DOCS\\MYHOLI~1.JPE")).empty());
    EXPECT_TRUE(RecordedNames{}.of(RecordedNames::root).empty());
}

// One directory's host names, in byte order, with the DOS names they settle
// to, given the aliases recorded at the disk's last update.
struct SettleCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> names;     // host -> DOS
    std::vector<std::pair<std::string, std::string>> recorded;  // host -> alias, in byte order
};

void PrintTo(const SettleCase& c, std::ostream* os) {
    const char* between = "";
    for (const auto& [host, dos] : c.names) {
        *os << between << shown(host) << " -> " << shown(dos);
        between = ", ";
    }
    for (const auto& [host, dos] : c.recorded) *os << "; had " << shown(host) << " -> " << shown(dos);
}

struct Named {
    std::string host;
    std::string dos;
};

class Settling : public testing::TestWithParam<SettleCase> {};

TEST_P(Settling, NamesADirectory) {
    std::vector<Named> entries;
    for (const auto& [host, dos] : GetParam().names) entries.push_back({host, ""});
    std::vector<RecordedNames::Alias> recorded;
    for (const auto& [host, dos] : GetParam().recorded) recorded.push_back({host, dos});
    settle_names(entries, recorded);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].dos, GetParam().names[i].second) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Names, Settling,
    testing::Values(
        // Byte order puts upper case first: it keeps the plain name.
        SettleCase{
            "CaseCollisionsGetAliasesAfterTheFirst", {{"DATA", "DATA"}, {"Data", "DATA~1"}, {"data", "DATA~2"}}, {}},
        // "abc def.txt" comes first in byte order, yet the DOS name settles
        // before any alias is made.
        SettleCase{
            "DosNamesSettleBeforeAliases", {{"abc def.txt", "ABCDEF~2.TXT"}, {"abcdef~1.txt", "ABCDEF~1.TXT"}}, {}},
        SettleCase{"AliasesNumberedInByteOrder",
                   {{"long name 1.txt", "LONGNA~1.TXT"},
                    {"long name 10.txt", "LONGNA~2.TXT"},
                    {"long name 2.txt", "LONGNA~3.TXT"}},
                   {}},
        SettleCase{
            "DifferentExtensionsCountApart", {{"report 1.doc", "REPORT~1.DOC"}, {"report 1.txt", "REPORT~1.TXT"}}, {}},
        SettleCase{"EmptyDirectory", {}, {}},
        // Aliases stay put: recorded ones are kept, only new names get the
        // smallest N that is still free, never one of an entry gone since.
        SettleCase{"RecordedAliasesKeptNewNameGetsTheSmallestFreeN",
                   {{"Holiday Photo 000.jpg", "HOLIDA~3.JPG"},
                    {"Holiday Photo 001.jpg", "HOLIDA~1.JPG"},
                    {"Holiday Photo 003.jpg", "HOLIDA~4.JPG"}},
                   {{"Holiday Photo 001.jpg", "HOLIDA~1.JPG"},
                    {"Holiday Photo 002.jpg", "HOLIDA~2.JPG"},
                    {"Holiday Photo 003.jpg", "HOLIDA~4.JPG"}}},
        // A recorded alias that a DOS name of its own took meanwhile goes
        // to that name; its old holder gets a fresh alias.
        SettleCase{"RecordedAliasTakenByADosName",
                   {{"HOLIDA~1.JPG", "HOLIDA~1.JPG"}, {"Holiday Photo 001.jpg", "HOLIDA~2.JPG"}},
                   {{"Holiday Photo 001.jpg", "HOLIDA~1.JPG"}}},
        // A deletion, an addition and a renaming at once: no new name
        // takes a gone one's alias.
        SettleCase{"GoneEntriesAliasesStayReserved",
                   {{"Holiday Photo 001.jpg", "HOLIDA~1.JPG"},
                    {"Holiday Photo 004.jpg", "HOLIDA~5.JPG"},
                    {"Holiday Photo 009.jpg", "HOLIDA~6.JPG"},
                    {"Holiday Photo 010.jpg", "HOLIDA~4.JPG"}},
                   {{"Holiday Photo 001.jpg", "HOLIDA~1.JPG"},
                    {"Holiday Photo 002.jpg", "HOLIDA~2.JPG"},
                    {"Holiday Photo 003.jpg", "HOLIDA~3.JPG"},
                    {"Holiday Photo 010.jpg", "HOLIDA~4.JPG"}}},
        // A gone entry's DOS name of its own that looks like an alias
        // stays reserved too.
        SettleCase{"GoneDosNameReserved", {{"fo o.txt", "FOO~2.TXT"}}, {{"Foo~1.txt", "FOO~1.TXT"}}},
        SettleCase{"C1CodesGetAliases",
                   {{"c\x9b"
                     "8m",
                     "C_8M~1"},
                    {"x\xc2\x9by", "X_Y~1"},
                    {"\xc3\x84\xc3\xa9\xc3\x9f", "\xc3\x84\xc3\xa9\xc3\x9f"}},
                   {}},
        SettleCase{"CaseCollisionKeepsItsRecordedAlias",
                   {{"README.TXT", "README.TXT"}, {"readme.txt", "README~2.TXT"}},
                   {{"readme.txt", "README~2.TXT"}}},
        // Only the first holder of an alias twice recorded (a file edited
        // by hand) keeps it; a recorded name that is no DOS name is none.
        SettleCase{"RecordedTwiceOrNoDosName",
                   {{"a b", "AB~1"}, {"c d", "CD~1"}, {"x y.txt", "XY~1.TXT"}},
                   {{"a b", "AB~1"}, {"c d", "AB~1"}, {"x y.txt", "x y.txt"}}}),
    case_name<SettleCase>);

// A FAT directory's entries as listed: host name, the short name stored
// beside it as shown, and the name it should get.
struct WideCase {
    const char* name;
    std::vector<std::vector<std::string>> entries;  // host, stored, named
};

void PrintTo(const WideCase& c, std::ostream* os) {
    const char* between = "";
    for (const auto& e : c.entries) {
        *os << between << shown(e[0]) << " stored " << shown(e[1]);
        between = ", ";
    }
}

class WideShortNames : public testing::TestWithParam<WideCase> {};

TEST_P(WideShortNames, OnlyTheWideEntriesAreNamedByTheRule) {
    std::vector<Named> entries;
    for (const auto& e : GetParam().entries) entries.push_back({e[0], e[1]});
    name_wide_short_names(entries);
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].dos, GetParam().entries[i][2]) << shown(entries[i].host);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WideShortNames,
    testing::Values(
        // ÜBERSI~1.TXT is 13 bytes; the folder's other names stay as stored.
        WideCase{"TheOthersKeepTheirStoredNames",
                 {{"Holiday Photo 001.jpg", "HOLIDA~1.JPG", "HOLIDA~1.JPG"},
                  {"r\xc3\xa9sum\xc3\xa9.doc", "R\xc3\x89SUM\xc3\x89.DOC", "R\xc3\x89SUM\xc3\x89.DOC"},
                  {"\xc3\x9c"
                   "bersicht 2024.txt",
                   "\xc3\x9c"
                   "BERSI~1.TXT",
                   "\xc3\x9c"
                   "BERS~1.TXT"},
                  {"\xe5\x86\x99\xe7\x9c\x9f.jpg", "__~1.JPG", "__~1.JPG"}}},
        // Every stored name is taken first, also one later in byte order.
        WideCase{"AliasesAvoidEveryStoredName",
                 {{"Resu m.doc", "RESUM~1.DOC", "RESUM~1.DOC"},
                  {"Resum\xc3\xa9 2024.doc", "RESUM\xc3\x89~1.DOC", "RESUM~3.DOC"},
                  {"resum~2.doc", "RESUM~2.DOC", "RESUM~2.DOC"}}},
        // Wide ones numbered in byte order of their host names; a stored
        // name differing in the case of a letter beyond ASCII is another.
        WideCase{"WideOnesNumberedInByteOrder",
                 {{"R\xc3\xa9sum~1.doc", "R\xc3\x89SUM~1.DOC", "R\xc3\x89SUM~1.DOC"},
                  {"R\xc3\xa9sum\xc3\xa9 1.doc", "R\xc3\x89SUM\xc3\x89~1.DOC", "R\xc3\xa9SUM~1.DOC"},
                  {"R\xc3\xa9sum\xc3\xa9 2.doc", "R\xc3\x89SUM\xc3\x89~2.DOC", "R\xc3\xa9SUM~2.DOC"}}},
        // A host name that is a DOS name is named so, unless stored for
        // another entry.
        WideCase{"AHostDosNameIsKeptWhereFree",
                 {{"abc.txt", "\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84.TXT", "ABC.TXT"},
                  {"abd.txt", "\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x85.TXT", "ABD~1.TXT"},
                  {"long abd.txt", "ABD.TXT", "ABD.TXT"}}},
        WideCase{"AWideExtension",
                 {{"notes.\xc3\xa9t\xc3\xa9", "NOTES.\xc3\x89T\xc3\x89", "NOTES~1.\xc3\xa9T"},
                  {"notes~1.txt", "NOTES~1.TXT", "NOTES~1.TXT"}}},
        WideCase{"NoneWide", {{"a b.txt", "AB~1.TXT", "AB~1.TXT"}, {"b.txt", "B.TXT", "B.TXT"}}},
        WideCase{"EmptyDirectory", {}}),
    case_name<WideCase>);

TEST(WideShortNames, PastNineStoredTheBaseIsCutFurther) {
    std::vector<Named> entries;
    for (int n = 1; n <= 9; ++n) entries.push_back({"resum " + std::to_string(n), "RESUM~" + std::to_string(n)});
    entries.push_back({"resum\xc3\xa9 x", "RESUM\xc3\x89~1"});
    name_wide_short_names(entries);
    EXPECT_EQ(entries.back().dos, "RESUM~10");
    EXPECT_EQ(entries.front().dos, "RESUM~1");
}

}  // namespace
