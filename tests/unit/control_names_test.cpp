// The names file around a disk, against the fake DOS: the aliases it
// records for the disk's label are handed to the host for the walk (and
// taken back after it).
#include <gtest/gtest.h>

#include "catalogue/catalogue.hpp"
#include "control/control.hpp"
#include "disk/disk.hpp"
#include "fake/fake_dos.hpp"
#include "texts.hpp"

namespace {

using expected::skeleton;

class NamesAroundADisk : public ::testing::Test {
protected:
    FakeDos fake;
    void SetUp() override {
        reset_run_state();
        fake.label = "WORK       ";
        fake.add_file("\\DOCS\\README.TXT", 1234, dos_date(1988, 3, 8), dos_time(14, 2, 16));
        fake.cwd[2] = "\\HOME";
        fake.files["C:\\QUARV.CAT"] = skeleton;
        build_catalog_paths(options.catalog_base);
        size_record_table();
    }
    void TearDown() override {
        heap_free(record_table);
        reset_run_state();
    }
    // The aliases handed over for a directory, as "host>dos" texts.
    static std::vector<std::string> shown(const RecordedNames& names, const char* directory) {
        std::vector<std::string> out;
        for (const RecordedNames::Alias& a : names.of(directory)) out.push_back(std::string(a.host) + ">" + std::string(a.dos));
        return out;
    }
};

using Shown = std::vector<std::string>;

TEST_F(NamesAroundADisk, TheDisksAliasesNameItsWalkOnly) {
    fake.files["C:\\QUARV.NAM"] =
        "GAMES      \t\\DOCS\\MYHOLI~1.JPE\tNot this disk.jpeg\n"
        "WORK       \t\\DOCS\tDocs\n"                     // a DOS name of its own
        "WORK       \t\\DOCS\\MYHOLI~1.JPE\tMy Holiday.jpeg\n"
        "WORK       \t\\DOCS\\README~1.TXT\treadme.txt\n"  // lost to README.TXT
        "WORK       \t\\TAB~1\ta\\tb\n"
        "WORK       \tno tabs here\n";
    catalog_disk(' ');
    ASSERT_EQ(fake.recorded_given.size(), 2u);
    const auto& [drive, names] = fake.recorded_given[0];
    EXPECT_EQ(drive, 0);
    EXPECT_EQ(shown(names, "\\DOCS"), (Shown{"My Holiday.jpeg>MYHOLI~1.JPE", "readme.txt>README~1.TXT"}));
    EXPECT_EQ(shown(names, "\\"), (Shown{"a\tb>TAB~1"}));
    EXPECT_EQ(shown(names, "\\DOCS\\MYHOLI~1.JPE"), Shown{});
    // Taken back once the walk is done.
    EXPECT_EQ(fake.recorded_given[1].first, 0);
    EXPECT_TRUE(fake.recorded_given[1].second.empty());
}

TEST_F(NamesAroundADisk, NoAliasesFromANamesFileThatCannotBeReadWhole) {
    const std::string names = "WORK       \t\\MYHOLI~1.JPE\tMy Holiday.jpeg\n";
    fake.files["C:\\QUARV.NAM"] = names + names;
    fake.read_error_at["C:\\QUARV.NAM"] = names.size() + 3;
    catalog_disk(' ');
    ASSERT_EQ(fake.recorded_given.size(), 2u);
    EXPECT_TRUE(fake.recorded_given[0].second.empty());
}

TEST_F(NamesAroundADisk, SkippedDiskReadsNoNames) {
    fake.keys("\x1b");  // Esc in the label dialogue
    catalog_disk('F');
    EXPECT_TRUE(fake.recorded_given.empty());
}

TEST(NamesPath, FoundAsTheCatalogueWillBe) {
    // Starting on C: in \HOME; the disk is read from the root of A:.
    const std::pair<const char*, const char*> cases[] = {
        {"c:\\quarv.nam", "C:\\quarv.nam"},
        {"\\cat\\all.nam", "C:\\cat\\all.nam"},
        {"CAT\\ALL.nam", "C:\\HOME\\CAT\\ALL.nam"},
        {"c:REL.nam", "C:\\HOME\\REL.nam"},
        {"/x.nam", "C:/x.nam"},
        {"d:\\rel.nam", "d:\\rel.nam"},
        {"a:rel.nam", "a:rel.nam"},  // the catalogued drive is at its root then as later
        {".nam", "C:\\HOME\\.nam"},
    };
    for (const auto& [path, found] : cases) EXPECT_EQ(path_from_start(path, 2, "C:\\HOME"), found) << path;
    EXPECT_EQ(path_from_start("rel.nam", 2, "C:\\"), "C:\\rel.nam");
}

}  // namespace
