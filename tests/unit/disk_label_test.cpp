// The label dialogue over scripted keys, and the free-space figure.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "disk/disk.hpp"
#include "fake/fake_dos.hpp"
#include "program/program.hpp"

namespace {

// Console texts the cases are put together from. The label is shown with its padding to 11
// characters, and the abort text starts with the ANSI sequence that clears the screen.
const std::string current_work = "\n\nCurrent label name is WORK       ";
const std::string no_label = "\n\nNo current label on disk";
const std::string prompt = "\n\nEnter label, <Esc> to abort, or <cr> for no change - > ";
const std::string aborted =
    "\x1b[2J"
    "Aborted that operation, no changes\n\n";

// One scripted dialogue. `refusals` is how many label writes the fake turns down before it accepts
// one. `result` and `label_after` are kept apart because they can differ: after Esc volume_label
// is empty while the disk still has its label.
struct LabelCase {
    const char* name;
    std::optional<std::string> disk_label;
    char mode;
    std::vector<int> keys;
    int refusals;
    std::string output;
    std::string result;                      // volume_label afterwards
    std::vector<std::string> writes;         // "op label"
    std::optional<std::string> label_after;  // the disk's label afterwards
    std::size_t unread = 0;                  // scripted keys the dialogue must leave alone
};

// A case shows its mode and its keys (printable ones as characters); its
// name is already the test's.
void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << "mode '" << c.mode << "', keys";
    // Space and DEL fall outside the range shown as characters, so they appear as the numbers 32
    // and 127 instead of as invisible text.
    for (int k : c.keys) {
        if (k > ' ' && k < 127)
            *os << " '" << static_cast<char>(k) << "'";
        else
            *os << ' ' << k;
    }
}

const int enter = 13, esc = 27, bs = 8;

std::vector<int> text_keys(const std::string& text) { return {text.begin(), text.end()}; }

// Joins two key scripts, so typed text can be followed by control keys. `a` is taken by value and
// extended, which leaves the caller's script as it was.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The disk gets the label as typed, volume_label gets it in upper case. An entry erased to nothing
// falls back to the label shown, or to blanks if there was none. The eleventh character ends the
// entry without Enter, so in "abcdefghijkZ" the Z stays unread. After a refused rename the
// dialogue goes on as if there were no label, and Enter alone then creates the label typed before.
// In the "abc" case, 72 is the code of H, but after a 0 no H is echoed, and three letters give
// just three erasures.
const LabelCase label_cases[] = {
    {"FoundLabelSpace", "WORK       ", ' ', {}, 0, "", "WORK       ", {}, "WORK       "},
    {"FoundShortLabelPadded", "WORK", ' ', {}, 0, "", "WORK       ", {}, "WORK"},
    {"ForcedEnterRenamesSame",
     "WORK       ",
     'F',
     {enter},
     0,
     current_work + prompt,
     "WORK       ",
     {"rename WORK       "},
     "WORK       "},
    {"ForcedTypedLowerCase",
     "WORK       ",
     'F',
     text_keys("ab") + std::vector<int>{enter},
     0,
     current_work + prompt + "ab",
     "AB         ",
     {"rename ab         "},
     "ab         "},
    {"ErasedCharacterRestoresShownLabel",
     "WORK       ",
     'F',
     {'X', bs, enter},
     0,
     current_work + prompt + "X\b \b",
     "WORK       ",
     {"rename WORK       "},
     "WORK       "},
    {"EleventhCharacterEndsEntry",
     "WORK       ",
     'F',
     text_keys("abcdefghijkZ"),
     0,
     current_work + prompt + "abcdefghijk",
     "ABCDEFGHIJK",
     {"rename abcdefghijk"},
     "abcdefghijk",
     1},
    {"DelIsStored",
     "WORK       ",
     'F',
     {127, enter},
     0,
     current_work + prompt + "\x7f",
     "\x7f          ",
     {"rename \x7f          "},
     "\x7f          "},
    {"TabCursorAndHighCodesErase",
     "WORK       ",
     'F',
     text_keys("abc") + std::vector<int>{9, 0, 72, 200, bs, 'z', enter},
     0,
     current_work + prompt + "abc\b \b\b \b\b \bz",
     "Z          ",
     {"rename z          "},
     "z          "},
    {"EscAborts", "WORK       ", 'F', {'a', esc}, 0, current_work + prompt + "a" + aborted, "", {}, "WORK       "},
    {"RefusedRenameThenCreate",
     "WORK       ",
     'F',
     text_keys("ab") + std::vector<int>{enter, enter},
     1,
     current_work + prompt + "ab" + no_label + prompt,
     "AB         ",
     {"rename ab         ", "create ab         "},
     "ab         "},
    {"RefusedTwiceKeepsCreating",
     "WORK       ",
     'F',
     {enter, 'n', enter, enter},
     2,
     current_work + prompt + no_label + prompt + "n" + no_label + prompt,
     "N          ",
     {"rename WORK       ", "create n          ", "create n          "},
     "n          "},
    {"NoLabelTyped",
     std::nullopt,
     ' ',
     text_keys("new") + std::vector<int>{enter},
     0,
     no_label + prompt + "new",
     "NEW        ",
     {"create new        "},
     "new        "},
    {"NoLabelEnterGivesBlanks",
     std::nullopt,
     ' ',
     {'X', bs, enter},
     0,
     no_label + prompt + "X\b \b",
     "           ",
     {"create            "},
     "           "},
    {"NoLabelRefusedThenEsc",
     std::nullopt,
     ' ',
     {enter, esc},
     1,
     no_label + prompt + no_label + prompt + aborted,
     "",
     {"create            "},
     std::nullopt},
};

