// The host options: taken out of the command line before the DOS arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/posix.hpp"

using namespace posix;

namespace {

// The program's options as a program might have them: --find PATTERN and
// --disks, each taken as it comes; --disks and --find cannot go together.
class Recorded final : public ProgramOptions {
public:
    // Kept in the order of the command line, with repeats, so the tests can compare both the order
    // and the values. An option without a value is kept with an empty one.
    std::vector<std::pair<std::string, std::string>> taken;  // name, value
    bool knows(std::string_view name, bool& takes_value) const override {
        // Set for unknown names too; the caller learns from the result whether the name counts.
        takes_value = name == "--find";
        return name == "--find" || name == "--disks";
    }
    bool take(std::string_view name, const std::string& value, std::string& refusal) override {
        // Recorded before the test for a clash, so the second of the two options is the one
        // refused, whichever comes first. The refusal text is filled in each time, and only a
        // false result gives it meaning.
        taken.emplace_back(name, value);
        refusal = "options '--find' and '--disks' cannot be given together";
        return !(seen("--find") && seen("--disks"));
    }
    // Judges the options as a whole, which take cannot do: "lonely" is refused only when it is the
    // single option taken, and a later one could still have kept it company.
    bool check(std::string& refusal) const override {
        refusal = "pattern 'lonely' wants company";
        return !(taken.size() == 1 && taken[0].second == "lonely");
    }
    std::string_view options_help() const override { return "  --find PATTERN   the program's own\n"; }
    std::string_view arguments_help() const override { return "Program arguments:\n  d:\n"; }
    bool rewrites() const override { return true; }

private:
    bool seen(const char* name) const {
        for (const auto& [n, v] : taken)
            if (n == name) return true;
        return false;
    }
};

// The starting status of -1 is neither of the values the tests expect, 0 and 2, so a parse that
// forgets to set the status is noticed.
struct Parsed {
    bool go_on = false;
    int status = -1;
    HostSettings settings;
    Recorded program;
    std::vector<std::string> dos_arguments;
    std::string out;
    std::string err;
};

// Runs the parser as main would and collects what it sets and prints. The arguments are taken by
// value because argv needs writable strings that last through the call.
Parsed parse(std::vector<std::string> arguments) {
    // The program name goes in before any pointer is taken: inserting later could move the strings
    // and leave argv pointing at old memory.
    arguments.insert(arguments.begin(), "quarv");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    // The closing null follows the convention for argv and is not counted in the number passed.
    argv.push_back(nullptr);
    Parsed p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.go_on = parse_host_options(static_cast<int>(arguments.size()), argv.data(), p.program, p.settings,
                                 p.dos_arguments, p.status);
    p.err = testing::internal::GetCapturedStderr();
    p.out = testing::internal::GetCapturedStdout();
    return p;
}

std::string cwd() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

using Drives = std::vector<std::pair<char, std::string>>;  // letter, path

struct Accepted {
    std::vector<std::string> arguments;
    std::vector<std::string> dos_tail;  // after the program name
    Drives drives;                      // every other letter unmapped
    bool memory_given;
    std::uint32_t memory;
};

TEST(HostOptions, AcceptedFormsLeaveTheDosTailInOrder) {
    // Relative drive paths are expected to be made absolute from this directory. An empty result
    // would make those expectations meaningless, so the test stops on it.
    const std::string here = cwd();
    ASSERT_FALSE(here.empty());
    // The last mention of a letter or of the memory wins, so "0040001" replaces 40000 and is read
    // as decimal 40001. In "--drive=b==" the path is what follows the second sign, a file named
    // "=". "./sub//dir/" loses its dot and spare slashes, but "../up" keeps its "..", whose
    // meaning depends on links. The first "--" is dropped and what follows it is passed on
    // untouched, even another "--".
    const std::vector<Accepted> cases = {
        {{}, {}, {}, false, 0},
        {{"b:", "-d:\\disks\\all", "fxu"}, {"b:", "-d:\\disks\\all", "fxu"}, {}, false, 0},
        {{"--drive", "A=/mnt/stick"}, {}, {{'A', "/mnt/stick"}}, false, 0},
        {{"--drive=a=/mnt/stick", "b:"}, {"b:"}, {{'A', "/mnt/stick"}}, false, 0},
        {{"--drive=z=/z", "--drive", "Z=/other"}, {}, {{'Z', "/other"}}, false, 0},
        {{"--drive=C=/c", "--drive=d=/d"}, {}, {{'C', "/c"}, {'D', "/d"}}, false, 0},
        {{"--drive=b=sub/dir"}, {}, {{'B', here + "/sub/dir"}}, false, 0},
        {{"--drive=b=./sub//dir/"}, {}, {{'B', here + "/sub/dir"}}, false, 0},
        {{"--drive=b=../up"}, {}, {{'B', here + "/../up"}}, false, 0},
        {{"--drive=b=="}, {}, {{'B', here + "/="}}, false, 0},
        {{"--drive=e=/"}, {}, {{'E', "/"}}, false, 0},
        {{"--memory=0"}, {}, {}, true, 0},
        {{"--memory", "3473407"}, {}, {}, true, 3473407},
        {{"--memory=4294967295"}, {}, {}, true, 4294967295u},
        {{"--memory=40000", "a:", "--memory", "0040001"}, {"a:"}, {}, true, 40001},
        {{"x", "--", "--drive=A=/a", "--help", "-"}, {"x", "--drive=A=/a", "--help", "-"}, {}, false, 0},
        {{"--", "--"}, {"--"}, {}, false, 0},
        {{"-", "\\cat", "-fxu"}, {"-", "\\cat", "-fxu"}, {}, false, 0},
    };
    for (const Accepted& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        Parsed p = parse(c.arguments);
        EXPECT_TRUE(p.go_on);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err, "");
        std::vector<std::string> tail(c.dos_tail);
        tail.insert(tail.begin(), "quarv");
        EXPECT_EQ(p.dos_arguments, tail);
        // The loop covers the whole alphabet, so a path stored under a wrong letter fails as well
        // as one that is absent.
        for (int letter = 0; letter < 26; ++letter) {
            std::string expected;
            for (const auto& [l, path] : c.drives)
                if (l - 'A' == letter) expected = path;
            EXPECT_EQ(p.settings.drive_path[letter], expected) << "drive " << char('A' + letter);
        }
        // The flag tells "--memory=0" from no option at all, as the figure is 0 in both cases.
        EXPECT_EQ(p.settings.memory_given, c.memory_given);
        EXPECT_EQ(p.settings.memory, c.memory);
    }
}

