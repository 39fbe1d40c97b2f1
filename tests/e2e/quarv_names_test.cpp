// Real names on real folders: aliases that stay put from one update to the
// next, the names file beside the catalogue, its lost update, and --find.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // Photos/Holiday Photo 001.jpg to count, of names alike up to the number.
    void holiday_photos(int count) {
        char name[64];
        for (int i = 1; i <= count; ++i) {
            std::snprintf(name, sizeof name, "Photos/Holiday Photo %03d.jpg", i);
            file(name, when);
        }
    }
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
    holiday_photos(20);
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

// The change report of a run: its Add:, Rev: and Del: lines in order.
std::string report(const std::string& out) {
    std::string lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        for (const char* kind : {"Add: ", "Rev: ", "Del: "})
            if (line.compare(0, 5, kind) == 0) lines += line + "\n";
    return lines;
}

TEST_F(RealNames, ADeletionAnAdditionAndARenamingEachReportedUnderItsOwnName) {
    holiday_photos(5);
    ASSERT_EQ(catalogue_disk().status, 0);

    remove_file(drive_a + "/Photos/Holiday Photo 002.jpg");
    file("Photos/Holiday Photo 006.jpg", when + 60);
    ASSERT_EQ(::rename((drive_a + "/Photos/Holiday Photo 004.jpg").c_str(),
                       (drive_a + "/Photos/Holiday Photo 099.jpg").c_str()),
              0);
    RunResult r = catalogue_disk();
    ASSERT_EQ(r.status, 0) << r.out;
    // The gone files' aliases are given to no other name at this update.
    EXPECT_EQ(report(r.out),
              "Del: holida~2.jpg 08/14/25 18:30:02       4 work        \\photos\n"
              "Del: holida~4.jpg 08/14/25 18:30:02       4 work        \\photos\n"
              "Add: holida~6.jpg 08/14/25 18:31:02       4 work        \\photos\n"
              "Add: holida~7.jpg 08/14/25 18:30:02       4 work        \\photos\n");
    EXPECT_NE(names().find("WORK       \t\\PHOTOS\\HOLIDA~7.JPG\tHoliday Photo 099.jpg\n"), std::string::npos);
}

TEST_F(RealNames, EachFoldersRecordedAliasesFoundWhereverItLies) {
    // Folders of the same names in two trees, holding different files.
    for (const char* name : {"one/deep/er/Long Name 2.txt", "one/deep/er/Long Name 3.txt",
                             "two/deep/er/Long Name 3.txt", "two/deep/er/Long Name 4.txt"})
        file(name, when);
    ASSERT_EQ(catalogue_disk().status, 0);
    file("one/deep/er/Long Name 1.txt", when);
    file("two/deep/er/Long Name 1.txt", when);
    RunResult r = catalogue_disk();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(report(r.out),
              "Add: longna~3.txt 08/14/25 18:30:02       4 work        \\one\\deep\\er\n"
              "Add: longna~3.txt 08/14/25 18:30:02       4 work        \\two\\deep\\er\n");
}

// Where text would make a terminal do more than show it: the first byte
// that is neither printable ASCII, a line end, a bell, a backspace, the
// program's own screen clear, nor part of a UTF-8 character from U+00A0 up
// (C1 control codes U+0080-U+009F, and bytes 80h-9Fh on their own, are
// commands); npos when there is none.
std::size_t first_unsafe_byte(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 32 && c < 127) || c == '\n' || c == '\r' || c == '\a' || c == '\b') {
            ++i;
        } else if (text.compare(i, 4, "\x1b[2J") == 0) {
            i += 4;
        } else {
            std::size_t length = c >= 0xc2 && c <= 0xdf   ? 2
                                 : c >= 0xe0 && c <= 0xef ? 3
                                 : c >= 0xf0 && c <= 0xf4 ? 4
                                                          : 0;
            if (length == 0 || i + length > text.size()) return i;
            for (std::size_t k = 1; k < length; ++k)
                if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return i;
            if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) return i;
            i += length;
        }
    }
    return std::string::npos;
}

// A hostile name, with the name its catalogue line shows and its names-file
// line ("" when it needs none).
struct Hostile {
    std::string host;
    std::string dos;
    std::string names_line;
};

