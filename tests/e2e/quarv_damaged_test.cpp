// Damaged catalogues and names files, read by every catalogue-wide option:
// each ends in its own time with a status of its own, no signal and no
// sanitizer's report, and reads its lines as every reader does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.hpp"

namespace {

// Everything up to the ruler under the column titles: two disks, then the start of the file list.
// Cases append file lines to it, or cut it at "|- End" to lose the end of the disk list and all
// that follows.
const std::string heading =
    "VolumeLabel      Space\r\n"
    "beta         57689236k free\r\n"
    "gamma          100000k free\r\n"
    "|- End disk listing -|\r\n"
    "\r\n"
    "Filename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...\r\n"
    "|----------| |------| |------||------| |---------| |--------------->\r\n";

// A file line as the catalogue writes it, without its line end.
std::string line(const std::string& name, const std::string& size, const std::string& label,
                 const std::string& directory) {
    // Fixed columns: name 12, blank, date and time 17, size 8, blank, label 11, blank, so the
    // directory starts at offset 51 and substr(0, 51) of a line drops just the directory. A name
    // over 12 characters, a size over 8 or a label over 11 would wrap the unsigned padding count
    // and make std::string throw.
    std::string text = name + std::string(12 - name.size(), ' ') + " 01/03/27 01:34:40";
    text += std::string(8 - size.size(), ' ') + size + " " + label + std::string(11 - label.size(), ' ') + " ";
    return text + directory;
}

// Both strings are written out byte for byte. Since empty names stand for no names file, a case
// cannot ask for one that exists but is empty.
struct Damaged {
    const char* what;
    std::string catalogue;
    std::string names;  // "" for none
};

class DamagedCatalog : public ::testing::Test {
protected:
    TempDir tmp;
    // Must stay declared after tmp, whose path its initializer uses.
    std::string home = tmp / "home";
    void SetUp() override { make_dirs(home); }