TEST(HostOptions, FolderOfMountPoints) {
    struct Case {
        std::vector<std::string> arguments;
        std::string path;
        bool mounts;
    };
    const std::string here = cwd();
    const Case cases[] = {
        {{"--drive=a=/media/me/*"}, "/media/me", true},
        {{"--drive", "A=/*"}, "/", true},
        {{"--drive=a=media/*"}, here + "/media", true},
        {{"--drive=a=/m/*", "--drive=a=/m"}, "/m", false},
        {{"--drive=a=/m", "--drive=a=/m/*"}, "/m", true},
        {{"--drive=a=/m/x*"}, "/m/x*", false},
        {{"--drive=a=*"}, here + "/*", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        Parsed p = parse(c.arguments);
        EXPECT_TRUE(p.go_on);
        EXPECT_EQ(p.settings.drive_path[0], c.path);
        EXPECT_EQ(p.settings.drive_mounts[0], c.mounts);
    }
}

TEST(HostOptions, BadOptionsEndWithStatusTwoAndAHint) {
    // 4294967296 is one more than 32 bits can hold, and the longer figure must not wrap round to a
    // small one. Signs and spaces are refused, names are case-sensitive, and a good option before
    // or after a bad one, even "--help", does not rescue the line.
    const std::vector<std::vector<std::string>> cases = {
        {"--frobnicate"},         {"--drive"},       {"a:", "--memory"},      {"--drive=A"},
        {"--drive", "A:/x"},      {"--drive=1=/x"},  {"--drive=AB=/x"},       {"--drive=@=/x"},
        {"--drive=A="},           {"--drive", "c="}, {"--memory=4294967296"}, {"--memory=99999999999999999999999"},
        {"--memory=x"},           {"--memory="},     {"--memory", "-1"},      {"--memory=+5"},
        {"--memory= 5"},          {"--help=yes"},    {"--Drive=A=/x"},        {"--drive=A=/ok", "--bogus", "--help"},
        {"--version", "--bogus"},  // nothing happens before a bad option is told
        {"--help", "--memory"},   {"a:", "--find"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        Parsed p = parse(c);
        EXPECT_FALSE(p.go_on);
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.out, "");
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix.
        EXPECT_EQ(p.err.rfind("quarv: ", 0), 0u) << p.err;
        EXPECT_NE(p.err.find("--help"), std::string::npos) << p.err;
        EXPECT_EQ(p.err.back(), '\n');
    }
}

TEST(HostOptions, TheProgramsOwnAreHandedOnAsTheyStand) {
    using Taken = std::vector<std::pair<std::string, std::string>>;
    // The value begins after the first equals sign, so "--find=a=b" gives "a=b". Without a sign,
    // the next argument is the value, whatever it looks like. A "--" in option position ends the
    // options, so the "--find" after it is not taken.
    const std::vector<std::pair<std::vector<std::string>, Taken>> cases = {
        {{"--find", "*.jpeg", "-d:\\cat"}, {{"--find", "*.jpeg"}}},
        {{"--find=*/My Photos/*"}, {{"--find", "*/My Photos/*"}}},
        {{"--find", "--drive=A=/a"}, {{"--find", "--drive=A=/a"}}},  // the value, not an option
        {{"--find=a=b"}, {{"--find", "a=b"}}},
        {{"--find=", "--find", "last"}, {{"--find", ""}, {"--find", "last"}}},
        {{"--disks", "--", "--find"}, {{"--disks", ""}}},
    };
    for (const auto& [arguments, taken] : cases) {
        SCOPED_TRACE(arguments[0]);
        Parsed p = parse(arguments);
        EXPECT_TRUE(p.go_on);
        EXPECT_EQ(p.program.taken, taken);
    }
    EXPECT_EQ(parse({"--find", "x", "-d:\\cat", "a:"}).dos_arguments,
              (std::vector<std::string>{"quarv", "-d:\\cat", "a:"}));
    // Here "--" is the value of "--find": it neither ends the options nor reaches the DOS
    // arguments.
    EXPECT_EQ(parse({"--find", "--", "a:"}).dos_arguments, (std::vector<std::string>{"quarv", "a:"}));
}

TEST(HostOptions, TheProgramsRefusalsAreBadOptions) {
    // Arguments are judged in order, so the clash at "--disks" is told and "--bogus" is not
    // reached. "--help" and "--version" wait until the whole line has been read. The last case
    // shows that the program's check also comes before the version is printed.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--find", "x", "--disks", "--bogus"}, "quarv: options '--find' and '--disks' cannot be given together\n"},
        {{"--disks=alone"}, "quarv: option '--disks' takes no value\n"},
        {{"--help", "a:", "--find"}, "quarv: option '--find' needs a value\n"},
        {{"--version", "--find=lonely", "--memory=1"}, "quarv: pattern 'lonely' wants company\n"},  // no version
    };
    for (const auto& [arguments, said] : cases) {
        SCOPED_TRACE(arguments[0]);
        Parsed p = parse(arguments);
        EXPECT_FALSE(p.go_on);
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.out, "");
        // The refusal text is used word for word, between the program's name and the same hint
        // that other bad options get.
        EXPECT_EQ(p.err, said + "Try 'quarv --help' for more information.\n");
    }
}

