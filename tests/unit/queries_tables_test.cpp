// The queries' hash table and filter, and the grouping of duplicates.
#include <gtest/gtest.h>

#include <string>

#include "queries/queries.hpp"

namespace {

TEST(HashTable, KeepsTheFirstTextOfAKeyThroughGrowthAndClearing) {
    HashTable table;
    for (int round = 0; round < 3; ++round) {
        // Few keys after many: a clear that costs what was held must still
        // leave nothing behind.
        const int count = round == 1 ? 10 : 50000;
        for (int i = 0; i < count; ++i) table.add("key " + std::to_string(i), "value " + std::to_string(i));
        table.add("key 7", "another");
        table.add("", "empty key");
        EXPECT_EQ(table.size(), static_cast<std::size_t>(count) + 1);
        std::string_view value;
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(table.find("key " + std::to_string(i), value)) << i;
            EXPECT_EQ(value, "value " + std::to_string(i));
        }
        EXPECT_TRUE(table.find("", value));
        EXPECT_EQ(value, "empty key");
        EXPECT_FALSE(table.holds("key " + std::to_string(count)));
        EXPECT_FALSE(table.holds("key"));
        table.clear();
        EXPECT_EQ(table.size(), 0u);
        EXPECT_FALSE(table.holds("key 0"));
        EXPECT_FALSE(table.holds(""));
    }
}

TEST(HashFilter, HoldsWhatWasAddedAndFewOthers) {
    HashFilter filter;
    for (int i = 0; i < 100000; ++i) filter.add("in " + std::to_string(i));
    int others = 0;
    for (int i = 0; i < 100000; ++i) {
        ASSERT_TRUE(filter.may_hold("in " + std::to_string(i)));
        others += filter.may_hold("out " + std::to_string(i));
    }
    EXPECT_LT(others, 5000);
}

std::uint64_t one_hash(std::string_view) { return 42; }

// Lines whose hashes are the same are duplicates only when their texts are
// too: with every hash alike, the groups are still those of equal texts.
TEST(DuplicateGroups, PartedByTheirTextsWhateverTheirHashes) {
    const std::vector<DuplicateCandidate> candidates = {
        {100, "01/02/03 04:05:06       7", "a.txt"},  //
        {200, "01/02/03 04:05:06       7", "b.txt"},  // same stamp, other name
        {300, "01/02/03 04:05:06       8", "a.txt"},  // same name, other size
        {400, "01/02/03 04:05:06       7", "a.txt"},  //
        {500, "09/09/99 04:05:06       7", "b.txt"},  //
        {600, "01/02/03 04:05:06       7", "b.txt"},  //
        {700, "01/02/03 04:05:06       7", "a.txt"},  //
    };
    const std::vector<std::vector<std::size_t>> expected = {{0, 3, 6}, {1, 5}};
    EXPECT_EQ(duplicate_groups(candidates, one_hash), expected);
    EXPECT_EQ(duplicate_groups(candidates), expected);
    EXPECT_TRUE(duplicate_groups({candidates[0], candidates[1], candidates[2]}, one_hash).empty());
}

}  // namespace
