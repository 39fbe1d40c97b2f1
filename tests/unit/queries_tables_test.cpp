// The queries' hash table and filter, the grouping of duplicates, and the
// groups of copies found by checksum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// A text file in memory, read in small pieces so that lines cross them.
class TextInMemory : public TextReader {
public:
    explicit TextInMemory(std::string text) : text_(std::move(text)) {}
    long read_at(std::uint64_t offset, char* buf, std::size_t size) override {
        if (offset >= text_.size()) return 0;
        const std::size_t n = std::min<std::size_t>(size, text_.size() - offset);
        std::memcpy(buf, text_.data() + offset, n);
        return static_cast<long>(n);
    }

protected:
    long fill(char* buf, std::size_t size) override {
        const std::size_t n = std::min<std::size_t>({size, text_.size() - at_, 5});
        std::memcpy(buf, text_.data() + at_, n);
        at_ += n;
        return static_cast<long>(n);
    }

private:
    std::string text_;
    std::size_t at_ = 0;
};

std::uint64_t every_checksum_alike(std::string_view) { return 42; }

// A file of a catalogue made for a test, and its checksum line.
struct ListedFile {
    const char* name;
    const char* label;
    unsigned size;
    char contents;                            // the checksum: 64 of it; 0 for none
    const char* stamp = "01/02/24 03:04:05";  // of its checksum line
};

// The catalogue of such files (a label AFTER after a Ctrl-Z, which ends
// it), where each file's line starts, and the checksum file.
struct Listing {
    std::string catalog, sums_text;
    std::vector<std::uint64_t> starts;
};

Listing list_files(const std::vector<ListedFile>& files) {
    Listing out;
    std::vector<std::string> sum_lines;
    for (const ListedFile& f : files) {
        if (f.label == std::string("AFTER")) out.catalog += "\x1a\r\n" + std::string(150, 'x') + "\r\n";
        out.starts.push_back(out.catalog.size());
        char line[128];
        std::snprintf(line, sizeof line, "%-12s 01/02/24 03:04:05%8u %-11s \\DIR\r\n", f.name, f.size, f.label);
        out.catalog += line;
        if (f.contents == 0) continue;
        std::snprintf(line, sizeof line, "%-11s\t\\DIR\\%s\t%s\t%u\t", f.label, f.name, f.stamp, f.size);
        sum_lines.push_back(line + std::string(64, f.contents));
    }
    std::sort(sum_lines.begin(), sum_lines.end());
    for (const std::string& l : sum_lines) out.sums_text += l + "\n";
    return out;
}

TEST(CopyGroups, ChecksumsInFullMakeTheGroupsInCatalogueOrder) {
    const std::vector<ListedFile> files = {
        {"A.JPG", "CARD", 5000, 'a'},                        // 0: with 3 and 6, on three disks
        {"B.JPG", "CARD", 7000, 'b'},                        // 1: its checksum held once
        {"C.JPG", "BACKUP", 7000, 'c'},                      // 2: with 5
        {"D.JPG", "BACKUP", 5000, 'a'},                      // 3
        {"E.TXT", "CARD", 0, '0'},                           // 4: empty, with an empty one
        {"F.JPG", "OTHER", 7000, 'c'},                       // 5
        {"G.JPG", "OTHER", 5000, 'a'},                       // 6
        {"H.TXT", "OTHER", 0, '0'},                          // 7
        {"I.JPG", "NONE", 5000, 0},                          // 8: a disk without checksums
        {"J.JPG", "STALE", 5000, 'a', "01/02/24 03:04:06"},  // 9: its checksum line is of another date
        {"K.JPG", "AFTER", 5000, 'a'},                       // 10: after a Ctrl-Z, which ends the catalogue
    };
    const Listing listing = list_files(files);
    const std::string &catalog = listing.catalog, &sums_text = listing.sums_text;
    const std::vector<std::uint64_t>& starts = listing.starts;
    const auto index_of = [&](std::uint64_t offset) {
        return static_cast<int>(std::find(starts.begin(), starts.end(), offset) - starts.begin());
    };
    struct Case {
        std::string label;
        std::vector<std::vector<int>> groups;
    };
    for (const Case& c : std::vector<Case>{{"", {{0, 3, 6}, {2, 5}}},
                                           {"BACKUP     ", {{0, 3, 6}, {2, 5}}},
                                           {"CARD       ", {{0, 3, 6}}},
                                           {"NONE       ", {}}}) {
        for (auto hash : {text_hash, every_checksum_alike}) {
            // Read whole, and in parts that begin anywhere in a line.
            for (std::uint64_t part_size : {std::uint64_t(1) << 20, std::uint64_t(7), std::uint64_t(100)}) {
                TextInMemory cat(catalog), sums(sums_text);
                std::vector<std::uint32_t> sizes;
                std::vector<std::uint64_t> offsets;
                Status sums_read, catalog_read;
                ASSERT_TRUE(copy_groups(&sums, cat, c.label, sizes, offsets, nullptr, sums_read, catalog_read, hash,
                                        part_size));
                std::vector<std::vector<int>> groups;
                std::size_t at = 0;
                for (std::uint32_t size : sizes) {
                    groups.emplace_back();
                    for (std::uint32_t i = 0; i < size; ++i) groups.back().push_back(index_of(offsets[at++]));
                }
                EXPECT_EQ(groups, c.groups)
                    << "label '" << c.label << "'" << (hash == text_hash ? "" : ", hashes alike") << ", parts of "
                    << part_size;
            }
        }
    }
    // No checksum file: no group.
    TextInMemory cat(catalog);
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint64_t> offsets;
    Status sums_read, catalog_read;
    EXPECT_TRUE(copy_groups(nullptr, cat, "", sizes, offsets, nullptr, sums_read, catalog_read));
    EXPECT_TRUE(sizes.empty());
}

