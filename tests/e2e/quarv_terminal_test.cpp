// One whole session through a real terminal: prompts show before keys are
// read, Backspace and a cursor key erase as on DOS, and the terminal's
// modes are the same afterwards.
#include <gtest/gtest.h>

#include <termios.h>

#include "e2e/harness.hpp"

namespace {

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST(QuarvTerminal, WholeSessionThroughAPty) {
    TempDir tmp;
    std::string home = tmp / "home", drive_a = tmp / "a";
    make_dirs(home);
    write_file(drive_a + "/.quarv-label", "WORK\n");
    write_file(drive_a + "/notes.txt", "hello");
    set_mtime(drive_a + "/notes.txt", utc(2001, 2, 3, 4, 5, 6));

    RunOptions o;
    o.home = home;
    o.args = {"--memory=40000", "--drive", "A=" + drive_a};
    Session s(o, true);
    termios before{};
    ASSERT_EQ(tcgetattr(s.terminal_fd(), &before), 0);

    ASSERT_TRUE(s.wait_for("(F)orce, <Space>, or <Esc> ->"));
    s.send("F");
    ASSERT_TRUE(s.wait_for("or <cr> for no change - > "));
    s.send("ab");
    ASSERT_TRUE(s.wait_for("ab"));
    s.send("\x7f");  // Backspace as most terminals send it
    ASSERT_TRUE(s.wait_for("\b \b"));
    s.send("\x1b[A");  // Up: an extended key, which erases like a backspace
    ASSERT_TRUE(s.wait_for("\b \b"));
    s.send("cd\r");
    ASSERT_TRUE(s.wait_for("Done with CD         "));
    ASSERT_TRUE(s.wait_for("(F)orce, <Space>, or <Esc> ->"));
    s.send("\x1b");  // a lone Esc
    RunResult r = s.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\r\n\r\nDone\r\n"), std::string::npos) << r.out;
    // The terminal also gets the cursor sent home after a clear screen.
    EXPECT_NE(r.out.find("\x1b[2J\x1b[HLogging in drive A, "), std::string::npos);
    EXPECT_EQ(read_file(drive_a + "/.quarv-label"), "cd         \n");
    EXPECT_NE(read_file(home + "/quarv.cat").find("notes.txt    02/03/01 04:05:06       5 cd          \\\r\n"),
              std::string::npos);

    termios after{};
    ASSERT_EQ(tcgetattr(s.terminal_fd(), &after), 0);
    EXPECT_TRUE(same_modes(before, after));
}

// A message on standard error after a label was typed starts a line of
// its own on the terminal, not at the end of the typed label.
TEST(QuarvTerminal, AnErrorLineAfterATypedLabelStartsItsOwnLine) {
    TempDir tmp;
    std::string home = tmp / "home", drive_a = tmp / "a";
    make_dirs(home);
    make_dirs(drive_a + "/.quarv-label");  // no label file can be written there
    write_file(drive_a + "/notes.txt", "hello");

    RunOptions o;
    o.home = home;
    o.args = {"--memory=40000", "--drive", "A=" + drive_a};
    Session s(o, true);
    ASSERT_TRUE(s.wait_for("(F)orce, <Space>, or <Esc> ->"));
    s.send(" ");
    ASSERT_TRUE(s.wait_for("or <cr> for no change - > "));
    s.send("x\r");
    ASSERT_TRUE(s.wait_for("holds for this update only"));
    ASSERT_TRUE(s.wait_for("(F)orce, <Space>, or <Esc> ->"));
    s.send("\x1b");
    RunResult r = s.finish();
    EXPECT_NE(r.out.find("- > x\r\nquarv: the label of drive A: cannot be kept"), std::string::npos) << r.out;
}

}  // namespace
