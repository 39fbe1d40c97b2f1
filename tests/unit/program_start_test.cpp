// Start-up: the command line, the catalogue names, the table size and the
// start screen.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/catalogue.hpp"
#include "disk/disk.hpp"
#include "fake/fake_dos.hpp"
#include "program/program.hpp"
#include "texts.hpp"

namespace {

// Checks everything the program settles before the first disk is read. The command line fills the
// options, the catalogue base among them becomes the file paths, the memory figure sets how many
// files a disk may have, and the start screen shows the results. The parser, the paths and the
// table size all live in globals, so tests call reset_run_state before they rely on them. The
// allocator is tested here as well, because the memory figure depends on what it counts.
struct ParseCase {
    std::vector<std::string> args;  // without the program name
    char drive;
    // A base given on the command line comes out in capitals without its leading "-" or "\"; the
    // default c:\quarv stays in lower case.
    std::string base;
    // Set by the letters u, f and x in an argument that is neither a drive nor a base. Letters may
    // be combined and others are ignored, so "foo" sets only force.
    bool upper, force, cross;
};

class CommandLine : public ::testing::Test {
protected:
    FakeDos fake;
    void SetUp() override { reset_run_state(); }
    // Takes the list by value, so putting the program name in front does not change the caller's
    // case, which is still needed for the failure text.
    void parse(std::vector<std::string> args) {
        args.insert(args.begin(), "quarv");
        parse_command_line(args);
    }
};

TEST_F(CommandLine, ArgumentForms) {
    // Where two arguments compete, the leftmost wins: "a:" "c:" gives A and "-one" "-two" gives
    // ONE. A letter followed by a colon is a drive even if it is also a switch, as "f:" shows, and
    // a leading "-" makes the rest a base, so "-fxu" sets no switch.
    const ParseCase cases[] = {
        {{}, 'A', "c:\\quarv", false, false, false},
        {{"b:"}, 'B', "c:\\quarv", false, false, false},
        {{"b:junk"}, 'B', "c:\\quarv", false, false, false},
        {{"f:"}, 'F', "c:\\quarv", false, false, false},
        {{"a:", "c:"}, 'A', "c:\\quarv", false, false, false},
        {{"-d:\\cat\\disks"}, 'A', "D:\\CAT\\DISKS", false, false, false},
        {{"\\cat\\disks"}, 'A', "CAT\\DISKS", false, false, false},
        {{"-"}, 'A', "", false, false, false},
        {{"\\"}, 'A', "", false, false, false},
        {{"-one", "-two"}, 'A', "ONE", false, false, false},
        {{"-fxu"}, 'A', "FXU", false, false, false},
        {{"fxu"}, 'A', "c:\\quarv", true, true, true},
        {{"XUF"}, 'A', "c:\\quarv", true, true, true},
        {{"u", "f", "x"}, 'A', "c:\\quarv", true, true, true},
        {{"foo"}, 'A', "c:\\quarv", false, true, false},
        {{"u"}, 'A', "c:\\quarv", true, false, false},
        {{"b:", "-c:\\all", "xu"}, 'B', "C:\\ALL", true, false, true},
        {{""}, 'A', "c:\\quarv", false, false, false},
    };
    for (const ParseCase& c : cases) {
        // Switches are only ever turned on by these cases, so without a reset those of "fxu" would
        // still be set when "foo" is checked.
        SetUp();
        parse(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(options.drive_letter, c.drive) << shown;
        EXPECT_EQ(options.catalog_base, c.base) << shown;
        EXPECT_EQ(upper_case_output, c.upper) << shown;
        EXPECT_EQ(options.force_new_label, c.force) << shown;
        EXPECT_EQ(options.cross_reference, c.cross) << shown;
    }
    // None of the forms in the table prints anything, the empty argument included.
    EXPECT_EQ(fake.output, "");
}

// Arguments are worked through from right to left, so a bad drive on the right ends the program
// before the "u" on its left is reached.
TEST_F(CommandLine, BadDriveEndsAtOnceWithoutLookingFurtherLeft) {
    for (std::string bad : {"g:", "1:", "x:", "u:", "z:foo"}) {
        SetUp();
        fake.output.clear();
        EXPECT_THROW(parse({"u", bad}), ProgramEnd) << bad;
        EXPECT_EQ(fake.output, "Invalid catalog drive specified, not A - F, aborting...") << bad;
        EXPECT_FALSE(upper_case_output) << bad;  // the u to its left was never seen
    }
}

TEST(CatalogNames, ExtensionsAppendedInLowerCase) {
    // Capitals in the base are kept and the extension is added in lower case, which gives the
    // mixed names expected here.
    build_catalog_paths("D:\\DISKS\\ALL");
    EXPECT_EQ(catalog_paths.catalog_path, "D:\\DISKS\\ALL.cat");
    EXPECT_EQ(catalog_paths.scratch_path, "D:\\DISKS\\ALL.scr");
    EXPECT_EQ(catalog_paths.backup_path, "D:\\DISKS\\ALL.bak");
    // A long base is used whole.
    std::string long_base = "C:\\" + std::string(200, 'D');
    build_catalog_paths(long_base);
    EXPECT_EQ(catalog_paths.catalog_path, long_base + ".cat");
}

TEST(RecordTable, SizedFromTheMemoryFigure) {
    // Each file takes 53 bytes of the figure, rounded down: 105 gives 1, 106 gives 2, and 40000
    // gives 754 with 38 left over. The pair around 3473408, which is 53 * 65536, shows that the
    // count passes 65535 without wrapping.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {40000, 754}, {3473407, 65535}, {105, 1}, {106, 2}, {0, 0}, {3473460, 65536}, {4294967295u, 81037118}};
    for (auto [memory, expected] : cases) {
        FakeDos fake;
        reset_run_state();
        fake.memory = memory;
        // The figure returned is the one from before the table was counted.
        EXPECT_EQ(size_record_table(), memory);
        EXPECT_EQ(max_files, expected) << memory;
        // Later figures count 8 bytes a slot.
        std::uint64_t held = 8ull * expected;
        // With 40000 bytes the table counts 8 * 754 = 6032, which leaves 33968. The zero branch
        // serves the case with no memory.
        EXPECT_EQ(memory_figure(), memory > held ? memory - held : 0) << memory;
        heap_free(record_table);
        reset_run_state();
    }
}

TEST(RecordTable, GrowsAsRecordsComeWhileTheFigureCountsItWhole) {
    FakeDos fake;
    reset_run_state();
    fake.memory = 53 * 5000;
    size_record_table();
    const std::uint32_t figure = memory_figure();
    // The full 5000 slots are charged at once, 40000 of 265000 bytes, although fewer are allocated
    // at first. The figure therefore does not move when the table grows.
    EXPECT_EQ(figure, 53u * 5000 - 8u * 5000);
    EXPECT_LT(record_slots, 5000u);
    for (std::uint32_t slot = 1; slot < max_files; ++slot) {
        ASSERT_TRUE(record_table_room(slot)) << slot;
        // The slot number is stored as if it were a pointer; it is only compared later, never
        // followed.
        record_table[slot] = reinterpret_cast<FileRecord*>(static_cast<std::uintptr_t>(slot));
    }
    // Slots run up to max_files - 1, so this request is refused and the table stays at its full
    // size.
    EXPECT_FALSE(record_table_room(max_files));
    EXPECT_EQ(record_slots, max_files);
    EXPECT_EQ(memory_figure(), figure);
    // The slots filled before the table grew are still there.
    for (std::uint32_t slot : {1u, 1023u, 1024u, 2047u, 4999u})
        EXPECT_EQ(record_table[slot], reinterpret_cast<FileRecord*>(static_cast<std::uintptr_t>(slot)));
    heap_free(record_table);
    reset_run_state();
}

TEST(RecordTable, PackedBlocksCountedApartAndFreedInAnyOrder) {
    FakeDos fake;
    reset_run_state();
    fake.memory = 4000000000u;
    const std::uint32_t figure = memory_figure();
    // Blocks of many sizes (some too large to pack) among blocks of their
    // own, each filled with a byte of its own: none may overlap another.
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    std::uint64_t counted = 0;
    // A constant seed gives the same sizes and the same shuffle on each run, so a failure can be
    // repeated.
    std::mt19937 random(11);
    for (std::size_t i = 0; i < 60000; ++i) {
        const std::size_t size = i % 997 == 0 ? 5000 + i % 3 : 1 + random() % 200;
        // heap_alloc_packed takes the bytes to charge first and the bytes really needed second.
        // Here they differ by 60, so mixing them up shows in the figure.
        void* block = i % 5 == 0 ? heap_alloc(size) : heap_alloc_packed(size + 60, size);
        ASSERT_NE(block, nullptr);
        counted += i % 5 == 0 ? size : size + 60;
        // The fill value repeats only after 251 blocks, so blocks allocated one after the other
        // always hold different bytes.
        std::memset(block, static_cast<int>(i % 251), size);
        blocks.push_back({static_cast<unsigned char*>(block), size});
    }
    EXPECT_EQ(memory_figure(), figure - counted);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t j = 0; j < blocks[i].second; ++j)
            ASSERT_EQ(blocks[i].first[j], i % 251) << "block " << i << " byte " << j;
    std::shuffle(blocks.begin(), blocks.end(), random);
    // The shuffle makes this a random half, which leaves gaps between blocks still in use.
    for (std::size_t i = 0; i < blocks.size() / 2; ++i) heap_free(blocks[i].first);
    // Room freed is used again.
    for (std::size_t i = 0; i < blocks.size() / 2; ++i) {
        blocks[i].first = static_cast<unsigned char*>(heap_alloc_packed(70, 10));
        std::memset(blocks[i].first, 0, 10);
        blocks[i].second = 0;
    }
    for (auto& [block, size] : blocks) heap_free(block);
    // heap_free gets only the pointer, so the figure returns to its start only if each block gives
    // back the amount it was charged, 70 for the small ones that need 10.
    EXPECT_EQ(memory_figure(), figure);
    reset_run_state();
}

TEST(StartScreen, ByteForByte) {
    FakeDos fake;
    reset_run_state();
    // Set by hand to the count that 40000 bytes would give, so the screen can be tested without a
    // table.
    max_files = 754;
    build_catalog_paths(options.catalog_base);
    show_start_screen(40000);
    const std::string head = expected::banner +
                             "Available memory 40000, maximum files per disk 754\n"
                             "Disk in Drive A will be cataloged, catalog file  is c:\\quarv.cat\n\n";
    EXPECT_EQ(fake.output, head + expected::key_help);
    fake.output.clear();
    options.force_new_label = true;
    // Forcing labels changes only the key help; the banner and the two lines below it stay the
    // same.
    show_start_screen(40000);
    EXPECT_EQ(fake.output, head + expected::forced_key_help);
}

}  // namespace