TEST(HostOptions, VersionAndHelpEndWithStatusZero) {
    // Valid options and arguments around "--version" do not change its output, and nothing is left
    // for the program to do.
    Parsed v = parse({"b:", "--version", "--memory=5"});
    EXPECT_FALSE(v.go_on);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "quarv 03\n");
    EXPECT_EQ(v.err, "");

    Parsed h = parse({"--help"});
    EXPECT_FALSE(h.go_on);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.err, "");
    // The longer pieces span the joints of the text: the program's own options stand between
    // "--memory" and "--help", and its arguments follow the host options after an empty line.
    for (const char* part :
         {"--drive X=PATH", "--drive X=PATH/*", "--memory=BYTES ",
          "the memory the host has available\n  --find PATTERN   the program's own\n  --help", "--version",
          "end of the host options: the rest goes to the program\n\nProgram "
          "arguments:\n  d:\n\nThe manual page tells the rest: man quarv\n"})
        EXPECT_NE(h.out.find(part), std::string::npos) << part;
}

TEST(HostMemory, WhatTheHostHasAvailableUpToTheLargestFigure) {
    // The file counts in units of 1024 bytes: 16384 kB is 16777216. 4194303 kB still fits in 32
    // bits, while 4194304 kB is exactly one byte over the largest figure and is held at
    // 4294967295. Zero is a real answer, but without a MemAvailable line the figure is 3473407,
    // and MemFree does not stand in for it.
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"MemTotal:       32768000 kB\nMemFree:  100 kB\nMemAvailable:   16384 kB\n", 16777216u},
        {"MemAvailable: 4194303 kB\n", 4294966272u},
        {"MemAvailable: 4194304 kB\n", 4294967295u},
        {"MemAvailable: 99999999999 kB\n", 4294967295u},
        {"MemAvailable: 0 kB\n", 0u},
        {"MemTotal: 1000 kB\nMemFree: 900 kB\n", 3473407u},  // reports none
        {"", 3473407u},
    };
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char dir[] = "/tmp/meminfo.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/meminfo";
    for (const auto& [text, figure] : cases) {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        // Closing writes out the buffered text, which host_memory would otherwise not find in the
        // file.
        std::fclose(f);
        EXPECT_EQ(host_memory(file.c_str()), figure) << text;
    }
    unlink(file.c_str());
    // A file that cannot be opened gives the same figure as one without the line.
    EXPECT_EQ(host_memory(file.c_str()), 3473407u);  // no such file
    rmdir(dir);
}

}  // namespace
