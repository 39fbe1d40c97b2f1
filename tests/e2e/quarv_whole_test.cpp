// The catalogue as a whole, on a catalogue of three real disks: --disks,
// --duplicates, --disk, --find by Unicode names, --remove, and the options
// that cannot go together.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "e2e/harness.hpp"

namespace {

// Builds a small catalogue afresh for each test by running the real program over three folders,
// then runs it again with one command and compares output, exit status and the files left behind.
// SetUp makes the disks and catalogues them in turn through catalogue(); ask() runs a command with
// no keys typed. Expected text comes from line() or is cut from the old catalogue by lines_with()
// and lines_without(). The statuses expected are 0 for success, 1 for nothing found, 2 for refused
// options and 3 for lack of memory. Files share the times below so that they can form duplicate
// groups.
const long long t1 = utc(2024, 3, 8, 14, 2, 16);
const long long t2 = utc(2023, 11, 2, 9, 5, 0);
const long long t3 = utc(2025, 8, 14, 18, 30, 2);

// A file line as the catalogue writes it.
std::string line(const std::string& name, const std::string& stamp, const std::string& size, const std::string& label,
                 const std::string& directory) {
    // The name is padded to 12 columns, the size set flush right in 8 and the label padded to 11,
    // so big.iso gets five spaces and 120563k one. A longer name, size or label would make the
    // unsigned subtraction wrap and the string constructor throw.
    std::string text = name + std::string(12 - name.size(), ' ') + " " + stamp;
    text += std::string(8 - size.size(), ' ') + size + " " + label + std::string(11 - label.size(), ' ') + " ";
    return text + directory;
}

// The lines of text that hold part, in their order.
std::string lines_with(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    std::string found;
    // getline drops the newline, which is put back, but a carriage return stays in the line;
    // crlf_to_lf() takes it out where needed.
    for (std::string one; std::getline(in, one);)
        if (one.find(part) != std::string::npos) found += one + "\n";
    return found;
}

// text without the lines that hold part.
std::string lines_without(const std::string& text, const std::string& part) {
    std::string kept;
    // Whole lines are copied with their own line ends, so CRLF text stays the same byte for byte
    // apart from what is dropped. A last line with no newline is handled too.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string one = text.substr(at, end - at);
        if (one.find(part) == std::string::npos) kept += one;
        at = end;
    }
    return kept;
}