class LabelDialogue : public ::testing::TestWithParam<LabelCase> {};

// Keys are queued before the call, since the dialogue takes them from the fake as it goes.
TEST_P(LabelDialogue, ConsoleLabelAndWrites) {
    const LabelCase& c = GetParam();
    FakeDos fake;
    reset_run_state();
    fake.label = c.disk_label;
    fake.refuse_label_writes = c.refusals;
    for (int k : c.keys) fake.key(k);
    std::size_t queued = c.keys.size();

    read_volume_label(c.mode);

    EXPECT_EQ(fake.output, c.output);
    EXPECT_EQ(std::string(volume_label), c.result);
    // Refused writes are listed as well: two refusals and one success give three entries.
    std::vector<std::string> writes;
    for (const auto& w : fake.label_writes) writes.push_back(w.op + " " + w.label);
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(fake.label, c.label_after);
    // Leftover and consumed keys are both counted, so a dialogue that reads one key too many or
    // stops early fails here.
    EXPECT_EQ(fake.key_queue.size(), c.unread);
    EXPECT_EQ(static_cast<std::size_t>(fake.keys_read), queued - c.unread);
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LabelDialogue, ::testing::ValuesIn(label_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The three factors of the free space and their product, as in 2 * 713 * 512 = 730112.
struct SpaceCase {
    DiskSpace space;
    std::uint64_t expected;
};

// 3000000 clusters don't fit in 16 bits, nor their 12288000000 bytes in 32. In the last case plain
// 64-bit arithmetic would wrap to UINT64_MAX - 1, so the expected value tells a capped product
// from a wrapped one.
TEST(DiskFreeBytes, ProductOfTheThreeFieldsKeptWhole) {
    const SpaceCase cases[] = {
        {{2, 713, 512}, 730112},
        {{1, 3000000, 4096}, 12288000000ULL},  // beyond 32 bits, clusters beyond 16
        {{8, 0, 512}, 0},
        {{UINT64_MAX, 2, 1}, UINT64_MAX},  // saturates, never wraps
    };
    for (const auto& c : cases) {
        FakeDos fake;
        fake.space = c.space;
        EXPECT_EQ(disk_free_bytes(), c.expected) << c.space.available_clusters;
    }
}

}  // namespace
