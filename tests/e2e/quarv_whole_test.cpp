// The catalogue as a whole, on a catalogue of three real disks: --disks,
// --duplicates, --disk, --find by Unicode names, --remove, --tree, labels
// as users type them, and the options that cannot go together.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "e2e/harness.hpp"

namespace {

// Runs the program against a temporary home folder and three sample disks, and compares its exit
// status, output, error text and catalogue files with exact expected text. The fixture catalogues
// the disks through real runs before a test body starts, so what a query finds was written by the
// program itself, except where a test edits or replaces a catalogue file. Queries go through
// ask(), while tests that need a wrapper, another binary or a live session build their RunOptions
// first. cat() and names() read the files from disk again at each call, so a test saves their text
// before a run that may change it.
const long long t1 = utc(2024, 3, 8, 14, 2, 16);
// Shared by the readme.txt copies on two disks, because copies must agree in time as well as size
// to be expected as one duplicate group.
const long long t2 = utc(2023, 11, 2, 9, 5, 0);
const long long t3 = utc(2025, 8, 14, 18, 30, 2);

// A file line as the catalogue writes it.
std::string line(const std::string& name, const std::string& stamp, const std::string& size, const std::string& label,
                 const std::string& directory) {
    // The columns are 12 characters of name, the stamp, 8 of size flush right, and 11 of label. A
    // size of "4" gets seven blanks before it and directly follows the seconds. A name over 12, a
    // size over 8 or a label over 11 bytes would wrap the unsigned subtraction, so callers must
    // pass short names and labels that fit. No line end is added, since listings continue the line
    // with the long path.
    std::string text = name + std::string(12 - name.size(), ' ') + " " + stamp;
    text += std::string(8 - size.size(), ' ') + size + " " + label + std::string(11 - label.size(), ' ') + " ";
    return text + directory;
}

// The lines of text that hold part, in their order.
std::string lines_with(const std::string& text, const std::string& part) {
    // getline takes off only the line feed, so a catalogue line keeps its carriage return here and
    // callers that want plain lines pass the result through crlf_to_lf.
    std::istringstream in(text);
    std::string found;
    for (std::string one; std::getline(in, one);)
        if (one.find(part) != std::string::npos) found += one + "\n";
    return found;
}

// text without the lines that hold part.
std::string lines_without(const std::string& text, const std::string& part) {
    // Cuts by position instead of using getline, so the kept lines stay byte for byte as they
    // were, even a last line without a line end. The tests compare the result with a whole
    // catalogue file, where an added line feed would show.
    std::string kept;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string one = text.substr(at, end - at);
        if (one.find(part) == std::string::npos) kept += one;
        at = end;
    }
    return kept;
}

