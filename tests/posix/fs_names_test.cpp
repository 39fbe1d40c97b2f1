// Directory listings: DOS names and aliases, attributes, packed dates and
// the entries that are never shown.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <set>

#include "host_time.hpp"
#include "platform/dos_names.hpp"
#include "platform/posix/dates.hpp"
#include "platform/posix/fat.hpp"
#include "platform/posix/tables.hpp"
#include "posix/fs_support.hpp"

using namespace fs_test;

namespace {

// Sets TZ for one test and puts the old value back.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~LocalZone() {
        if (had_) {
            ::setenv("TZ", old_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// Every host name of a directory with the DOS name it must be listed under.
struct NamingCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> names;  // host -> DOS
};

TEST(FsNames, AliasesAndCollisionsFollowTheNamingRules) {
    const std::vector<NamingCase> cases = {
        {"examples",
         {{"My Holiday Photos.jpeg", "MYHOLI~1.JPE"},
          {".bashrc", "BASHRC~1"},
          {"readme.txt", "README~1.TXT"},
          {"README.TXT", "README.TXT"},
          {"a+b.txt", "A_B~1.TXT"}}},
        {"plain names are upper-cased",
         {{"ReadMe.Txt", "README.TXT"},
          {"noext", "NOEXT"},
          {"12345678.123", "12345678.123"},
          {"{a}$b~1.@#!", "{A}$B~1.@#!"}}},
        {"names that need an alias",
         {{"toolongname", "TOOLON~1"},
          {"x.html", "X~1.HTM"},
          {"foo bar", "FOOBAR~1"},
          {"a.", "A~1"},
          {"archive.tar.gz", "ARCHIV~1.GZ"},
          {"...", "_~1"},
          {"two..dots", "TWO~1.DOT"},
          {".hidden.conf", "HIDDEN~1.CON"},
          {"semi;colon=x", "SEMI_C~1"}}},
        {"codes from 128 up are name characters",
         {{"caf\xc3\xa9", "CAF\xc3\xa9"}, {"\xc3\xa9t\xc3\xa9 long.txt", "\xc3\xa9T\xc3\xa9L~1.TXT"}}},
        {"an alias skips a name already settled", {{"abcdef~1.txt", "ABCDEF~1.TXT"}, {"abc def.txt", "ABCDEF~2.TXT"}}},
        {"later names in byte order get the later numbers; N of two digits cuts the base to 5",
         {{"longname 1.txt", "LONGNA~1.TXT"},
          {"longname 10.txt", "LONGNA~2.TXT"},
          {"longname 11.txt", "LONGNA~3.TXT"},
          {"longname 12.txt", "LONGNA~4.TXT"},
          {"longname 2.txt", "LONGNA~5.TXT"},
          {"longname 3.txt", "LONGNA~6.TXT"},
          {"longname 4.txt", "LONGNA~7.TXT"},
          {"longname 5.txt", "LONGNA~8.TXT"},
          {"longname 6.txt", "LONGNA~9.TXT"},
          {"longname 7.txt", "LONGN~10.TXT"},
          {"longname 8.txt", "LONGN~11.TXT"},
          {"longname 9.txt", "LONGN~12.TXT"}}},
        {"the first in byte order keeps a name that others share but for case",
         {{"Data", "DATA~1"}, {"DATA", "DATA"}, {"data", "DATA~2"}}},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tree;
        // Each host file holds its own name, so the listing can be tied back.
        for (const auto& [host, dos_name] : c.names) write_file(tree / host, host);
        auto d = dos_on({{'C', tree.path()}});
        d->select_drive(2);
        std::set<std::string> listed;
        for (const DirEntry& e : listing(*d)) listed.insert(e.name);
        std::set<std::string> expected;
        for (const auto& [host, dos_name] : c.names) expected.insert(dos_name);
        EXPECT_EQ(listed, expected);
        for (const auto& [host, dos_name] : c.names) {
            std::unique_ptr<TextReader> reader;
            ASSERT_TRUE(d->open_read(dos_name, reader)) << dos_name;
            std::string line;
            ASSERT_TRUE(reader->read_line(line));
            // A name that also matches a host name exactly opens that file.
            if (dos_name != host && std::find_if(c.names.begin(), c.names.end(),
                                                 [&](const auto& p) { return p.first == dos_name; }) == c.names.end()) {
                EXPECT_EQ(line, host) << dos_name;
            }
        }
    }
}

TEST(FsNames, ManySimilarNamesAllGetTheirOwnAlias) {
    TempDir tree;
    const int count = 65534;
    std::set<std::string> expected;
    for (int i = 1; i <= count; ++i) {
        char host[64];
        std::snprintf(host, sizeof host, "file number %05d.html", i);
        int fd = ::open((tree / host).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        if (i % 10000 == 7) {
            EXPECT_EQ(::write(fd, host, std::strlen(host)), static_cast<ssize_t>(std::strlen(host)));
        }
        ::close(fd);
        // Byte order is number order here, so file i gets N = i.
        std::string n = std::to_string(i);
        std::string alias = std::string("FILENU").substr(0, 7 - n.size()) + "~" + n + ".HTM";
        expected.insert(alias);
    }
    auto d = dos_on({{'C', tree.path()}});
    d->select_drive(2);
    std::vector<DirEntry> entries = listing(*d);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(count));
    std::set<std::string> listed;
    for (const DirEntry& e : entries) {
        EXPECT_LE(e.name.size(), 12u);
        listed.insert(e.name);
    }
    EXPECT_EQ(listed, expected);
    for (int i : {7, 10007, 20007, 60007}) {
        char host[64];
        std::snprintf(host, sizeof host, "file number %05d.html", i);
        std::string n = std::to_string(i);
        std::string alias = std::string("FILENU").substr(0, 7 - n.size()) + "~" + n + ".HTM";
        std::unique_ptr<TextReader> reader;
        ASSERT_TRUE(d->open_read(alias, reader)) << alias;
        std::string line;
        ASSERT_TRUE(reader->read_line(line));
        EXPECT_EQ(line, host);
    }
}

// A large table whose neighbouring names share long beginnings keeps each
// run's beginning once: every name is still found whole, by itself, by its
// DOS name and in any case, and handed out whole.
TEST(FsNames, NamesSharingBeginningsAreFoundAndHandedOutWhole) {
    TempDir tree;
    // (Listed in byte order, bytes above 7Fh after the others.)
    std::set<std::string> names = {"Backup part",
                                   "Backup part 1",
                                   "Backup part 1.dat.old",
                                   "backup",
                                   "zz",
                                   "Backup part \xc3\xa9t\xc3\xa9.dat",
                                   "Backup part ~.dat"};
    for (int i = 0; i < 3000; ++i) names.insert("Backup part " + std::to_string(i) + ".dat");
    for (int i = 0; i < 40; ++i) names.insert(std::string(static_cast<std::size_t>(1 + i), 'q') + "!");
    for (const std::string& name : names) write_file(tree / name, "");
    make_dir(tree / "Backup part 77 folder");
    names.insert("Backup part 77 folder");

    const int fd = ::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::shared_ptr<posix::Table> table = posix::read_table(fd, false);
    ::close(fd);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->entries.size(), names.size());
    EXPECT_FALSE(table->host_start(100).empty());  // the beginnings are shared
    std::size_t at = 0;
    for (const std::string& name : names) {
        const posix::Entry& e = table->entries[at++];
        ASSERT_EQ(table->host(e), name);
        EXPECT_EQ(table->exact(name), &e) << name;
        EXPECT_EQ(table->find(e.dos.view()), &e) << name;
        EXPECT_EQ(table->find(ascii_upper_text(name)), &e) << name;
    }
    EXPECT_EQ(table->exact("Backup part 1.da"), nullptr);
    EXPECT_EQ(table->exact("Backup part 99999.dat"), nullptr);
    EXPECT_EQ(table->find("BACKUP PART 99999.DAT"), nullptr);

    auto d = dos_on({{'C', tree.path()}});
    d->select_drive(2);
    std::set<std::string> handed;
    for (const DirEntry& e : listing(*d)) {
        std::string lower = e.name;
        for (char& c : lower) c = ascii_lower(c);
        handed.insert(e.host.empty() ? lower : e.host);
        if (!e.host.empty()) {
            ASSERT_TRUE(e.listing);
            EXPECT_EQ(std::string(e.listing->host_start(e.listed)) + e.listing->host_rest(e.listed), e.host);
            EXPECT_EQ(e.listing->dos_name(e.listed), e.name);
        }
    }
    EXPECT_EQ(handed, names);
    const std::string folder(table->exact("Backup part 77 folder")->dos.view());
    EXPECT_TRUE(d->change_directory(folder)) << folder;
}

TEST(FsNames, EntriesCarryAttributesSizesAndOnlyListableKinds) {
    TempDir tree;
    write_file(tree / "plain.txt", "12345");
    write_file(tree / ".profile", "x");
    make_dir(tree / ".config");
    make_dir(tree / "docs");
    write_file(tree / "docs/.quarv-label", "NOT A LABEL\n");
    ASSERT_EQ(::symlink("docs", (tree / "to-docs").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere/at/all", (tree / "dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0644), 0);
    write_file(tree / ".quarv-label", "WORK\n");
    write_file(tree / ".quarv-label.new", "leftover\n");
    {
        int fd = ::open((tree / "big.img").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);  // sparse
        ::close(fd);
    }

    auto d = dos_on({{'C', tree.path()}});
    d->select_drive(2);
    auto root = listing_by_name(*d);
    std::set<std::string> root_names;
    for (const auto& [name, e] : root) root_names.insert(name);
    // No "." or ".." in the root, no FIFO, no label file or its temporary.
    EXPECT_EQ(root_names,
              (std::set<std::string>{"BIG.IMG", "CONFIG~1", "DANGLING", "DOCS", "PLAIN.TXT", "PROFIL~1", "TO-DOCS"}));
    EXPECT_EQ(root["PLAIN.TXT"].attribute, 0);
    EXPECT_EQ(root["PLAIN.TXT"].size, 5u);
    EXPECT_EQ(root["PROFIL~1"].attribute, attr_hidden);
    EXPECT_EQ(root["CONFIG~1"].attribute, attr_directory | attr_hidden);
    EXPECT_EQ(root["DOCS"].attribute, attr_directory);
    EXPECT_EQ(root["DOCS"].size, 0u);
    EXPECT_EQ(root["BIG.IMG"].size, 5ull << 30);
    // Links are files with the link's own size: never followed.
    EXPECT_EQ(root["TO-DOCS"].attribute, 0);
    EXPECT_EQ(root["TO-DOCS"].size, 4u);
    EXPECT_EQ(root["DANGLING"].size, std::strlen("nowhere/at/all"));

    ASSERT_TRUE(d->change_directory("DOCS"));
    auto docs = listing(*d);
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0].name, ".");
    EXPECT_EQ(docs[1].name, "..");
    EXPECT_EQ(docs[0].attribute, attr_directory);
    EXPECT_EQ(docs[1].attribute, attr_directory);
    // Only the root's label file is kept out of sight.
    EXPECT_EQ(docs[2].name, "QUARV-~1");
    EXPECT_EQ(docs[2].attribute, attr_hidden);
}

