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

}  // namespace
