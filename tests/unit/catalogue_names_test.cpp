// The names file's lines: host names escaped and read back, and the merge
// that puts a disk's lines of this walk among the lines kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "disk/disk.hpp"
#include "fake/fake_dos.hpp"
#include "names/names.hpp"

namespace {

struct EscapeCase {
    std::string host;
    std::string text;
};

TEST(NamesEscape, EveryControlCodeAndBackslash) {
    const EscapeCase cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"a\\b", "a\\\\b"},
        {"tab\there", "tab\\there"},
        {"line\nend\r", "line\\nend\\r"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"esc\x1b[2J\x7f", "esc\\x1b[2J\\x7f"},
        {"\x1a\x1f", "\\x1a\\x1f"},
        {"\xc3\x9c"
         "ber \xff",
         "\xc3\x9c"
         "ber \xff"},  // bytes from 128 up stand
        // but C1 control codes, each of their bytes: U+0080-U+009F in
        // UTF-8, and bytes 80h-9Fh that are part of no character.
        {"c\x9b"
         "8m\xc2\x9d\xc2\x80",
         "c\\x9b8m\\xc2\\x9d\\xc2\\x80"},
        {"\xc3\x84\xc3\xa9\xc3\x9f\x84\xc3\x84\xe0\x9f", "\xc3\x84\xc3\xa9\xc3\x9f\\x84\xc3\x84\xe0\\x9f"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(escaped(c.host), c.text);
        EXPECT_EQ(unescaped(c.text), c.host) << c.text;
    }
    // What this file never writes is read as it stands.
    EXPECT_EQ(unescaped("a\\qb\\x4"), "a\\qb\\x4");
    EXPECT_EQ(unescaped("\\x4A\\"), "J\\");
}

TEST(NamesEscape, SplitsAtTheFirstTwoTabs) {
    NamesLine parts;
    ASSERT_TRUE(split_names_line("WORK       \t\\DOCS\\MYHOLI~1.JPE\tMy\\tname", parts));
    EXPECT_EQ(parts.label, "WORK       ");
    EXPECT_EQ(parts.path, "\\DOCS\\MYHOLI~1.JPE");
    EXPECT_EQ(parts.host, "My\\tname");
    EXPECT_FALSE(split_names_line("WORK       \t\\DOCS", parts));
}

// The passage to one label's lines: those before are copied, the label's
// given one by one (empty lines passed over), the rest copied after the
// first line beyond them.
TEST(NamesLabelLines, GivesOneLabelsLinesAndCopiesTheRest) {
    struct Case {
        const char* text;
        const char* label;
        std::vector<std::string> given;
        std::string after;  // "" when the label's lines end the file
    };
    const Case cases[] = {
        {"A\tx\ty\nB\t\tuuid\n\nB\tp\th\nBB\tq\tr\nC\ts\tt\n", "B", {"B\t\tuuid", "B\tp\th"}, "BB\tq\tr"},
        {"A\tx\ty\nC\ts\tt\n", "B", {}, "C\ts\tt"},
        {"A\tx\ty\nB\tp\th\n", "B", {"B\tp\th"}, ""},
        {"", "B", {}, ""},
    };
    for (const Case& c : cases) {
        FakeDos fake;
        fake.files["C:\\Q.NAM"] = c.text;
        std::unique_ptr<TextReader> in;
        ASSERT_TRUE(fake.open_read("C:\\Q.NAM", in));
        std::unique_ptr<TextWriter> out;
        ASSERT_TRUE(fake.create_file("C:\\Q.NSC", out));
        out->keep_lf_line_ends();
        LabelLines lines(in.get(), c.label, out.get());
        std::vector<std::string> given;
        std::string_view line;
        while (lines.next(line)) given.emplace_back(line);
        EXPECT_FALSE(lines.next(line)) << c.text;
        EXPECT_EQ(given, c.given) << c.text;
        std::string_view after;
        EXPECT_EQ(lines.after(after), !c.after.empty()) << c.text;
        if (!c.after.empty()) {
            EXPECT_EQ(after, c.after);
        }
        lines.copy_rest();
        ASSERT_TRUE(out->close());
        // What was copied: every line of the other labels but the one
        // beyond, which the caller writes itself.
        std::string copied;
        for (std::string_view rest = c.text; !rest.empty();) {
            std::size_t end = rest.find('\n');
            std::string_view one = rest.substr(0, end);
            rest.remove_prefix(end + 1);
            if (one.empty() || one == c.after ||
                (one.substr(0, std::strlen(c.label)) == c.label && one[std::strlen(c.label)] == '\t'))
                continue;
            copied.append(one);
            copied += '\n';
        }
        EXPECT_EQ(fake.files["C:\\Q.NSC"], copied) << c.text;
        EXPECT_EQ(lines.copied(), static_cast<std::size_t>(std::count(copied.begin(), copied.end(), '\n')));
    }
}

}  // namespace

