// The names file's lines: host names escaped and read back, and the merge
// that puts a disk's lines of this walk among the lines kept.
#include <gtest/gtest.h>

#include "catalogue/catalogue.hpp"
#include "fake/fake_dos.hpp"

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
        {"\xc3\x9c" "ber \xff", "\xc3\x9c" "ber \xff"},  // bytes from 128 up stand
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

}  // namespace