    // Writes the case's files anew before each run, so what --remove does to the catalogue cannot
    // reach the next option.
    RunResult ask(const Damaged& c, const std::vector<std::string>& args) {
        write_file(home + "/quarv.cat", c.catalogue);
        // The home is shared by all runs of a test: without the unlink, a names file of an earlier
        // case would be read with this catalogue. When there is none to remove, the failed call
        // does no harm.
        if (c.names.empty()) {
            ::unlink((home + "/quarv.nam").c_str());
        } else {
            write_file(home + "/quarv.nam", c.names);
        }
        RunOptions o;
        o.home = home;
        o.args = args;
        return run_quarv(o, "");
    }
};

TEST_F(DamagedCatalog, EveryOptionEndsOnItsOwnOverEveryDamage) {
    const std::string x_root = line("x.txt", "4", "beta", "\\");
    const std::string x_gamma = line("x.txt", "4", "gamma", "\\");
    const std::string names = "BETA       \t\\DOCS\tDocs\n";
    // Literals are split after \x1a where a B follows, because a hex escape would take in B and E
    // as further digits.
    const std::vector<Damaged> cases = {
        {"a directory without its leading backslash", heading + line("x.txt", "3", "beta", "docs") + "\r\n", names},
        {"a long one", heading + line("x.txt", "3", "beta", std::string(20 << 20, 'y')) + "\r\n", ""},
        {"a deep one",
         heading +
             line(
                 "x.txt", "3", "beta",
                 "a" +
                     [] {
                         std::string deep;
                         // With the "a" in front, the directory is 200,001 bytes long, 100,000
                         // levels below a first one that has no leading backslash.
                         for (int i = 0; i < 100000; ++i) deep += "\\d";
                         return deep;
                     }()) +
             "\r\n",
         ""},
        {"no line end on the last line", heading + x_root + "\r\n" + x_gamma, ""},
        {"data after a Ctrl-Z", heading + x_root + "\r\n\x1a" + x_gamma + "\x1b[2J\r\n" + x_gamma + "\r\n", ""},
        {"bare line feeds and CRs within lines",
         heading + x_root + "\n" + x_gamma.substr(0, 20) + "\r" + x_gamma.substr(20) + "\n", ""},
        {"lines that are no file lines",
         heading + "\r\n" + "x\r\n" + "|----------|\r\n" + x_root.substr(0, 51) + "\r\n" + x_root + "\r\n" + x_gamma +
             "\r\n",
         ""},
        {"no file list", heading.substr(0, heading.find("|- End")), ""},
        {"no end of the disk list", heading.substr(0, heading.find("|- End")) + x_root + "\r\n", ""},
        {"the heading alone", "VolumeLabel      Space\r\n", ""},
        {"a names file with damaged lines",
         heading + x_root + "\r\n" + line("docs", "0", "beta", "\\") + "\r\n" + line("x.txt", "4", "beta", "\\DOCS") +
             "\r\n" + x_gamma + "\r\n",
         "no tabs at all\r\nBETA       \t\\DOCS\tDocs\r\nBETA       \tDOCS\\X.TXT\tX\r\n\x1a"
         "BETA       \t\\X.TXT\tafter the end\n"},
        {"a names file out of order, its last line without an end",
         heading + x_root + "\r\n" + line("x.txt", "4", "beta", "\\DOCS") + "\r\n",
         "BETA       \t\\X.TXT\tX\nBETA       \t\\DOCS\tDocs\nBETA       \t\\DOCS\\X.TXT\tInside"},
    };
    const std::vector<std::vector<std::string>> options = {
        {"--find", "x.txt"},
        {"--find", "*"},
        {"--find", "*/docs/*"},
        {"--find", "x.txt", "--disk", "beta"},
        {"--disks"},
        {"--duplicates"},
        {"--duplicates", "--disk", "gamma"},
        {"--remove", "gamma"},
    };
    for (const Damaged& c : cases) {
        for (const auto& args : options) {
            SCOPED_TRACE(std::string(c.what) + ": " + args[0] + (args.size() > 1 ? " " + args[1] : ""));
            RunResult r = ask(c, args);
            // Only the range is checked, as the right status differs by pair: a search that finds
            // nothing ends with 1, for instance.
            EXPECT_GE(r.status, 0);
            EXPECT_LE(r.status, 3);
            EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err.substr(0, 2000);
            // UndefinedBehaviorSanitizer words its reports this way and by default lets the
            // program go on, so the status alone would not show them.
            EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err.substr(0, 2000);
            // Leaves both loops at the first pair that fails, with its trace already reported.
            if (HasFailure()) return;
        }
    }
}

// The readers agree with the merges on where the data ends and what a line
// is.
TEST_F(DamagedCatalog, EveryReaderTakesTheLinesAsTheTextRulesCut) {
    const std::string x_beta = line("x.txt", "4", "beta", "\\");
    const std::string x_gamma = line("x.txt", "4", "gamma", "\\");
    const Damaged no_end{"", heading + x_beta + "\r\n" + x_gamma, ""};
    RunResult r = ask(no_end, {"--duplicates"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The last line counts in full without its line end, and the output ends it with a line feed
    // like any other. An empty line closes each group.
    EXPECT_EQ(r.out, x_beta + "  /x.txt\n" + x_gamma + "  /x.txt\n\n");

    // A Ctrl-Z within a line ends the data there, for the lines read again
    // too.
    const Damaged ctrl_z{"", heading + x_gamma + "\r\n" + x_beta + "\x1a\x1b[2J\r\n" + x_gamma + "\r\n", ""};
    // Gamma comes first here although the heading lists beta first: the output follows the order
    // of the file lines.
    r = ask(ctrl_z, {"--duplicates"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, x_gamma + "  /x.txt\n" + x_beta + "  /x.txt\n\n");
    r = ask(ctrl_z, {"--disks"});
    EXPECT_NE(r.out.find("beta         57689236k free  1 files  4 bytes\n"), std::string::npos) << r.out;
    // Reading past the Ctrl-Z would count gamma's second line too and give 2 files and 8 bytes.
    EXPECT_NE(r.out.find("gamma          100000k free  1 files  4 bytes\n"), std::string::npos) << r.out;
    r = ask(ctrl_z, {"--find", "*"});
    EXPECT_EQ(r.out, x_gamma + "  /x.txt\n" + x_beta + "  /x.txt\n");

    // A names file in CR LF lines, its last one ended by a Ctrl-Z: each
    // real name as the other readers read it.
    const std::string inner = line("x.txt", "4", "beta", "\\DOCS"), inner_gamma = line("inner.txt", "4", "gamma", "\\"),
                      outer_gamma = line("outer.txt", "4", "gamma", "\\");
    // Neither the CR before a line feed nor the closing Ctrl-Z may stay in a real name, or the
    // paths and pairs below would not come out.
    const Damaged crlf{"", heading + x_beta + "\r\n" + inner + "\r\n" + inner_gamma + "\r\n" + outer_gamma + "\r\n",
                       "BETA       \t\\DOCS\tMy Docs\r\nBETA       \t\\DOCS\\X.TXT\tInner.txt\r\n"
                       "BETA       \t\\X.TXT\tOuter.txt\x1a"};
    // Matches the real path whatever its case; the catalogue's own directory, \DOCS, would not fit
    // this pattern.
    r = ask(crlf, {"--find", "*/my docs/*"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, inner + "  /My Docs/Inner.txt\n");
    // Files pair by real name, ignoring case: beta's two x.txt lines, both of 4 bytes, stay apart,
    // as one is Outer.txt and the other Inner.txt, and each joins its namesake on gamma.
    r = ask(crlf, {"--duplicates"});
    EXPECT_EQ(r.out, x_beta + "  /Outer.txt\n" + outer_gamma + "  /outer.txt\n\n" + inner + "  /My Docs/Inner.txt\n" +
                         inner_gamma + "  /inner.txt\n\n");
}

}  // namespace