TEST(FsNames, DatesArePackedInLocalTimeAndClamped) {
    LocalZone zone("EST5");  // five hours behind UTC, no summer time
    TempDir tree;
    struct Case {
        const char* name;
        long long mtime;
        std::uint16_t date;
        std::uint16_t time;
    };
    const std::vector<Case> cases = {
        {"odd", utc(1988, 3, 8, 19, 2, 17), packed_date(1988, 3, 8), packed_time(14, 2, 16)},
        {"even", utc(2026, 1, 1, 4, 59, 58), packed_date(2025, 12, 31), packed_time(23, 59, 58)},
        {"first", utc(1980, 1, 1, 5, 0, 0), packed_date(1980, 1, 1), packed_time(0, 0, 0)},
        // 1979 in local time, though 1980 in UTC.
        {"early", utc(1980, 1, 1, 3, 0, 0), packed_date(1980, 1, 1), packed_time(0, 0, 0)},
        {"before", -86400LL * 365 * 20, packed_date(1980, 1, 1), packed_time(0, 0, 0)},
        {"last", utc(2108, 1, 1, 4, 59, 59), packed_date(2107, 12, 31), packed_time(23, 59, 58)},
        {"late", utc(2108, 1, 1, 5, 0, 0), packed_date(2107, 12, 31), packed_time(23, 59, 58)},
        {"later", utc(2400, 6, 1, 0, 0, 0), packed_date(2107, 12, 31), packed_time(23, 59, 58)},
    };
    for (const Case& c : cases) {
        write_file(tree / c.name, "");
        set_mtime(tree / c.name, c.mtime);
    }
    make_dir(tree / "dir");
    set_mtime(tree / "dir", utc(1999, 12, 31, 12, 0, 1));
    ASSERT_EQ(::symlink("even", (tree / "link").c_str()), 0);
    set_mtime(tree / "link", utc(2001, 2, 3, 9, 8, 7));

    auto d = dos_on({{'C', tree.path()}});
    d->select_drive(2);
    auto entries = listing_by_name(*d);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = ascii_upper_text(c.name);
        ASSERT_EQ(entries.count(name), 1u);
        EXPECT_EQ(entries[name].date, c.date);
        EXPECT_EQ(entries[name].time, c.time);
    }
    EXPECT_EQ(entries["DIR"].date, packed_date(1999, 12, 31));
    EXPECT_EQ(entries["DIR"].time, packed_time(7, 0, 0));
    EXPECT_EQ(entries["LINK"].date, packed_date(2001, 2, 3));
    EXPECT_EQ(entries["LINK"].time, packed_time(4, 8, 6));
}