TEST(OnlyOnLines, ChecksumsInFullDecideWhatIsOnlyOnTheDisk) {
    const std::vector<ListedFile> files = {
        {"A.JPG", "CARD", 5000, 'a'},    // 0: copied by name: its other has no checksum
        {"A.JPG", "BACKUP", 5000, 0},    //
        {"X.JPG", "BACKUP", 5000, '1'},  //    (a checksum line of the same stamp)
        {"B.JPG", "CARD", 5000, 'b'},    // 3: shown: the same name, another checksum
        {"B.JPG", "BACKUP", 5000, 'c'},  //
        {"C.JPG", "CARD", 5000, 0},      // 5: copied by name, the other with one
        {"C.JPG", "BACKUP", 5000, '2'},  //
        {"D.JPG", "CARD", 5000, 'd'},    // 7: shown: on no other disk
        {"E.JPG", "CARD", 7000, 'e'},    // 8: copied by checksum, under another name
        {"F.JPG", "OTHER", 7000, 'e'},   //
        {"G.TXT", "CARD", 0, '3'},       // 10: empty, copied by name
        {"G.TXT", "OTHER", 0, '4'},      //
        {"H.TXT", "CARD", 0, '5'},       // 12: shown: empty, on no other disk
        {"I.JPG", "CARD", 5000, '6'},    // 13: copied by name, the other's line stale
        {"I.JPG", "OTHER", 5000, '6', "01/02/24 03:04:06"},
        {"D.JPG", "AFTER", 5000, 0},  // after a Ctrl-Z, which ends the catalogue: no copy of 7
    };
    const Listing listing = list_files(files);
    const std::string &catalog = listing.catalog, &sums_text = listing.sums_text;
    const std::vector<std::uint64_t>& starts = listing.starts;
    for (auto hash : {text_hash, every_checksum_alike}) {
        for (std::uint64_t part_size : {std::uint64_t(1) << 20, std::uint64_t(7), std::uint64_t(100)}) {
            TextInMemory cat(catalog), sums(sums_text);
            LabelChecksums label_sums;
            ASSERT_TRUE(label_sums.read(&sums, "CARD       "));
            RealPaths paths;
            std::vector<std::uint64_t> shown;
            Status sums_read, catalog_read;
            ASSERT_TRUE(only_on_lines(&sums, cat, "CARD       ", label_sums, paths, shown, sums_read, catalog_read,
                                      hash, part_size));
            std::vector<int> lines;
            for (std::uint64_t offset : shown)
                lines.push_back(static_cast<int>(std::find(starts.begin(), starts.end(), offset) - starts.begin()));
            EXPECT_EQ(lines, (std::vector<int>{3, 7, 12}))
                << (hash == text_hash ? "" : "hashes alike, ") << "parts of " << part_size;
        }
    }
}

}  // namespace
