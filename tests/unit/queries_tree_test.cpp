// A disk's folders: the files and bytes in and below each, in tree order.
#include <gtest/gtest.h>

#include "queries/queries.hpp"

namespace {

std::string shown(FolderTree& tree) {
    std::string text;
    tree.show([&text](std::string_view line) { text.append(line); });
    return text;
}

TEST(FolderTree, FoldersInTreeOrderWithWhatIsBelowThem) {
    FolderTree tree;
    tree.add_file("\\docs-old", 10);
    tree.add_file("\\DOCS\\1988", 1000);
    tree.add_file("\\docs\\1988", 24);  // the catalogue's case is no other folder
    tree.add_file("\\", 5);
    tree.add_file("\\DOCS\\A\\B\\C", 7);  // folders above one are shown too
    tree.add_file("\\PHOTOS~1", 3);
    // Names as the names file records them: one to sort before the others,
    // and escapes of what a terminal must not receive.
    tree.name("\\PHOTOS~1", "My Photos");
    tree.name("\\DOCS\\A\\B", "Tab\there\\");
    tree.name("\\NOWHERE", "Nowhere");  // no folder of the disk
    EXPECT_EQ(shown(tree),
              "/  6 files  1049 bytes\n"
              "/My Photos/  1 files  3 bytes\n"
              "/docs/  3 files  1031 bytes\n"
              "/docs/1988/  2 files  1024 bytes\n"
              "/docs/a/  1 files  7 bytes\n"
              "/docs/a/Tab\\there\\\\/  1 files  7 bytes\n"
              "/docs/a/Tab\\there\\\\/c/  1 files  7 bytes\n"
              "/docs-old/  1 files  10 bytes\n");
}

TEST(FolderTree, TheRootAloneForADiskWithoutFiles) {
    FolderTree tree;
    EXPECT_EQ(shown(tree), "/  0 files  0 bytes\n");
}

TEST(FolderTree, RealNamesOrderedByTheirBytes) {
    FolderTree tree;
    for (const char* path : {"\\B", "\\A", "\\C", "\\D"}) tree.add_file(path, 1);
    tree.name("\\A", "\xc3\x84pfel");  // after every ASCII name
    tree.name("\\B", "Zebra");
    tree.name("\\C", "apple");
    EXPECT_EQ(shown(tree),
              "/  4 files  4 bytes\n/Zebra/  1 files  1 bytes\n/apple/  1 files  1 bytes\n/d/  1 files  1 bytes\n"
              "/\xc3\x84pfel/  1 files  1 bytes\n");
}

}  // namespace