// On FAT the kernel's fixed offset is undone and no TZ rule is applied:
// the same host time packs alike in any zone and season.
TEST(FsNames, FatTimesAreTheStoredOnesWhateverTheZone) {
    LocalZone zone("Europe/Berlin");
    struct OffsetCase {
        const char* options;
        int minutes_west;
        long long offset;
    };
    const std::vector<OffsetCase> offsets = {
        {"rw,uid=1000,shortname=mixed,utf8", 0, 0},
        {"rw,shortname=mixed,utf8", -60, 3600},  // the kernel's zone: an hour east
        {"rw,shortname=mixed,utf8", 300, -18000},
        {"rw,utf8,time_offset=60,errors=remount-ro", 300, 3600},
        {"rw,time_offset=-90", 0, -5400},
        {"rw,tz=UTC,errors=remount-ro", -120, 0},
        {"", -60, 3600},                // no mount entry found
        {"rw,time_offset=6000", 0, 0},  // never a mount's
        {"rw,time_offset=60x", 0, 0},
    };
    for (const OffsetCase& c : offsets) {
        SCOPED_TRACE(std::string(c.options) + " / " + std::to_string(c.minutes_west));
        EXPECT_EQ(fat_time_offset(c.options, c.minutes_west), c.offset);
    }

    struct PackCase {
        const char* what;
        long long host;  // the kernel's UTC
        long long offset;
        std::uint16_t date;
        std::uint16_t time;
    };
    const std::vector<PackCase> packs = {
        {"summer, kernel at UTC", utc(2024, 7, 15, 12, 34, 57), 0, packed_date(2024, 7, 15), packed_time(12, 34, 56)},
        {"winter, kernel at UTC", utc(2024, 1, 15, 23, 30, 0), 0, packed_date(2024, 1, 15), packed_time(23, 30, 0)},
        {"summer, an hour east", utc(2024, 7, 15, 11, 34, 56), 3600, packed_date(2024, 7, 15), packed_time(12, 34, 56)},
        {"over midnight and the year", utc(2023, 12, 31, 23, 30, 0), 3600, packed_date(2024, 1, 1),
         packed_time(0, 30, 0)},
        {"west", utc(2024, 3, 1, 3, 0, 0), -18000, packed_date(2024, 2, 29), packed_time(22, 0, 0)},
        // The first stored time, whose UTC is still 1979.
        {"first", utc(1979, 12, 31, 23, 0, 0), 3600, packed_date(1980, 1, 1), packed_time(0, 0, 0)},
        {"last", utc(2107, 12, 31, 22, 59, 58), 3600, packed_date(2107, 12, 31), packed_time(23, 59, 58)},
        {"past the last", utc(2108, 1, 1, 0, 0, 0), 0, packed_date(2107, 12, 31), packed_time(23, 59, 58)},
        {"before the first", utc(1979, 12, 31, 23, 59, 58), 0, packed_date(1980, 1, 1), packed_time(0, 0, 0)},
    };
    for (const PackCase& c : packs) {
        SCOPED_TRACE(c.what);
        std::uint16_t date = 0, time = 0;
        pack_medium_time(static_cast<time_t>(c.host), Medium{true, c.offset, "CP437"}, date, time);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
    }
    // Elsewhere the zone applies: 12:34:56 UTC in a Berlin summer.
    std::uint16_t date = 0, time = 0;
    pack_medium_time(static_cast<time_t>(utc(2024, 7, 15, 12, 34, 56)), Medium{}, date, time);
    EXPECT_EQ(time, packed_time(14, 34, 56));
}

