// The count a long walk shows on a terminal: when it appears, how often it
// changes, and that taking it away leaves the line as it was.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/posix.hpp"

using namespace posix;

namespace {

// One line of a terminal: printable bytes overwrite at the cursor,
// backspace moves left, ESC [ K clears to the line's end.
struct Line {
    std::string cells;
    std::size_t cursor = 0;

    void feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            char c = bytes[i];
            if (c == '\b') {
                if (cursor > 0) --cursor;
            } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
                cells.resize(std::min(cells.size(), cursor));
                i += 2;
            } else {
                ASSERT_GE(static_cast<unsigned char>(c), 32) << "unexpected code " << int(c);
                if (cursor >= cells.size()) cells.resize(cursor + 1, ' ');
                cells[cursor++] = c;
            }
        }
    }
};

TEST(ProgressCount, NothingForAWalkOfLessThanHalfASecond) {
    ProgressCount progress;
    EXPECT_EQ(progress.before_text(1000), "");
    for (long long t : {1000, 1200, 1499}) EXPECT_EQ(progress.update(7, t), "") << t;
    EXPECT_EQ(progress.before_text(1499), "");
}

TEST(ProgressCount, ShownRewrittenAndTakenAwayWithoutATrace) {
    ProgressCount progress;
    Line line;
    line.feed(progress.before_text(1000) + "Scanning files...");
    const std::string plain = line.cells;

    std::string shown = progress.update(12, 1500);
    EXPECT_EQ(shown, " 12 files");
    line.feed(shown);
    EXPECT_EQ(line.cells, plain + " 12 files");
    EXPECT_EQ(progress.update(13, 1650), "");  // not yet: five times a second
    line.feed(progress.update(4096, 1700));
    EXPECT_EQ(line.cells, plain + " 4096 files");
    line.feed(progress.update(100000, 1900));
    EXPECT_EQ(line.cells, plain + " 100000 files");

    // The next text finds the line as the walk began it.
    line.feed(progress.before_text(2000));
    EXPECT_EQ(line.cells, plain);
    EXPECT_EQ(line.cursor, plain.size());
    // A new half second counts from that text.
    EXPECT_EQ(progress.update(100001, 2400), "");
    EXPECT_EQ(progress.update(100002, 2500), " 100002 files");
}

TEST(ContentsProgress, BytesPartAndTimeLeft) {
    EXPECT_EQ(contents_progress_text(0, 4000, 0), " 0 of 4000 bytes, 0%");
    EXPECT_EQ(contents_progress_text(1000, 4000, 3000), " 1000 of 4000 bytes, 25%, 0:09 left");
    EXPECT_EQ(contents_progress_text(1, 100, 90000), " 1 of 100 bytes, 1%, 148:30 left");
    // A file that grew while it was read counts no further than the whole.
    EXPECT_EQ(contents_progress_text(5000, 4000, 3000), " 4000 of 4000 bytes, 100%, 0:00 left");
    EXPECT_EQ(contents_progress_text(0, 0, 10), " 0 of 0 bytes, 100%");
}

}  // namespace