namespace {

class NamesMerge : public ::testing::Test {
protected:
    FakeDos fake;
    NameLines walk;
    std::string identity;  // the disk's UUID, empty when it has none
    void TearDown() override { unread_directories.clear(); }

    // The merge of old (absent when nullptr) with the walk's lines, as the
    // bytes written; written counts the lines.
    std::string merge(const char* old, std::size_t& written, bool& whole) {
        std::unique_ptr<TextReader> in;
        if (old != nullptr) {
            fake.files["C:\\Q.NAM"] = old;
            fake.open_read("C:\\Q.NAM", in);
        }
        fake.files.erase("C:\\Q.NSC");
        std::unique_ptr<TextWriter> out;
        fake.create_file("C:\\Q.NSC", out);
        out->keep_lf_line_ends();
        whole = merge_names(in.get(), "WORK       ", identity, walk, *out, written);
        EXPECT_TRUE(out->close());
        return fake.files["C:\\Q.NSC"];
    }
};

// A large file is not read from its start for one label's lines: they
// are found by halving it, the same as a reading through finds them,
// for labels at its start, in its middle, at its end and missing.
TEST(NamesLabelLines, OneLabelsLinesOfALargeFileFoundInPlace) {
    std::string text;
    std::vector<std::string> labels;
    for (int l = 0; l < 400; ++l) {
        char label[16];
        std::snprintf(label, sizeof label, "DISK%03d", 2 * l);
        labels.push_back(label);
        text += std::string(label) + "\t\tuuid" + std::to_string(l) + "\n";
        for (int i = 0; i < 60; ++i)
            text += std::string(label) + "\t\\F" + std::to_string(1000 + i) + "\tFile " + std::to_string(i) + "\n";
    }
    ASSERT_GT(text.size(), 500000u);
    for (const std::string label : {"DISK000", "DISK001", "DISK400", "DISK401", "DISK798", "DISK799", "A", "Z"}) {
        std::vector<std::string> expected;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            if (line.compare(0, label.size() + 1, label + "\t") == 0) expected.push_back(line);
            at = end + 1;
        }
        FakeDos fake;
        fake.files["C:\\Q.NAM"] = text;
        std::unique_ptr<TextReader> in;
        ASSERT_TRUE(fake.open_read("C:\\Q.NAM", in));
        LabelLines lines(in.get(), label);
        std::vector<std::string> given;
        std::string_view line;
        while (lines.next(line)) given.emplace_back(line);
        EXPECT_FALSE(lines.failed());
        EXPECT_EQ(given, expected) << label;
    }
}

TEST_F(NamesMerge, TheWalksLinesReplaceTheDisksOwnWhereItLooked) {
    walk.add("\\", "PRIV", "Priv");
    walk.add("\\", "NEW~1.TXT", "new\tone.txt");
    walk.add("\\A", "B~1", "a b");
    walk.sort();
    unread_directories = {"\\PRIV"};
    std::size_t written = 0;
    bool whole = false;
    std::string text = merge(
        "GAMES      \t\\X~1\tx y\n"
        "WORK       \t\\OLD~1.TXT\told one.txt\n"           // gone: not seen by the walk
        "WORK       \t\\PRIV\tprivate\n"                    // seen in the root again
        "WORK       \t\\PRIV\\SECRE~1.TXT\tsecret 1.txt\n"  // in the unread folder: kept
        "WORK       \t\\PRIV\\SUB\\DEEP~1\tdeep one\n"
        "WORKS      \t\\Y~1\ty z\n"
        "\n",
        written, whole);
    EXPECT_TRUE(whole);
    EXPECT_EQ(text,
              "GAMES      \t\\X~1\tx y\n"
              "WORK       \t\\A\\B~1\ta b\n"
              "WORK       \t\\NEW~1.TXT\tnew\\tone.txt\n"
              "WORK       \t\\PRIV\tPriv\n"
              "WORK       \t\\PRIV\\SECRE~1.TXT\tsecret 1.txt\n"
              "WORK       \t\\PRIV\\SUB\\DEEP~1\tdeep one\n"
              "WORKS      \t\\Y~1\ty z\n");
    EXPECT_EQ(written, 7u);
}

TEST_F(NamesMerge, NoOldFileAndAnOldFileCutShort) {
    walk.add("\\", "B~1", "b b");
    walk.add("\\", "A~1", "a a");
    walk.sort();
    std::size_t written = 0;
    bool whole = false;
    EXPECT_EQ(merge(nullptr, written, whole), "WORK       \t\\A~1\ta a\nWORK       \t\\B~1\tb b\n");
    EXPECT_TRUE(whole);
    EXPECT_EQ(written, 2u);

    walk.clear();
    fake.read_error_at["C:\\Q.NAM"] = 5;
    merge("GAMES      \t\\X~1\tx y\n", written, whole);
    EXPECT_FALSE(whole);
}

