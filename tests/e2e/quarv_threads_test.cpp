// A walk's result does not depend on how many threads read the disk: the
// same update run with one thread and with several gives the same console,
// catalogue and names file, byte for byte, on a disk read whole and on one
// with folders the user may not enter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/run_fixture.hpp"

namespace {

struct Outcome {
    RunResult run;
    std::string catalogue;
    std::string names;
};

class Threads : public QuarvRun {
protected:
    void SetUp() override {
        QuarvRun::SetUp();
        open_to_all();
        // Room for thousands of files, and the same figure on both runs
        // whatever the host has available meanwhile.
        memory = 53 * 20000;
    }

    // Folders in several levels, each with files of every kind of name
    // (DOS names, aliases, mixed case, hidden), and one folder large enough
    // that its entries are examined in parts.
    void bushy_disk() {
        label("BUSHY");
        const long long when = utc(1995, 6, 1, 12, 0, 0);
        std::vector<std::string> folders{""};
        for (int i = 1; i < 120; ++i) {
            const std::string& parent = folders[static_cast<std::size_t>((i - 1) / 3)];
            static const char* const kinds[] = {"Docs ", "src", ".cache", "Long Folder Name ", "BIN"};
            folders.push_back((parent.empty() ? "" : parent + "/") + kinds[i % 5] + std::to_string(i));
            make_dirs(drive_a + "/" + folders.back());
        }
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const std::string at = folders[i].empty() ? "" : folders[i] + "/";
            file(at + "readme.txt", i, when + static_cast<long long>(i) * 3600);
            file(at + "My Holiday Photo " + std::to_string(i) + ".jpeg", 7, when);
            file(at + "My Holiday Photo " + std::to_string(i + 1000) + ".jpeg", 8, when);
            file(at + "Report.DOC", 9, when);
            file(at + ".profile", 10, when);
        }
        make_dirs(drive_a + "/many");
        for (int i = 0; i < 5000; ++i) file("many/Entry number " + std::to_string(i) + ".text", 1, when);
    }

    // Updates the catalogue and names file as they stand in home with
    // `threads` readers, from a copy of their own.
    Outcome update(const char* threads, const std::string& from_home, bool unprivileged = false) {
        const std::string own = tmp / ("home" + std::string(threads));
        std::filesystem::remove_all(own);
        make_dirs(own);
        for (const char* name : {"quarv.cat", "quarv.nam"})
            if (file_exists(from_home + "/" + name)) write_file(own + "/" + name, read_file(from_home + "/" + name));
        if (unprivileged) {
            EXPECT_EQ(::chown(own.c_str(), 65534, 65534), 0);
            for (const char* name : {"quarv.cat", "quarv.nam"}) ::chown((own + "/" + name).c_str(), 65534, 65534);
        }
        RunOptions o = options();
        o.home = own;
        o.unprivileged = unprivileged;
        ReaderThreads forced(threads);
        Outcome out;
        out.run = run_quarv(o, " ");
        out.catalogue = read_file(own + "/quarv.cat");
        out.names = file_exists(own + "/quarv.nam") ? read_file(own + "/quarv.nam") : "";
        return out;
    }

    static void expect_same(const Outcome& one, const Outcome& several) {
        EXPECT_EQ(one.run.status, several.run.status);
        EXPECT_EQ(mask_free(one.run.out), mask_free(several.run.out));
        EXPECT_EQ(one.run.err, several.run.err);
        EXPECT_EQ(mask_free(one.catalogue), mask_free(several.catalogue));
        EXPECT_EQ(one.names, several.names);
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(Threads, OneThreadAndSeveralGiveTheSameUpdate) {
    bushy_disk();
    // A first update records every alias; then the disk changes: files
    // added beside recorded aliases, some removed, a folder gone.
    RunResult first = run(" ");
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_TRUE(file_exists(home + "/quarv.nam"));
    const long long when = utc(2001, 1, 1, 0, 0, 0);
    file("My Holiday Photo 0.jpe", 3, when);  // takes an alias a recorded name keeps
    file("src1/Docs 5/My Holiday Photo 999.jpeg", 3, when);
    remove_file(drive_a + "/readme.txt");
    std::filesystem::remove_all(drive_a + "/src1/src6");
    for (int i = 0; i < 5000; i += 7) remove_file(drive_a + "/many/Entry number " + std::to_string(i) + ".text");

    Outcome one = update("1", home);
    ASSERT_EQ(one.run.status, 0) << one.run.out;
    ASSERT_TRUE(has(one.run.out, "Add: ")) << one.run.out;
    ASSERT_TRUE(has(one.run.out, "Del: ")) << one.run.out;
    for (const char* threads : {"2", "8"}) {
        SCOPED_TRACE(std::string("threads: ") + threads);
        expect_same(one, update(threads, home));
    }
}

TEST_F(Threads, FoldersThatCannotBeEnteredAreSkippedTheSameWay) {
    bushy_disk();
    RunResult first = run(" ");
    ASSERT_EQ(first.status, 0) << first.out;
    // As an ordinary user: some folders are root's own, one may be read
    // but not searched, one neither, deep and shallow.
    const char* const refused[] = {"src1/BIN4", "src1/Docs 5/src16", "src1/BIN4/Long Folder Name 13/Docs 40"};
    for (const char* folder : refused) ::chmod((drive_a + "/" + folder).c_str(), 0700);
    ::chmod((drive_a + "/.cache2").c_str(), 0444);
    ::chmod((drive_a + "/many").c_str(), 0311);

    Outcome one = update("1", home, true);
    Outcome several = update("8", home, true);
    for (const char* folder : refused) ::chmod((drive_a + "/" + folder).c_str(), 0755);
    ::chmod((drive_a + "/.cache2").c_str(), 0755);
    ::chmod((drive_a + "/many").c_str(), 0755);

    EXPECT_EQ(one.run.status, 0) << one.run.out;
    EXPECT_TRUE(has(one.run.out, "\nSkipped directory \\SRC1\\BIN4 (cannot enter)\n")) << one.run.out;
    EXPECT_TRUE(has(one.run.out, "\nSkipped directory \\MANY (cannot enter)\n")) << one.run.out;
    expect_same(one, several);
}

}  // namespace
