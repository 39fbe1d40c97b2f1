// Real names on real folders: aliases that stay put from one update to the
// next, the names file beside the catalogue, its lost update, and --find.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "e2e/run_fixture.hpp"

namespace {

class RealNames : public QuarvRun {
protected:
    const long long when = utc(2025, 8, 14, 18, 30, 2);

    void SetUp() override {
        QuarvRun::SetUp();
        open_to_all();
        label("WORK");
    }
    RunResult catalogue_disk() { return run_quarv(options(), " "); }
    RunResult find(const std::string& pattern, bool unprivileged = false) {
        RunOptions o = options({"--find", pattern});
        o.unprivileged = unprivileged;
        return run_quarv(o, "");
    }
    std::string names() const { return read_file(home + "/quarv.nam"); }
    bool names_file_exists() const { return file_exists(home + "/quarv.nam"); }
};

// The lines of text that begin with prefix.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

// The file list of a catalogue (free space changes while tests run).
std::string file_list(const std::string& text) {
    std::size_t at = text.find("|----------|");
    return at == std::string::npos ? text : text.substr(at);
}

std::string without(std::string text, const std::string& line) {
    std::size_t at = text.find(line);
    if (at != std::string::npos) text.erase(at, line.size());
    return text;
}

TEST_F(RealNames, AliasesOfLookAlikeNamesStayPut) {
    char name[64];
    for (int i = 1; i <= 20; ++i) {
        std::snprintf(name, sizeof name, "Photos/Holiday Photo %03d.jpg", i);
        file(name, when);
    }
    file("Photos/Holiday Photo notes.txt", when);
    ASSERT_EQ(catalogue_disk().status, 0);
    const std::string before = catalogue();

    // A name that sorts before all the others comes, one goes.
    file("Photos/Holiday Photo 000.jpg", when + 60);
    remove_file(drive_a + "/Photos/Holiday Photo notes.txt");
    RunResult r = catalogue_disk();
    ASSERT_EQ(r.status, 0) << r.out;

    const std::string added = "holid~21.jpg 08/14/25 18:31:02       4 work        \\photos";
    const std::string gone = "holida~1.txt 08/14/25 18:30:02       4 work        \\photos";
    EXPECT_EQ(lines_with(r.out, "Add: "), std::vector<std::string>{"Add: " + added});
    EXPECT_EQ(lines_with(r.out, "Del: "), std::vector<std::string>{"Del: " + gone});
    EXPECT_TRUE(lines_with(r.out, "Rev: ").empty()) << r.out;
    // Every other line, and so every other alias, as it was.
    EXPECT_EQ(without(file_list(catalogue()), added + "\r\n"), without(file_list(before), gone + "\r\n"));
    EXPECT_NE(names().find("WORK       \t\\PHOTOS\\HOLID~21.JPG\tHoliday Photo 000.jpg\n"), std::string::npos);
}

TEST_F(RealNames, NamesFileBytes) {
    file("a\tb.txt", when);
    file("back\\slash.txt", when);
    file("README.TXT", when);
    file("Docs/readme.txt", when);
    file("plain.txt", when);
    const std::string other =
        "GAMES      \t\\CHESS~1.EXE\tChess Master.exe\n"
        "ZZ         \t\\X~1\tx y\n";
    write_file(home + "/quarv.nam", other);
    ASSERT_EQ(catalogue_disk().status, 0);
    EXPECT_EQ(names(),
              "GAMES      \t\\CHESS~1.EXE\tChess Master.exe\n"
              "WORK       \t\\A_B~1.TXT\ta\\tb.txt\n"
              "WORK       \t\\BACK_S~1.TXT\tback\\\\slash.txt\n"
              "WORK       \t\\DOCS\tDocs\n"
              "WORK       \t\\README.TXT\tREADME.TXT\n"
              "ZZ         \t\\X~1\tx y\n");
    EXPECT_FALSE(file_exists(home + "/quarv.nsc"));

    // When the disk's names are all lower-case DOS names and no other disk
    // has a line, no names file is kept.
    std::filesystem::remove_all(drive_a + "/Docs");
    for (const char* gone : {"a\tb.txt", "back\\slash.txt", "README.TXT"}) remove_file(drive_a + "/" + gone);
    write_file(home + "/quarv.nam", "WORK       \t\\OLD~1.TXT\told one.txt\n");
    ASSERT_EQ(catalogue_disk().status, 0);
    EXPECT_FALSE(names_file_exists());
    ASSERT_EQ(catalogue_disk().status, 0);
    EXPECT_FALSE(names_file_exists());
}

TEST_F(RealNames, NamesFileThatCannotBeWrittenLosesTheUpdateWhole) {
    file("My Holiday Photos.jpeg", when);
    ASSERT_EQ(catalogue_disk().status, 0);
    const std::string catalogue_before = catalogue();
    const std::string names_before = names();
    const std::string backup_before = read_file(home + "/quarv.bak");
    ASSERT_NE(names_before, "");

    file("Another Long Name.txt", when);
    make_dirs(home + "/quarv.nsc");  // the names file's scratch name taken
    RunResult r = catalogue_disk();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nCannot write c:\\quarv.nsc, catalog left as it was\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Done with"), std::string::npos);
    EXPECT_EQ(catalogue(), catalogue_before);
    EXPECT_EQ(names(), names_before);
    EXPECT_EQ(read_file(home + "/quarv.bak"), backup_before);
    EXPECT_FALSE(file_exists(home + "/quarv.scr"));
}

TEST_F(RealNames, UnreadableNamesFileDropsTheUpdate) {
    file("My Holiday Photos.jpeg", when);
    ASSERT_EQ(catalogue_disk().status, 0);
    for (const char* name : {"quarv.cat", "quarv.bak", "quarv.nam"}) ::chown((home + "/" + name).c_str(), 65534, 65534);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    ::chmod((home + "/quarv.nam").c_str(), 0);
    const std::string before = catalogue();
    file("Another Long Name.txt", when);

    RunOptions o = options();
    o.unprivileged = true;
    RunResult r = run_quarv(o, " ");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nCannot read c:\\quarv.nam, catalog left as it was\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Done with"), std::string::npos);
    EXPECT_EQ(catalogue(), before);
}

TEST_F(RealNames, FindByRealNameAndPath) {
    file(
        "Fotos 2025/\xc3\x9c"
        "ber Caf\xc3\xa9.txt",
        when);
    file("Fotos 2025/notes.txt", when);
    file("readme.txt", when);
    ASSERT_EQ(catalogue_disk().status, 0);
    const std::string uber =
        "\xc3\x9c"
        "berc~1.txt 08/14/25 18:30:02       4 work        \\fotos2~1";

    RunResult by_name = find(
        "\xc3\x9c"
        "BER*");
    EXPECT_EQ(by_name.status, 0) << by_name.err;
    EXPECT_EQ(by_name.out, uber +
                               "  /Fotos 2025/\xc3\x9c"
                               "ber Caf\xc3\xa9.txt\n");
    EXPECT_EQ(by_name.err, "");

    RunResult by_path = find("/fotos 2025/*");
    EXPECT_EQ(by_path.status, 0);
    EXPECT_EQ(by_path.out, "notes.txt    08/14/25 18:30:02       4 work        \\fotos2~1  /Fotos 2025/notes.txt\n" +
                               uber +
                               "  /Fotos 2025/\xc3\x9c"
                               "ber Caf\xc3\xa9.txt\n");

    RunResult none = find("*.jpeg");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");

    // A names file there but unreadable, and no catalogue at all.
    ::chmod((home + "/quarv.nam").c_str(), 0);
    RunResult refused = find("*", true);
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "quarv: cannot read c:\\quarv.nam\n");
    ::chmod((home + "/quarv.nam").c_str(), 0644);
    // What start-up refuses is not searched either; nothing is made.
    const std::string real = read_file(home + "/quarv.cat");
    remove_file(home + "/quarv.cat");
    RunResult missing = find("*");
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "quarv: cannot read c:\\quarv.cat\n");
    EXPECT_FALSE(file_exists(home + "/quarv.cat"));
    write_file(tmp / "elsewhere.cat", real);
    ASSERT_EQ(::symlink((tmp / "elsewhere.cat").c_str(), (home + "/quarv.cat").c_str()), 0);
    RunResult link = find("*");
    EXPECT_EQ(link.status, 3);
    EXPECT_EQ(link.out, "");
    EXPECT_EQ(link.err, "quarv: cannot use c:\\quarv.cat, it is a symbolic link\n");
    remove_file(home + "/quarv.cat");
    write_file(home + "/quarv.cat", "Some other program's catalogue\n" + real);
    RunResult other = find("*");
    EXPECT_EQ(other.status, 3);
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(other.err, "quarv: c:\\quarv.cat is not a catalog file\n");
}

}  // namespace