TEST_F(NamesMerge, TheDisksIdentityLine) {
    struct Case {
        const char* name;
        std::string identity;
        const char* old;
        std::string text;
    } cases[] = {
        {"replaced, before the label's names", "uuid-b",
         "GAMES      \t\tuuid-g\n"
         "WORK       \t\tuuid-a\n"
         "WORK       \t\\OLD~1\told one\n",
         "GAMES      \t\tuuid-g\n"
         "WORK       \t\tuuid-b\n"
         "WORK       \t\\A~1\ta a\n"},
        {"added", "uuid-b", "WORKS      \t\tuuid-w\n",
         "WORK       \t\tuuid-b\n"
         "WORK       \t\\A~1\ta a\n"
         "WORKS      \t\tuuid-w\n"},
        {"kept by a disk without one", "", "WORK       \t\tuuid-a\nWORK       \t\\OLD~1\told one\n",
         "WORK       \t\tuuid-a\n"
         "WORK       \t\\A~1\ta a\n"},
        {"no old file", "uuid-b", nullptr,
         "WORK       \t\tuuid-b\n"
         "WORK       \t\\A~1\ta a\n"},
    };
    walk.add("\\", "A~1", "a a");
    walk.sort();
    for (const Case& c : cases) {
        identity = c.identity;
        std::size_t written = 0;
        bool whole = false;
        EXPECT_EQ(merge(c.old, written, whole), c.text) << c.name;
        EXPECT_TRUE(whole) << c.name;
        EXPECT_EQ(written, static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n'))) << c.name;
    }
}

}  // namespace

namespace {

// A walk's many lines come out in byte order whatever their shape: deep
// paths that share long beginnings, lengths around every eighth byte,
// codes of 128 and above, one text a beginning of another, the same line
// twice, and the lines down a deep chain of folders.
// Host names copied into the lines, or (kept) held by their keeper and
// pointed at, those that need escapes copied all the same.
TEST(NamesSort, ManyLinesInByteOrder) {
    for (const bool kept : {false, true}) {
        std::mt19937 random(11);
        const std::string parts[] = {"A", "AB", "ABCDEFG", "ABCDEFGH", "ABCDEFGHI", "B~1", "\xE9T\xC9", "Z_Z", "A!"};
        auto part = [&] { return parts[random() % std::size(parts)]; };
        // The host's listings: a new one for each directory in turn.
        struct Listing : ListedNames {
            std::deque<std::pair<std::string, std::string>> names;  // DOS, host
            std::string_view dos_name(std::uint32_t i) const override { return names[i].first; }
            // (Each host name told in two parts.)
            std::string_view host_start(std::uint32_t i) const override {
                return std::string_view(names[i].second).substr(0, names[i].second.size() / 2);
            }
            const char* host_rest(std::uint32_t i) const override {
                return names[i].second.c_str() + names[i].second.size() / 2;
            }
        };
        std::shared_ptr<Listing> listing;
        std::string listed_directory;
        NameLines walk;
        auto add = [&](const std::string& directory, const std::string& name, const std::string& host) {
            if (!listing || directory != listed_directory || random() % 5 == 0) {
                listing = std::make_shared<Listing>();
                listed_directory = directory;
            }
            listing->names.emplace_back(name, host);
            const auto listed = static_cast<std::uint32_t>(listing->names.size() - 1);
            walk.add(directory, name, host, kept ? listing : nullptr, listed);
        };
        std::vector<std::string> expected;
        for (int i = 0; i < 3000; ++i) {
            std::string directory;
            for (unsigned depth = random() % 6; depth > 0; --depth) directory += "\\" + part();
            if (directory.empty()) directory = "\\";
            const std::string name = part();
            const std::string host = i % 7 ? "h" + std::to_string(random() % 50) + std::string(random() % 12, 'x')
                                           : std::string(i % 3 ? "x" : "a\tb\\");
            add(directory, name, host);
            expected.push_back((directory == "\\" ? "" : directory) + "\\" + name + "\t" + escaped(host));
        }
        // Down a deep chain of folders, each line the beginning of the next.
        std::string chain;
        for (int depth = 0; depth < 300; ++depth) {
            chain += "\\D";
            add(chain, "F.TXT", "f");
            expected.push_back(chain + "\\F.TXT\tf");
        }
        walk.sort();
        listing.reset();  // (the lines hold them)
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(walk.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(walk[i], expected[i]) << i << (kept ? " kept" : "");
    }
}

}  // namespace