std::string crlf_to_lf(std::string text) {
    // Erases the carriage return and searches again from the start, until no pair is left. A
    // carriage return with no line feed after it stays.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// Each test gets its own temporary folder and its own freshly catalogued disks, so tests may
// change the catalogue freely.
class WholeCatalog : public ::testing::Test {
protected:
    TempDir tmp;
    std::string home = tmp / "home";

    // The expected totals in the tests follow from these sizes: work holds 1000 + 4 + 4 = 1008
    // bytes and stick 4 + 20 + 5 = 29. Changing a file here changes the listings of several tests.
    void SetUp() override {
        make_dirs(home);
        disk("work", "WORK");
        file("work/Report 2024.pdf", 1000, t1);
        file("work/readme.txt", 4, t2);
        file("work/docs/readme.txt", 4, t2);  // the same file twice on one disk
        disk("photos", "PHOTOS");
        file("photos/REPORT 2024.PDF", 1000, t1);  // and on another, named in other case
        file("photos/big.iso", 0, t3);
        // Extends the file to its size without writing the bytes. This changes the modification
        // time, so the time must be set again afterwards.
        ASSERT_EQ(::truncate((tmp / "photos/big.iso").c_str(), 123456789), 0);
        set_mtime(tmp / "photos/big.iso", t3);
        // The accent is a separate combining character after a plain A. A later search types it as
        // one composed letter, so the two spellings differ in bytes.
        file("photos/Nuevo A\xcc\x81lbum/foto.jpg", 10, t3);  // a folder named on a Mac
        disk("stick", "STICK");
        file("stick/readme.txt", 4, t2);
        // The literal is split because the b of the name is a hex digit and would otherwise be
        // read as part of the escape before it.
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
        // Finds the first line of this disk, its label padded to 11 and followed by a tab. The
        // identity line goes in front of it, with an empty path field between its two tabs.
        std::size_t at = names.find("STICK      \t");
        ASSERT_NE(at, std::string::npos) << names;
        names.insert(at, "STICK      \t\t0b1e-4d2c\n");
        write_file(home + "/quarv.nam", names);
    }

    void disk(const std::string& dir, const std::string& label) {
        make_dirs(tmp / dir);
        // The label is read from this file in the disk's top folder, so one machine can offer
        // several disks with chosen labels.
        write_file(tmp / (dir + "/.quarv-label"), label + "\n");
    }
    void file(const std::string& path, std::size_t size, long long when) {
        write_file(tmp / path, std::string(size, 'x'));
        set_mtime(tmp / path, when);
    }
    // Drive A is the work disk unless a test names another folder. Queries read the catalogue in
    // home, so for them the choice of drive makes no difference to the expected output. The test's
    // own arguments come last.
    RunOptions options(const std::vector<std::string>& args, const std::string& dir = "work") {
        RunOptions o;
        o.home = home;
        o.args = {"--memory=40000", "--drive", "A=" + (tmp / dir)};
        o.args.insert(o.args.end(), args.begin(), args.end());
        return o;
    }
    // Cataloguing needs a key press, given here as one blank; ask() passes no input, so a query
    // has to finish without one.
    RunResult catalogue(const std::string& dir) { return run_quarv(options({}, dir), " "); }
    RunResult ask(const std::vector<std::string>& args) { return run_quarv(options(args), ""); }
    std::string cat() { return read_file(home + "/quarv.cat"); }
    std::string names() { return read_file(home + "/quarv.nam"); }
};

TEST_F(WholeCatalog, DisksWithTheirFilesBytesAndIdentities) {
    RunResult r = ask({"--disks"});
    EXPECT_EQ(r.status, 0) << r.err;
    // mask_free blanks out the free-space figures, which depend on the machine. The photos total
    // is 1000 + 123456512 + 10 = 123457522, where the middle figure is the rounded size of big.iso
    // and not its true 123456789.
    EXPECT_EQ(r.err, "");
    // big.iso's size is written 120563k: it counts 120563 * 1024 bytes.
    EXPECT_EQ(mask_free(r.out),
              "photos      ########## free  3 files  123457522 bytes\n"
              "stick       ########## free  3 files  29 bytes  0b1e-4d2c\n"
              "work        ########## free  3 files  1008 bytes\n");
    EXPECT_NE(cat().find(line("big.iso", "08/14/25 18:30:02", "120563k", "photos", "\\")), std::string::npos) << cat();

    // An empty disk list.
    write_file(home + "/quarv.cat", crlf_to_lf(lines_without(cat(), " free\r")));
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
    // Copies within a group come in order of label and then folder, and a blank line closes each
    // group, the last one too. The two reports match although their long names differ in case.
    EXPECT_EQ(r.out, readme_stick + "  /readme.txt\n" + readme_work + "  /readme.txt\n" + readme_docs +
                         "  /docs/readme.txt\n\n" + report_photos + "  /REPORT 2024.PDF\n" + report_work +
                         "  /Report 2024.pdf\n\n");

    // Limited to one disk, a group needs two copies on that disk. The work disk has two readme
    // files but one report, so the report group disappears; photos has no pair at all and gives
    // status 1.
    RunResult one = ask({"--duplicates", "--disk=Work"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, readme_work + "  /readme.txt\n" + readme_docs + "  /docs/readme.txt\n\n");
    RunResult none = ask({"--duplicates", "--disk", "photos"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
}

TEST_F(WholeCatalog, FindByUnicodeNamesAndOnOneDisk) {
    RunResult one = ask({"--find", "README.TXT", "--disk", "work"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, line("readme.txt", "11/02/23 09:05:00", "4", "work", "\\") + "  /readme.txt\n" +
                           line("readme.txt", "11/02/23 09:05:00", "4", "work", "\\docs") + "  /docs/readme.txt\n");

    RunResult folded = ask({"--find",
                            "\xc3\xbc"
                            "bersicht*"});
    EXPECT_EQ(folded.status, 0) << folded.err;
    // Counting the lines shows that nothing else matched, which a search for the expected name
    // alone would not.
    EXPECT_EQ(std::count(folded.out.begin(), folded.out.end(), '\n'), 1) << folded.out;
    EXPECT_NE(folded.out.find("  /\xc3\x9c"
                              "bersicht.pdf\n"),
              std::string::npos)
        << folded.out;

    // The pattern has a lower-case composed letter where the folder has a capital and a combining
    // accent, so it matches only if both case and composition are evened out. The output still
    // shows the name as the disk spells it.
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
    // The pattern is the label padded to 11, a blank and a backslash, with a blank in front. It
    // fits file lines but not the disk line, which begins with the label. Each of the three file
    // lines must be reported without its carriage return.
    std::istringstream removed(crlf_to_lf(lines_with(before, " stick       \\")));
    for (std::string one; std::getline(removed, one);) report += "Del: " + one + "\n";
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3) << report;
    EXPECT_EQ(r.out, report + "Removed disk stick      \n");
    std::string expected = lines_without(before, " stick       \\");
    // Cuts the disk line out together with its line end. With p the place of the line end before
    // it and e that of the next one, the cut starts at p + 2 and takes e - p bytes: the line's e -
    // p - 2 and two more for its own line end.
    expected.erase(expected.find("\r\nstick ") + 2,
                   expected.find("\r\n", expected.find("\r\nstick ") + 2) - expected.find("\r\nstick "));
    EXPECT_EQ(cat(), expected);
    EXPECT_EQ(read_file(home + "/quarv.bak"), before);
    // The identity line added in SetUp must go along with the disk's long names; the next check
    // makes sure it was there to be removed.
    EXPECT_EQ(names(), lines_without(names_before, "STICK      \t"));
    EXPECT_EQ(names_before.find("\t\t0b1e-4d2c\n") != std::string::npos, true);
    // The work files of an update must be gone after a success, and below also after a refusal.
    for (const char* name : {"quarv.scr", "quarv.$$$", "quarv.nsc"}) EXPECT_FALSE(file_exists(home + "/" + name));

    // A disk that is not there changes nothing.
    const std::string now = cat(), names_now = names(), backup_now = read_file(home + "/quarv.bak");
    RunResult unknown = ask({"--remove=Stock"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "quarv: no disk Stock in the catalog\n");
    EXPECT_EQ(cat(), now);
    EXPECT_EQ(names(), names_now);
    EXPECT_EQ(read_file(home + "/quarv.bak"), backup_now);
    for (const char* name : {"quarv.scr", "quarv.$$$", "quarv.nsc"}) EXPECT_FALSE(file_exists(home + "/" + name));
}

TEST_F(WholeCatalog, CatalogueWideOptionsGoAlone) {
    const std::string before = cat();
    // These are errors of usage, with status 2, as opposed to status 1 for a query that finds
    // nothing. Some of the lines contain a valid --remove, so the catalogue is compared afterwards
    // to show that no part of a refused line was carried out.
    const std::vector<std::vector<std::string>> refused = {
        {"--disks", "--duplicates"},
        {"--find", "x", "--remove", "work"},
        {"--remove=work", "--disks"},
        {"--disk", "work"},
        {"--disk=work", "--disks"},
        {"--disk", "work", "--remove", "work"},
        {"--duplicates=yes"},
        {"--remove"},
        {"--tree"},
        {"--tree", "work", "--disks"},
        {"--disk", "work", "--tree", "work"},
        // Two disks to remove: which one was meant is not known.
        {"--remove", "work", "--remove", "stick"},
        {"--remove=stick", "--remove=work"},
    };
    for (const auto& args : refused) {
        RunResult r = ask(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << r.err;
        EXPECT_EQ(r.out, "");
        // rfind with position 0 looks at the start of the text alone, so this tests a prefix.
        EXPECT_EQ(r.err.rfind("quarv: ", 0), 0u) << r.err;
    }
    EXPECT_EQ(cat(), before);
    // Given twice, the last one wins.
    RunResult twice = ask({"--find", "nothing", "--find=notes.txt"});
    EXPECT_EQ(twice.status, 0);
    EXPECT_NE(twice.out.find("  /notes.txt\n"), std::string::npos);
}

TEST_F(WholeCatalog, AQueryWhoseOutputCannotBeWrittenFails) {
    const std::vector<std::vector<std::string>> asked = {
        {"--disks"}, {"--find", "*"}, {"--duplicates"}, {"--tree", "work"}, {"--find", "*", "--disk", "stick"}};
    for (const auto& args : asked) {
        RunOptions o = options(args);
        // Writes to /dev/full fail with ENOSPC. The shell passes the program and its arguments on
        // through $0 and $@, and exec puts the program in the shell's place, so the status is the
        // program's own.
        o.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
        RunResult r = run_quarv(o, "");
        EXPECT_EQ(r.status, 3) << args[0];
        EXPECT_EQ(r.err, "quarv: cannot write the output: No space left on device\n") << args[0];
    }
    // A reader that has gone is no failure: it has what it wanted.
    RunOptions closed = options({"--disks"});
    closed.output_closed = true;
    RunResult gone = run_quarv(closed, "");
    // Both endings are allowed: the program may finish before it notices the closed pipe, or be
    // ended by SIGPIPE, which is reported as 128 plus the signal number.
    EXPECT_TRUE(gone.status == 0 || gone.status == 128 + SIGPIPE) << gone.status;
    EXPECT_EQ(gone.err, "");
    // An update goes on whatever its output.
    RunOptions o = options({"--remove", "stick"});
    o.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
    RunResult r = run_quarv(o, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(cat().find(" stick "), std::string::npos);
}

TEST_F(WholeCatalog, RemoveGivenTwiceForOneLabelRemovesIt) {
    // The two values differ in case and in a blank at the end but name the same disk, so they are
    // not refused the way two different labels are.
    RunResult r = ask({"--remove", "stick", "--remove=STICK "});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Removed disk stick      \n"), std::string::npos) << r.out;
    EXPECT_EQ(cat().find(" stick "), std::string::npos);
}

TEST_F(WholeCatalog, LabelsNameDisksAsUsersTypeThem) {
    disk("fotos", "FOTOS \xc3\x84\xc3\x96");
    file("fotos/Urlaub/Strand.jpg", 50, t1);
    // Two labels alike but for the case of their non-ASCII letters.
    disk("summer", "\xc3\x89T\xc3\x89");
    file("summer/a.txt", 1, t1);
    disk("summer2", "\xc3\xa9t\xc3\xa9");
    file("summer2/b.txt", 2, t1);
    for (const char* name : {"fotos", "summer", "summer2"}) {
        RunResult r = catalogue(name);
        ASSERT_EQ(r.status, 0) << name << r.out << r.err;
    }
    // Only the ASCII letters of the label are lowered in the catalogue; the two umlauts keep their
    // capital bytes. The padding counts bytes, so this label of 10 bytes gets one blank.
    const std::string fotos = line("strand.jpg", "03/08/24 14:02:16", "50", "fotos \xc3\x84\xc3\x96", "\\urlaub");

    // As typed but for the case of its non-ASCII letters, and cut inside
    // a character.
    RunResult found = ask({"--find", "*", "--disk", "fotos \xc3\xa4\xc3\xb6\xc3\xbc"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, fotos + "  /Urlaub/Strand.jpg\n");
    RunResult tree = ask({"--tree=Fotos \xc3\xa4\xc3\xb6"});
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_EQ(tree.out, "/  1 files  50 bytes\n/Urlaub/  1 files  50 bytes\n");
    // One of two alike, as typed.
    RunResult exact = ask({"--tree", "\xc3\xa9t\xc3\xa9"});
    EXPECT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(exact.out, "/  1 files  2 bytes\n");

    // A label that names no disk, or two, for every option that takes one:
    // nothing printed, nothing changed, and said why.
    const std::string before = cat(), names_before = names();
    // The second label mixes a capital and a small accented letter, so it equals neither recorded
    // label exactly and fits both once case is ignored. The first shares its opening word with a
    // real label, which must not be enough.
    const std::string unknown = "fotos 2025", alike = "\xc3\x89t\xc3\xa9";
    const std::vector<std::vector<std::string>> asked = {
        {"--find", "*", "--disk"}, {"--duplicates", "--disk"}, {"--remove"}, {"--tree"}};
    for (const auto& args : asked) {
        for (const std::string& label : {unknown, alike}) {
            std::vector<std::string> with = args;
            // The label goes last, as a separate argument, which suits all four option lists
            // because each ends with the option that takes it.
            with.push_back(label);
            RunResult r = ask(with);
            EXPECT_EQ(r.status, 1) << args[0] << " " << label;
            EXPECT_EQ(r.out, "") << args[0] << " " << label;
            EXPECT_EQ(r.err, label == unknown ? "quarv: no disk fotos 2025 in the catalog\n"
                                              : "quarv: " + alike + " names more than one disk in the catalog\n")
                << args[0];
        }
    }
    EXPECT_EQ(cat(), before);
    EXPECT_EQ(names(), names_before);
}

TEST_F(WholeCatalog, TreeShowsFoldersWithTheFilesAndBytesBelowThem) {
    disk("tree", "TREE");
    file("tree/root.txt", 1, t1);
    file("tree/docs/readme.txt", 4, t1);
    file("tree/docs/1988/brief.txt", 100, t1);
    file("tree/docs-old/x.txt", 10, t1);
    file("tree/Tab\tFolder/t.txt", 2, t1);
    file(
        "tree/\xc3\x9c"
        "ber/\xc3\x9f.txt",
        3, t1);
    // The time is not set again after the truncate below, because the tree shows no times.
    file("tree/Big One/Deeper/image.iso", 0, t1);  // its size written in units
    ASSERT_EQ(::truncate((tmp / "tree/Big One/Deeper/image.iso").c_str(), 123456789), 0);
    make_dirs(tmp / "tree/empty/inner");  // holds no file: not shown
    disk("blank", "BLANK");
    make_dirs(tmp / "blank/nothing");
    for (const char* name : {"tree", "blank"}) {
        RunResult r = catalogue(name);
        ASSERT_EQ(r.status, 0) << name << r.out << r.err;
    }
    RunResult r = ask({"--tree", "tree"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // 123456789 bytes are written 120563k: 123456512 bytes.
    EXPECT_EQ(r.out,
              "/  7 files  123456632 bytes\n"
              "/Big One/  1 files  123456512 bytes\n"
              "/Big One/Deeper/  1 files  123456512 bytes\n"
              "/Tab\\tFolder/  1 files  2 bytes\n"
              "/docs/  2 files  104 bytes\n"
              "/docs/1988/  1 files  100 bytes\n"
              "/docs-old/  1 files  10 bytes\n"
              "/\xc3\x9c"
              "ber/  1 files  3 bytes\n");
    // A disk without files is still a known disk, so its root is shown with zeros and status 0,
    // unlike a label that names no disk.
    RunResult empty = ask({"--tree=Blank"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "/  0 files  0 bytes\n");
}

TEST_F(WholeCatalog, TreeOfADeepDiskKeepsNoPathForEachLevel) {
    // 2,500 levels: the folders' DOS paths come to 28 MB, twice that were
    // each folder to keep its own in a table, under a limit of 48 MB. The
    // output is 28 MB, written as it is made.
    const int levels = 2500;
    std::string directory, shown;
    for (int level = 0; level < levels; ++level) directory += "\\ABCDEFGH";
    // The catalogue is written by hand, so no folders 2,500 levels deep have to be made on the
    // real filesystem.
    write_file(home + "/quarv.cat",
               "VolumeLabel      Space\r\ndeep         ########## free\r\n|- End disk listing -|\r\n"
               "\r\nFilename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...\r\n"
               "|----------| |------| |------||------| |---------| |--------------->\r\n" +
                   line("x.txt", "03/08/24 14:02:16", "3", "deep", directory) + "\r\n");
    ::unlink((home + "/quarv.nam").c_str());
    RunOptions o = options({"--tree", "deep"});
    o.program = QUARV_INSIDE_BINARY;  // no sanitizer's shadow under the limit
    o.wrapper = {"prlimit", "--as=" + std::to_string(48L << 20)};
    RunResult r = run_quarv(o, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // One line for each level and one for the root.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), levels + 1);
    EXPECT_EQ(r.out.substr(0, 20), "/  1 files  3 bytes\n");
    for (int level = 0; level < levels; ++level) shown += "/abcdefgh";
    shown += "/  1 files  3 bytes\n";
    // Stops the test here if the output is too short, as the unsigned subtraction on the next line
    // would wrap and substr would throw.
    ASSERT_GE(r.out.size(), shown.size());
    EXPECT_EQ(r.out.substr(r.out.size() - shown.size()), shown);
}

TEST_F(WholeCatalog, ASearchOutOfMemorySaysSoOnTheErrorStream) {
    // A names-file line of 80 MB, read whole, under a limit of 96 MB.
    write_file(home + "/quarv.nam", "WORK       \t\\HUGE\t" + std::string(80 << 20, 'x') + "\n" + names());
    RunOptions o = options({"--find", "readme.txt"});
    // A build without sanitizers: the address sanitizer's shadow memory
    // cannot live under an address-space limit, and its allocator aborts
    // where the program's own would fail.
    o.program = QUARV_INSIDE_BINARY;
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
    // Close-on-exec keeps the descriptor out of the two programs started below. An flock lasts
    // until the last copy of its descriptor is closed, so an inherited one would keep them waiting
    // after the close here.
    int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Both programs are seen waiting for the lock before it is released, which makes them compete
    // for it. Either may go first, so the checks describe a result that both orders must reach:
    // the new disk is in and the work disk is out.
    Session update(options({}, "extra"), false);
    update.send(" ");
    ASSERT_TRUE(update.wait_for("Waiting for c:\\quarv.cat..."));
    Session remove(options({"--remove", "work"}), false);
    ASSERT_TRUE(remove.wait_for("Waiting for c:\\quarv.cat..."));
    ::close(held);
    // Ends the update's input once the lock is free; the blank sent earlier was its one key.
    update.close_input();
    RunResult u = update.finish();
    RunResult r = remove.finish();
    EXPECT_EQ(u.status, 0) << u.out;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string after = cat();
    EXPECT_NE(after.find("extra       "), std::string::npos) << after;  // the update's disk line
    EXPECT_NE(after.find("extraf~1.txt"), std::string::npos) << after;
    EXPECT_EQ(after.find(" work "), std::string::npos) << after;
    EXPECT_NE(names().find("EXTRA      \t\\EXTRAF~1.TXT\tExtra file.txt\n"), std::string::npos) << names();
    EXPECT_EQ(names().find("WORK "), std::string::npos) << names();
}

}  // namespace