TEST(FsNames, FatShortNamesAreShownInUpperCase) {
    struct Case {
        std::string name, code_page, shown;
    };
    const std::vector<Case> cases = {
        {"readme.txt", "CP437", "README.TXT"},
        {"r\xc3\xa9sum\xc3\xa9.doc", "CP437", "R\xc3\x89SUM\xc3\x89.DOC"},  // résumé.doc
        {"espa\xc3\xb1ol", "CP437", "ESPA\xc3\x91OL"},                      // español
        // Code page 437 has no À, Î, Ÿ or capital ß: such letters are
        // stored small, and shown so.
        {"TR\xc3\xa8SBI~1.TXT", "CP437", "TR\xc3\xa8SBI~1.TXT"},  // TRèSBI~1.TXT
        {"tr\xc3\xa8sbi~1.txt", "CP850", "TR\xc3\x88SBI~1.TXT"},  // 850 has È
        {"\xc3\xbf"
         "es.txt",
         "CP437",
         "\xc3\xbf"
         "ES.TXT"},
        {"stra\xc3\x9f"
         "e.txt",
         "CP437",
         "STRA\xc3\x9f"
         "E.TXT"},
        // An unknown code page keeps no letter back.
        {"\xc3\xbf"
         "es.txt",
         "",
         "\xc5\xb8"
         "ES.TXT"},
        {"tr\xc3\xa8s", "CP99999", "TR\xc3\x88S"},
        {"_____~1.TXT", "CP437", "_____~1.TXT"},
        {"caf\xe9.txt", "CP437", "CAF\xe9.TXT"},  // no UTF-8: ASCII letters only
    };
    for (const Case& c : cases) EXPECT_EQ(dos_upper(c.name, c.code_page), c.shown) << c.name << " " << c.code_page;
    EXPECT_EQ(fat_code_page("rw,uid=1000,codepage=437,iocharset=iso8859-1,utf8"), "CP437");
    EXPECT_EQ(fat_code_page("rw,codepage=850"), "CP850");
    EXPECT_EQ(fat_code_page("rw,utf8"), "");
    // A damaged medium's control codes never reach the screen: the rule
    // names such a directory.
    for (const char* bad : {"A\x01.TXT", "DEL\x7f",
                            "A\xc2\x9b"
                            "B.TXT",
                            "A\x9b"
                            "B.TXT"})
        EXPECT_FALSE(showable_short_name(bad)) << bad;
    for (const char* good : {"HOLIDA~1.JPG", "CAF\xc3\x89ME~1.PDF", "CAF\xe9.TXT", "_____~1.JPG"})
        EXPECT_TRUE(showable_short_name(good)) << good;
    // A short name wider than 8.3 bytes as shown (a code-page letter is two
    // or three bytes of UTF-8) has no room in a catalogue line: the rule
    // names such an entry.
    struct Width {
        std::string stored;
        bool fits;
    };
    const std::vector<Width> widths = {
        {"HOLIDA~1.JPG", true},
        {"README", true},
        {"ABCDEFGH.ABC", true},
        {"A.B", true},
        {"r\xc3\xa9sum\xc3\xa9.doc", true},                      // RÉSUMÉ.DOC, 8 bytes of base
        {"\xc4\xb1\xc4\xb1\xc4\xb1\xc4\xb1\xc4\xb1.txt", true},  // ııııı.txt, shown as IIIII.TXT
        {"GR\xc3\x96\xc3\x9f"
         "E\xc3\x9c~1.PDF",
         false},                                      // GRÖßEÜ~1.PDF, 11 bytes of base
        {"caf\xc3\xa9me~1.pdf", false},               // CAFÉME~1.PDF, 9
        {"A.T\xc3\x89X", false},                      // A.TÉX, 4 bytes of extension
        {"\xc9\x90\xc9\x90\xc9\x90\xc9\x90", false},  // ɐɐɐɐ, 8 bytes stored, shown as ⱯⱯⱯⱯ (12)
        {"ABCDEFGHI", false},
        {"README.TEXT", false},
        {"A.B.C", false},
        {".TXT", false},
        {"A.", false},
        {"", false},
    };
    for (const Width& w : widths) EXPECT_EQ(fits_short_name(dos_upper(w.stored)), w.fits) << w.stored;
}