// Lets catalogue text, which has CRLF line ends, be compared with the program's output, which has
// LF.
std::string crlf_to_lf(std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// Each test has its own temporary folder and catalogue, so a test may change or overwrite the
// files freely.
class WholeCatalog : public ::testing::Test {
protected:
    TempDir tmp;
    std::string home = tmp / "home";

    void SetUp() override {
        make_dirs(home);
        disk("work", "WORK");
        file("work/Report 2024.pdf", 1000, t1);
        file("work/readme.txt", 4, t2);
        file("work/docs/readme.txt", 4, t2);  // the same file twice on one disk
        disk("photos", "PHOTOS");
        file("photos/REPORT 2024.PDF", 1000, t1);  // and on another, named in other case
        file("photos/big.iso", 0, t3);
        // truncate gives the size without writing the data, and it changes the file's time, so the
        // time is set again after it.
        ASSERT_EQ(::truncate((tmp / "photos/big.iso").c_str(), 123456789), 0);
        set_mtime(tmp / "photos/big.iso", t3);
        file("photos/Nuevo A\xcc\x81lbum/foto.jpg", 10, t3);  // a folder named on a Mac
        disk("stick", "STICK");
        file("stick/readme.txt", 4, t2);
        // The literal is split because a hex escape takes in every hex digit that follows: \x9c
        // with b and e after it would be read as one number.
        file(
            "stick/\xc3\x9c"
            "bersicht.pdf",
            20, t3);
        file("stick/notes.txt", 5, t3);
        for (const char* name : {"work", "photos", "stick"}) {
            RunResult r = catalogue(name);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
        }
        // The stick's identity, as a disk with a filesystem of its own has
        // one recorded.
        std::string names = read_file(home + "/quarv.nam");
        // Labels fill 11 columns before the tab, and the first match is the disk's first line. The
        // identity line goes in ahead of it, with its second field empty.
        std::size_t at = names.find("STICK      \t");
        ASSERT_NE(at, std::string::npos) << names;
        names.insert(at, "STICK      \t\t0b1e-4d2c\n");
        write_file(home + "/quarv.nam", names);
    }

    void disk(const std::string& dir, const std::string& label) {
        make_dirs(tmp / dir);
        write_file(tmp / (dir + "/.quarv-label"), label + "\n");
    }
    void file(const std::string& path, std::size_t size, long long when) {
        write_file(tmp / path, std::string(size, 'x'));
        set_mtime(tmp / path, when);
    }
    // The folder dir becomes drive A. Commands that work on the catalogue alone can leave it at
    // work.
    RunOptions options(const std::vector<std::string>& args, const std::string& dir = "work") {
        RunOptions o;
        o.home = home;
        o.args = {"--memory=40000", "--drive", "A=" + (tmp / dir)};
        o.args.insert(o.args.end(), args.begin(), args.end());
        return o;
    }
    // The space answers the prompt to insert a disk.
    RunResult catalogue(const std::string& dir) { return run_quarv(options({}, dir), " "); }
    RunResult ask(const std::vector<std::string>& args) { return run_quarv(options(args), ""); }
    std::string cat() { return read_file(home + "/quarv.cat"); }
    std::string names() { return read_file(home + "/quarv.nam"); }
};

TEST_F(WholeCatalog, DisksWithTheirFilesBytesAndIdentities) {
    RunResult r = ask({"--disks"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // big.iso's size is written 120563k: it counts 120563 * 1024 bytes.
    EXPECT_EQ(mask_free(r.out),
              "photos      ########## free  3 files  123457522 bytes\n"
              "stick       ########## free  3 files  29 bytes  0b1e-4d2c\n"
              "work        ########## free  3 files  1008 bytes\n");
    EXPECT_NE(cat().find(line("big.iso", "08/14/25 18:30:02", "120563k", "photos", "\\")), std::string::npos) << cat();

    // An empty disk list.
    write_file(home + "/quarv.cat", crlf_to_lf(lines_without(cat(), " free\r")));
    // The disk lines were found by the carriage return after free, so they had to be dropped
    // before crlf_to_lf() took it away. File lines alone do not make a disk list.
    RunResult empty = ask({"--disks"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "");
}

TEST_F(WholeCatalog, DuplicatesInGroupsAcrossAndWithinDisks) {
    const std::string readme_stick = line("readme.txt", "11/02/23 09:05:00", "4", "stick", "\\");
    const std::string readme_work = line("readme.txt", "11/02/23 09:05:00", "4", "work", "\\");
    const std::string readme_docs = line("readme.txt", "11/02/23 09:05:00", "4", "work", "\\docs");
    const std::string report_photos = line("report~1.pdf", "03/08/24 14:02:16", "1000", "photos", "\\");
    const std::string report_work = line("report~1.pdf", "03/08/24 14:02:16", "1000", "work", "\\");
    RunResult r = ask({"--duplicates"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Within a group the lines go by disk and then by folder, and an empty line ends the group.
    // The two reports belong together although their long names differ in case.
    EXPECT_EQ(r.out, readme_stick + "  /readme.txt\n" + readme_work + "  /readme.txt\n" + readme_docs +
                         "  /docs/readme.txt\n\n" + report_photos + "  /REPORT 2024.PDF\n" + report_work +
                         "  /Report 2024.pdf\n\n");

    // With --disk, a group counts only if that disk itself holds two copies: work has two of
    // readme.txt but one report, and photos has one report whose twin is elsewhere. The label Work
    // finds work.
    RunResult one = ask({"--duplicates", "--disk=Work"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, readme_work + "  /readme.txt\n" + readme_docs + "  /docs/readme.txt\n\n");
    RunResult none = ask({"--duplicates", "--disk", "photos"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
}

TEST_F(WholeCatalog, FindByUnicodeNamesAndOnOneDisk) {
    // The stick's readme.txt matches the name as well, so only --disk keeps it out.
    RunResult one = ask({"--find", "README.TXT", "--disk", "work"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, line("readme.txt", "11/02/23 09:05:00", "4", "work", "\\") + "  /readme.txt\n" +
                           line("readme.txt", "11/02/23 09:05:00", "4", "work", "\\docs") + "  /docs/readme.txt\n");

    // A small u with dots must find the capital one in the stored name. The literal is split for
    // the same reason as in SetUp.
    RunResult folded = ask({"--find",
                            "\xc3\xbc"
                            "bersicht*"});
    EXPECT_EQ(folded.status, 0) << folded.err;
    EXPECT_EQ(std::count(folded.out.begin(), folded.out.end(), '\n'), 1) << folded.out;
    EXPECT_NE(folded.out.find("  /\xc3\x9c"
                              "bersicht.pdf\n"),
              std::string::npos)
        << folded.out;

    // The pattern has the accented a as one character, U+00E1, while the folder name holds a plain
    // A and the combining accent U+0301. They must match, and the output must keep the bytes as
    // the disk had them.
    RunResult composed = ask({"--find", "/nuevo \xc3\xa1lbum/*"});
    EXPECT_EQ(composed.status, 0) << composed.err;
    EXPECT_NE(composed.out.find("  /Nuevo A\xcc\x81lbum/foto.jpg\n"), std::string::npos) << composed.out;
    EXPECT_EQ(std::count(composed.out.begin(), composed.out.end(), '\n'), 1);
}

TEST_F(WholeCatalog, RemoveTakesTheDiskOutAsAnUpdate) {
    const std::string before = cat();
    const std::string names_before = names();
    RunResult r = ask({"--remove", "stick"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::string report;
    // File lines have the label in its column with a folder after it, so this passes over the
    // disk's own line, which begins with the label.
    std::istringstream removed(crlf_to_lf(lines_with(before, " stick       \\")));
    for (std::string one; std::getline(removed, one);) report += "Del: " + one + "\n";
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3) << report;
    EXPECT_EQ(r.out, report + "Removed disk stick      \n");
    std::string expected = lines_without(before, " stick       \\");
    // Cuts out the disk's own line with its CRLF. The match starts two characters before the line,
    // so line end minus match is the line's length plus 2. The line must not be the first in the
    // file, or the search for a CRLF before it would fail.
    expected.erase(expected.find("\r\nstick ") + 2,
                   expected.find("\r\n", expected.find("\r\nstick ") + 2) - expected.find("\r\nstick "));
    EXPECT_EQ(cat(), expected);
    EXPECT_EQ(read_file(home + "/quarv.bak"), before);
    // Every line of this label leaves the names file, the identity line included.
    EXPECT_EQ(names(), lines_without(names_before, "STICK      \t"));
    EXPECT_EQ(names_before.find("\t\t0b1e-4d2c\n") != std::string::npos, true);
    for (const char* name : {"quarv.scr", "quarv.$$$", "quarv.nsc"}) EXPECT_FALSE(file_exists(home + "/" + name));

    // A disk that is not there changes nothing.
    const std::string now = cat(), names_now = names(), backup_now = read_file(home + "/quarv.bak");
    // The first run has already taken this disk out. The message repeats the label as typed, and
    // even the backup must stay as it was.
    RunResult unknown = ask({"--remove=Stick"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "quarv: no disk Stick in the catalog\n");
    EXPECT_EQ(cat(), now);
    EXPECT_EQ(names(), names_now);
    EXPECT_EQ(read_file(home + "/quarv.bak"), backup_now);
    for (const char* name : {"quarv.scr", "quarv.$$$", "quarv.nsc"}) EXPECT_FALSE(file_exists(home + "/" + name));
}

TEST_F(WholeCatalog, CatalogueWideOptionsGoAlone) {
    const std::string before = cat();
    // Commands given together, --disk without a command it can narrow, a value for an option that
    // takes none, and a value left out.
    const std::vector<std::vector<std::string>> refused = {
        {"--disks", "--duplicates"},  {"--find", "x", "--remove", "work"},
        {"--remove=work", "--disks"}, {"--disk", "work"},
        {"--disk=work", "--disks"},   {"--disk", "work", "--remove", "work"},
        {"--duplicates=yes"},         {"--remove"},
    };
    for (const auto& args : refused) {
        RunResult r = ask(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << r.err;
        EXPECT_EQ(r.out, "");
        // rfind from position 0 can match only at the start, so this tests for the prefix.
        EXPECT_EQ(r.err.rfind("quarv: ", 0), 0u) << r.err;
    }
    EXPECT_EQ(cat(), before);
    // Given twice, the last one wins.
    RunResult twice = ask({"--find", "nothing", "--find=notes.txt"});
    EXPECT_EQ(twice.status, 0);
    EXPECT_NE(twice.out.find("  /notes.txt\n"), std::string::npos);
}

TEST_F(WholeCatalog, ASearchOutOfMemorySaysSoOnTheErrorStream) {
    // A names-file line of 80 MB, read whole, under a limit of 96 MB.
    write_file(home + "/quarv.nam", "WORK       \t\\HUGE\t" + std::string(80 << 20, 'x') + "\n" + names());
    RunOptions o = options({"--find", "readme.txt"});
    // A build without sanitizers: the address sanitizer's shadow memory
    // cannot live under an address-space limit, and its allocator aborts
    // where the program's own would fail.
    o.program = QUARV_INSIDE_BINARY;
    // The limit is 100663296 bytes and the line alone takes 83886080, which leaves 16 MB for all
    // else the process maps.
    o.wrapper = {"prlimit", "--as=" + std::to_string(96L << 20)};
    RunResult r = run_quarv(o, "");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarv: out of memory\n");
}

TEST_F(WholeCatalog, RemoveRacingAnUpdateLosesNeither) {
    disk("extra", "EXTRA");
    file("extra/Extra file.txt", 7, t3);
    const std::string path = home + "/quarv.cat";
    // Both runs must queue behind this lock. A child that inherited the descriptor would keep the
    // lock alive after the close below, which O_CLOEXEC prevents.
    int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Session update(options({}, "extra"), false);
    update.send(" ");
    // Each run must be seen waiting before the lock is let go; otherwise one could finish before
    // the other starts, and nothing would race.
    ASSERT_TRUE(update.wait_for("Waiting for c:\\quarv.cat..."));
    Session remove(options({"--remove", "work"}), false);
    ASSERT_TRUE(remove.wait_for("Waiting for c:\\quarv.cat..."));
    ::close(held);
    update.close_input();
    RunResult u = update.finish();
    RunResult r = remove.finish();
    EXPECT_EQ(u.status, 0) << u.out;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Either run may get the lock first, so the checks hold for both orders.
    const std::string after = cat();
    EXPECT_NE(after.find("extra       "), std::string::npos) << after;  // the update's disk line
    EXPECT_NE(after.find("extraf~1.txt"), std::string::npos) << after;
    EXPECT_EQ(after.find(" work "), std::string::npos) << after;
    EXPECT_NE(names().find("EXTRA      \t\\EXTRAF~1.TXT\tExtra file.txt\n"), std::string::npos) << names();
    EXPECT_EQ(names().find("WORK "), std::string::npos) << names();
}

}  // namespace