TEST_F(RealNames, NoC1ControlCodeFromADiskReachesTheTerminal) {
    const Hostile hostile[] = {
        {"c\x9b"
         "8m.txt",
         "c_8m~1.txt", "WORK       \t\\C_8M~1.TXT\tc\\x9b8m.txt"},
        {"t\xc2\x9dx.txt", "t_x~1.txt", "WORK       \t\\T_X~1.TXT\tt\\xc2\\x9dx.txt"},
        {"\x9b"
         "31m",
         "_31m~1", "WORK       \t\\_31M~1\t\\x9b31m"},
        {"\xc3\x84\x84.txt", "\xc3\x84_~1.txt", "WORK       \t\\\xc3\x84_~1.TXT\t\xc3\x84\\x84.txt"},
        // Letters whose second byte lies in 80h-BFh stand.
        {"\xc3\x84rger.txt", "\xc3\x84rger.txt", ""},
        {"caf\xc3\xa9 long.txt", "caf\xc3\xa9l~1.txt", "WORK       \t\\CAF\xc3\xa9L~1.TXT\tcaf\xc3\xa9 long.txt"},
        {"Stra\xc3\x9f"
         "e.txt",
         "stra\xc3\x9f"
         "e.txt",
         "WORK       \t\\STRA\xc3\x9f"
         "E.TXT\tStra\xc3\x9f"
         "e.txt"},
    };
    std::vector<std::string> names_lines = {"WORK       \t\\D__~1\td\\x9b\\xc2\\x9b",
                                            "WORK       \t\\S_~1\ts\\xc2\\x9b"};
    for (const Hostile& h : hostile) {
        file(h.host, when);
        if (!h.names_line.empty()) names_lines.push_back(h.names_line);
    }
    file("d\x9b\xc2\x9b/x.txt", when);
    // A folder that cannot be entered: its path is shown.
    make_dirs(drive_a + "/s\xc2\x9b");
    ::chmod((drive_a + "/s\xc2\x9b").c_str(), 0);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    RunOptions o = options();
    o.unprivileged = true;

    RunResult first = run_quarv(o, " ");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(first_unsafe_byte(first.out), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("\nSkipped directory \\S_~1 (cannot enter)\n"), std::string::npos) << first.out;
    const std::string line_end = " 08/14/25 18:30:02       4 work        \\";
    for (const Hostile& h : hostile) {
        std::string line = "Add: " + h.dos + std::string(h.dos.size() < 12 ? 12 - h.dos.size() : 0, ' ') + line_end;
        EXPECT_NE(first.out.find(line + "\n"), std::string::npos) << line;
    }
    std::sort(names_lines.begin(), names_lines.end());
    std::string expected_names;
    for (const std::string& line : names_lines) expected_names += line + "\n";
    EXPECT_EQ(names(), expected_names);

    // A hostile name goes, another comes: the report shows their aliases.
    remove_file(drive_a +
                "/c\x9b"
                "8m.txt");
    file("n\xc2\x85w.txt", when);
    RunResult second = run_quarv(o, " ");
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(first_unsafe_byte(second.out), std::string::npos) << second.out;
    EXPECT_EQ(lines_with(second.out, "Del: "), std::vector<std::string>{"Del: c_8m~1.txt  " + line_end});
    EXPECT_EQ(lines_with(second.out, "Add: "), std::vector<std::string>{"Add: n_w~1.txt   " + line_end});

    // --find prints every real path escaped as the names file has it.
    RunResult found = find("*");
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(first_unsafe_byte(found.out), std::string::npos) << found.out;
    for (const char* path :
         {"/t\\xc2\\x9dx.txt", "/\\x9b31m", "/\xc3\x84\\x84.txt", "/\xc3\x84rger.txt", "/caf\xc3\xa9 long.txt",
          "/Stra\xc3\x9f"
          "e.txt",
          "/n\\xc2\\x85w.txt", "/d\\x9b\\xc2\\x9b/x.txt"})
        EXPECT_NE(found.out.find(std::string("  ") + path + "\n"), std::string::npos) << path;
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
    EXPECT_EQ(r.err, "quarv: c:\\quarv.nsc: Is a directory\n");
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
    EXPECT_EQ(r.err, "quarv: c:\\quarv.nam: Permission denied\n");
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
    EXPECT_EQ(refused.err, "quarv: cannot read c:\\quarv.nam: Permission denied\n");
    ::chmod((home + "/quarv.nam").c_str(), 0644);
    // What start-up refuses is not searched either; nothing is made.
    const std::string real = read_file(home + "/quarv.cat");
    remove_file(home + "/quarv.cat");
    RunResult missing = find("*");
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "quarv: cannot read c:\\quarv.cat: No such file or directory\n");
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