TEST(FsNames, ListingFailsWhereThereIsNothingToList) {
    TempDir tree;
    make_dir(tree / "gone");
    auto d = dos_on({{'C', tree.path()}, {'D', tree / "missing"}});
    d->select_drive(2);
    ASSERT_TRUE(d->change_directory("GONE"));
    ASSERT_EQ(::rmdir((tree / "gone").c_str()), 0);
    FindBlock block;
    EXPECT_FALSE(d->list_directory(block));
    d->select_drive(3);  // mapped, but its folder is missing
    EXPECT_FALSE(d->list_directory(block));
    d->select_drive(4);  // unmapped
    EXPECT_FALSE(d->list_directory(block));

    // A directory that cannot be read, or cannot be searched, cannot be
    // entered; the current directory stays where it was.
    make_dir(tree / "closed", 0311);
    make_dir(tree / "blind", 0644);
    write_file(tree / "closed/x", "");
    d->select_drive(2);
    ASSERT_TRUE(d->change_directory("\\"));
    int status = as_unprivileged([&] {
        FindBlock b;
        if (d->change_directory("CLOSED")) return 1;
        if (d->change_directory("BLIND")) return 2;
        if (d->current_directory() != "C:\\") return 3;
        if (!d->list_directory(b) || entries_of(b).size() != 2) return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace

// An entry's DOS name in place or, wider than any catalogue line's, on the
// heap: copied, moved and swapped each way with its bytes intact.
TEST(EntryNames, ShortAndWideNamesCopiedAndMoved) {
    const std::string texts[] = {"",
                                 "README.TXT",
                                 "ABCDEFGHIJKLM",
                                 "ABCDEFGHIJKLMN",
                                 "ABCDEFGHIJKLMNOP",
                                 "\xc3\x9c"
                                 "BERSICHT~1.TXT\xc3\x9c\xc3\x9c"};
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            posix::EntryName x;
            x = std::string_view();
            x = a;
            EXPECT_EQ(x.view(), a);
            posix::EntryName y(x);
            EXPECT_EQ(y.view(), a);
            y = b;
            EXPECT_EQ(y.view(), b);
            EXPECT_EQ(x.view(), a);
            posix::EntryName z(std::move(y));
            EXPECT_EQ(z.view(), b);
            z = x;
            EXPECT_EQ(z.view(), a);
            x = std::move(z);
            EXPECT_EQ(x.view(), a);
            z = x.view();  // its own text
            z = z.view();
            EXPECT_EQ(z.view(), a);
            std::vector<posix::EntryName> grown(3);
            grown[1] = b;
            grown.resize(100);
            EXPECT_EQ(grown[1].view(), b);
        }
    }
}
