// Text files and the file operations behind the catalogue's replacement.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <random>

#include "deep_tree.hpp"
#include "posix/fs_support.hpp"

using namespace fs_test;

namespace {

std::vector<std::string> lines_of(Dos& d, const std::string& path) {
    std::unique_ptr<TextReader> reader;
    EXPECT_TRUE(d.open_read(path, reader)) << path;
    std::vector<std::string> lines;
    if (!reader) return lines;
    std::string line;
    while (reader->read_line(line)) lines.push_back(line);
    return lines;
}

class FsFiles : public testing::Test {
protected:
    void SetUp() override {
        d = dos_on({{'C', tree.path()}});
        d->select_drive(2);
    }
    TempDir tree;
    std::unique_ptr<Dos> d;
};

TEST_F(FsFiles, OpenReadTellsMissingFromUnreadable) {
    make_dir(tree / "adir");
    write_file(tree / "secret.cat", "private\n");
    ::chmod((tree / "secret.cat").c_str(), 0600);
    ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0644), 0);
    make_dir(tree / "shut", 0700);
    write_file(tree / "shut/in.cat", "x\n");
    std::unique_ptr<TextReader> reader;
    EXPECT_TRUE((d->open_read("none.cat", reader)).missing());
    EXPECT_TRUE((d->open_read("nodir\\none.cat", reader)).missing());
    EXPECT_TRUE((d->open_read("secret.cat\\x", reader)).missing());
    EXPECT_TRUE((d->open_read("Q:\\none.cat", reader)).missing());
    EXPECT_TRUE((d->open_read("adir", reader)).other());
    EXPECT_TRUE((d->open_read("pipe", reader)).other());  // and no wait for a writer
    EXPECT_EQ(reader, nullptr);
    EXPECT_TRUE(d->open_read("secret.cat", reader));
    int status = as_unprivileged([&] {
        std::unique_ptr<TextReader> r;
        if (!(d->open_read("secret.cat", r)).other()) return 1;
        // Behind a directory that cannot be searched, nothing can be said.
        if (!(d->open_read("shut\\in.cat", r)).other()) return 2;
        if (!(d->open_read("none.cat", r)).missing()) return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(FsFiles, TextRoundTrips) {
    auto w = created(*d, "out.cat");
    ASSERT_NE(w, nullptr);
    w->write("one\ntwo\n");
    w->write("three");
    w->write("\n");
    ASSERT_TRUE(w->close());
    EXPECT_EQ(read_file(tree / "out.cat"), "one\r\ntwo\r\nthree\r\n");
    // The host's own text files keep LF ends, line by line too.
    auto own = created(*d, "own.txt");
    ASSERT_NE(own, nullptr);
    own->keep_lf_line_ends();
    own->write_line("Names\tline");
    own->write("two\n");
    own->write_line("Three", LetterCase::upper);
    ASSERT_TRUE(own->close());
    EXPECT_EQ(read_file(tree / "own.txt"), "Names\tline\ntwo\nTHREE\n");
    EXPECT_EQ(lines_of(*d, "OUT.CAT"), (std::vector<std::string>{"one", "two", "three"}));

    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"bare\nline\nends\n", {"bare", "line", "ends"}},
        {"no end", {"no end"}},
        {"a\r\nb\x1a"
         "c\r\nd\r\n",
         {"a", "b"}},
        {"\x1a"
         "after\r\n",
         {}},
        {"cr\r\r\n\r\nx", {"cr", "", "x"}},
    };
    for (const auto& [bytes, lines] : cases) {
        write_file(tree / "in.txt", bytes);
        EXPECT_EQ(lines_of(*d, "in.txt"), lines) << bytes;
    }

    std::string longest(100000, 'x');
    longest[0] = 'A';
    longest[99999] = 'Z';
    write_file(tree / "long.txt", "start\n" + longest + "\r\nend\n");
    EXPECT_EQ(lines_of(*d, "long.txt"), (std::vector<std::string>{"start", longest, "end"}));
}

// Text of every kind in lines of every length, so that the reader's blocks
// end at every kind of place: CR LF and bare LF ends, now and then a lone
// CR, tabs and codes of 128 and above, empty lines, lines longer than a
// block and one longer than a written block.
std::string mixed_text(unsigned seed, std::size_t size) {
    const std::string pieces[] = {"abc", "XyZ", "\t", "\xe9\xff", " ", "0123456789", "Qq", "!"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        std::size_t length = random() % 50 == 0 ? random() % 200000 : random() % 120;
        if (text.size() > size / 2 && text.size() < size / 2 + 200) length = 1500000;
        std::string line;
        while (line.size() < length) line += random() % 500 == 0 ? std::string("\r") : pieces[random() % 8];
        text += line + (random() % 4 == 0 ? "\n" : "\r\n");
    }
    return text;
}

std::string folded(std::string text, bool to_upper) {
    if (to_upper)
        ascii_upper_case(text.data(), text.data() + text.size());
    else
        ascii_lower_case(text.data(), text.data() + text.size());
    return text;
}

TEST_F(FsFiles, LinesInPlaceAndCopiedRunsKeepTheLineRules) {
    // read_line(string) is the rule; views and copied runs must agree with
    // it line for line, whatever the lines and wherever the blocks end.
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::string bytes = mixed_text(seed, 3 << 20);
        if (seed == 3) bytes.insert(bytes.size() - 5000, "\x1a");  // the data ends there
        write_file(tree / "in.txt", bytes);
        const std::vector<std::string> expected = lines_of(*d, "in.txt");
        ASSERT_GT(expected.size(), 1000u);

        std::unique_ptr<TextReader> reader;
        ASSERT_TRUE(d->open_read("in.txt", reader));
        std::vector<std::string> views;
        std::string_view line;
        while (reader->read_line(line)) views.emplace_back(line);
        EXPECT_EQ(views, expected);

        // Lines that begin with X are refused by the copy and written by
        // the caller in upper case; all others are copied in lower case.
        auto copy_only = [](std::string_view l) { return l.empty() || l[0] != 'X'; };
        std::string copied;
        for (const auto& l : expected) copied += folded(l, !copy_only(l)) + "\r\n";
        ASSERT_TRUE(d->open_read("in.txt", reader));
        ::unlink((tree / "out.txt").c_str());
        auto out = created(*d, "out.txt");
        ASSERT_NE(out, nullptr);
        for (bool more = reader->read_line(line); more;) {
            if (copy_only(line)) {
                out->write_line(line, LetterCase::lower);
                more = reader->copy_lines(line, copy_only, *out, LetterCase::lower);
            } else {
                out->write_line(line, LetterCase::upper);
                more = reader->read_line(line);
            }
        }
        ASSERT_TRUE(out->close());
        EXPECT_TRUE(read_file(tree / "out.txt") == copied);
    }
}

TEST_F(FsFiles, SortedLinesPassedOverInRunsKeepTheLineRules) {
    // A sorted LF text (the names file's kind) with now and then a CR LF
    // end, a lone CR, an empty line, a line longer than a block, and in the
    // last case a Ctrl-Z: what is passed over before a bound and then to
    // the end is each line as read_line(string) gives it, with its LF, the
    // empty ones left out.
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::vector<std::string> sorted;
        for (int i = 0; i < 60000; ++i) {
            std::string line = "L" + std::to_string(100000 + random() % 900000) + "\tpath\\to\\";
            line += std::string(random() % 40, 'a' + static_cast<char>(random() % 26));
            if (random() % 3000 == 0) line += std::string(100000, 'z');
            sorted.push_back(line);
        }
        std::sort(sorted.begin(), sorted.end());
        std::string bytes;
        for (const std::string& line : sorted) {
            std::string written = line;
            if (random() % 1000 == 0) written.insert(3, "\r");  // dropped by the rules
            bytes += written + (random() % 500 == 0 ? "\r\n" : "\n");
            if (random() % 700 == 0) bytes += "\n";
        }
        if (seed == 3) bytes.insert(bytes.size() - 3000, "\x1a");  // the data ends there
        write_file(tree / "in.txt", bytes);
        std::vector<std::string> expected = lines_of(*d, "in.txt");
        std::erase(expected, std::string());
        const std::string bound = "L500000\t";
        const std::size_t before =
            static_cast<std::size_t>(std::lower_bound(expected.begin(), expected.end(), bound) - expected.begin());
        ASSERT_GT(before, 1000u);

        std::unique_ptr<TextReader> reader;
        ASSERT_TRUE(d->open_read("in.txt", reader));
        ::unlink((tree / "out.txt").c_str());
        auto out = created(*d, "out.txt");
        ASSERT_NE(out, nullptr);
        out->keep_lf_line_ends();
        std::size_t passed = 0;
        std::string_view line;
        ASSERT_TRUE(reader->pass_lines_before(bound, false, out.get(), passed, line));
        EXPECT_EQ(passed, before);
        EXPECT_EQ(std::string(line), expected[before]);
        out->write(std::string(line) + "\n");
        EXPECT_FALSE(reader->pass_lines_before({}, true, out.get(), passed, line));
        EXPECT_EQ(passed, expected.size() - 1);
        ASSERT_TRUE(out->close());
        std::string whole;
        for (const std::string& l : expected) whole += l + "\n";
        EXPECT_TRUE(read_file(tree / "out.txt") == whole);

        // Passed over without a copy, the same line comes next.
        ASSERT_TRUE(d->open_read("in.txt", reader));
        passed = 0;
        ASSERT_TRUE(reader->pass_lines_before(bound, false, nullptr, passed, line));
        EXPECT_EQ(std::string(line), expected[before]);
    }
}

TEST_F(FsFiles, CreateFileMakesOnlyNewFilesWithTheRightsAsked) {
    write_file(tree / "old.cat", std::string(10000, 'o'));
    EXPECT_EQ(created(*d, "old.cat"), nullptr);
    EXPECT_EQ(read_file(tree / "old.cat"), std::string(10000, 'o'));

    write_file(tree / "private.cat", "p\n");
    write_file(tree / "shared.cat", "s\n");
    ASSERT_EQ(::chmod((tree / "private.cat").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((tree / "shared.cat").c_str(), 0664), 0);
    struct Case {
        const char* model;  // whose rights the new file takes, or none
        mode_t mask;
        mode_t mode;
    } cases[] = {
        {nullptr, 027, 0640},       // the usual mode, under the umask
        {"private.cat", 0, 0600},   // never more open than the model
        {"shared.cat", 077, 0664},  // the model's rights exactly
    };
    int n = 0;
    for (const Case& c : cases) {
        std::unique_ptr<TextReader> model;
        if (c.model) {
            ASSERT_TRUE(d->open_read(c.model, model));
        }
        std::string name = "new" + std::to_string(n++) + ".cat";
        mode_t old_mask = ::umask(c.mask);
        auto w = scratch(*d, name, model.get());
        ::umask(old_mask);
        ASSERT_NE(w, nullptr) << name;
        w->write("new\n");
        ASSERT_TRUE(w->close());
        struct stat st;
        ASSERT_EQ(::stat((tree / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << name;
        EXPECT_EQ(read_file(tree / name), "new\r\n");
    }
    make_dir(tree / "adir");
    EXPECT_EQ(created(*d, "adir"), nullptr);
    EXPECT_EQ(created(*d, "missing\\x.cat"), nullptr);
}

TEST_F(FsFiles, ALinkAtTheNameIsNeverOpenedNorWrittenThrough) {
    write_file(tree / "real.cat", "VolumeLabel      Space\n");
    ASSERT_EQ(::symlink("real.cat", (tree / "link.cat").c_str()), 0);
    ASSERT_EQ(::symlink("gone.cat", (tree / "dangling.cat").c_str()), 0);
    for (const char* name : {"link.cat", "dangling.cat"}) {
        std::unique_ptr<TextReader> reader;
        EXPECT_TRUE((d->open_read(name, reader)).link()) << name;
        EXPECT_TRUE((d->open_locked(name, reader, false)).link()) << name;
        EXPECT_EQ(reader, nullptr);
        EXPECT_EQ(created(*d, name), nullptr) << name;
    }
    EXPECT_EQ(read_file(tree / "real.cat"), "VolumeLabel      Space\n");
    EXPECT_FALSE(file_exists(tree / "gone.cat"));
}

TEST_F(FsFiles, AWriteBeyondTheFileSizeLimitFails) {
    int status = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            4096, 4096
        };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        auto small = created(*d, "small.cat");
        if (!small) return 1;
        small->write(std::string(1000, 's') + "\n");
        if (!small->close()) return 2;
        auto big = created(*d, "big.cat");
        if (!big) return 3;
        for (int i = 0; i < 200; ++i) big->write(std::string(99, 'b') + "\n");
        if (big->close()) return 4;
        if (!big->failed()) return 5;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(FsFiles, DeleteRenameAndSync) {
    write_file(tree / "a.cat", "A");
    write_file(tree / "b.bak", "B");
    EXPECT_TRUE(d->rename_file("A.CAT", "B.BAK"));  // replaces the target
    EXPECT_FALSE(file_exists(tree / "a.cat"));
    EXPECT_EQ(read_file(tree / "b.bak"), "A");
    EXPECT_FALSE(file_exists(tree / "B.BAK"));
    EXPECT_FALSE(d->rename_file("a.cat", "c.cat"));
    EXPECT_TRUE(d->rename_file("b.bak", "New.Name"));
    EXPECT_EQ(read_file(tree / "New.Name"), "A");
    EXPECT_TRUE(d->delete_file("NEW.NAME"));
    EXPECT_FALSE(file_exists(tree / "New.Name"));
    EXPECT_FALSE(d->delete_file("NEW.NAME"));
    make_dir(tree / "adir");
    EXPECT_FALSE(d->delete_file("adir"));
    EXPECT_TRUE(d->sync_directory_of("adir\\not-yet.cat"));
    EXPECT_TRUE(d->sync_directory_of("C:\\NEW.NAME"));
    EXPECT_FALSE(d->sync_directory_of("Q:\\x.cat"));
    EXPECT_FALSE(d->rename_file("Q:\\x.cat", "y.cat"));
    EXPECT_FALSE(d->delete_file("Q:\\x.cat"));
}

TEST_F(FsFiles, RenameChangesNoRightsAndLeavesNoSecondNameOfOneFile) {
    // The catalogue's second name replaces the backup: neither the
    // catalogue's rights nor the backup's old ones are touched.
    write_file(tree / "quarv.cat", "old");
    write_file(tree / "quarv.bak", "older");
    ASSERT_EQ(::chmod((tree / "quarv.cat").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((tree / "quarv.bak").c_str(), 0644), 0);
    ASSERT_EQ(::link((tree / "quarv.cat").c_str(), (tree / "quarv.$$$").c_str()), 0);
    EXPECT_TRUE(d->rename_file("quarv.$$$", "quarv.bak"));
    struct stat cat, bak;
    ASSERT_EQ(::stat((tree / "quarv.cat").c_str(), &cat), 0);
    ASSERT_EQ(::stat((tree / "quarv.bak").c_str(), &bak), 0);
    EXPECT_EQ(cat.st_mode & 07777, 0600u);
    EXPECT_EQ(bak.st_ino, cat.st_ino);
    EXPECT_FALSE(file_exists(tree / "quarv.$$$"));

    // The backup is the catalogue's own file now (as after a run killed
    // between its renames): a second name of it renamed over the backup
    // goes, where rename itself would leave both.
    ASSERT_EQ(::link((tree / "quarv.cat").c_str(), (tree / "quarv.$$$").c_str()), 0);
    EXPECT_TRUE(d->rename_file("quarv.$$$", "quarv.bak"));
    EXPECT_FALSE(file_exists(tree / "quarv.$$$"));
    EXPECT_EQ(read_file(tree / "quarv.bak"), "old");
    EXPECT_EQ(read_file(tree / "quarv.cat"), "old");
}

TEST_F(FsFiles, LinkScratchGivesASecondNameInPlaceOfAStaleOne) {
    write_file(tree / "all.cat", "catalogue\n");
    write_file(tree / "other.txt", "keep\n");
    for (const char* stale : {"", "file", "link"}) {
        if (std::string(stale) == "file") write_file(tree / "all.$$$", "stale\n");
        if (std::string(stale) == "link") {
            ASSERT_EQ(::symlink("other.txt", (tree / "all.$$$").c_str()), 0);
        }
        ASSERT_TRUE(d->link_scratch("ALL.CAT", "all.$$$")) << stale;
        struct stat a, b;
        ASSERT_EQ(::stat((tree / "all.cat").c_str(), &a), 0);
        ASSERT_EQ(::lstat((tree / "all.$$$").c_str(), &b), 0);
        EXPECT_EQ(a.st_ino, b.st_ino) << stale;  // linked, not copied
        ASSERT_TRUE(d->delete_file("ALL.$$$"));
    }
    EXPECT_EQ(read_file(tree / "other.txt"), "keep\n");
    make_dir(tree / "adir.$$$");
    EXPECT_FALSE(d->link_scratch("all.cat", "ADIR.$$$"));
    EXPECT_TRUE(file_exists(tree / "adir.$$$"));
    EXPECT_FALSE(d->link_scratch("none.cat", "none.$$$"));
    EXPECT_FALSE(file_exists(tree / "none.$$$"));
}

TEST_F(FsFiles, LinkOrCopyCopiesWhereNoLinkCanBeMade) {
    // Two filesystems refuse a link between them, as some refuse any.
    TempDir other_tree;
    char pattern[] = "/dev/shm/quarv-fs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string shm = pattern;
    struct stat here, there;
    ASSERT_EQ(::stat(tree.path().c_str(), &here), 0);
    ASSERT_EQ(::stat(shm.c_str(), &there), 0);
    if (here.st_dev == there.st_dev) {
        ::rmdir(shm.c_str());
        GTEST_SKIP() << "no second filesystem to copy across";
    }
    std::string data;
    for (int i = 0; i < 20000; ++i) data += "line " + std::to_string(i) + "\r\n";
    write_file(tree / "all.cat", data);
    auto two = dos_on({{'C', tree.path()}, {'D', shm}});
    EXPECT_TRUE(two->link_scratch("C:\\ALL.CAT", "D:\\ALL.$$$"));
    EXPECT_EQ(read_file(shm + "/ALL.$$$"), data);
    EXPECT_FALSE(two->link_scratch("C:\\NONE.CAT", "D:\\ALL.$$$"));
    ::unlink((shm + "/ALL.$$$").c_str());
    ::rmdir(shm.c_str());
}

// Whether the process is waiting for an flock (the kernel lists it).
bool waits_for_lock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string who = " " + std::to_string(pid) + " ";
    while (std::getline(locks, line))
        if (line.find("-> FLOCK") != std::string::npos && line.find(who) != std::string::npos) return true;
    return false;
}

TEST_F(FsFiles, OpenLockedHoldsOffEveryOtherUntilTheReaderGoes) {
    write_file(tree / "q.cat", "one\n");
    std::unique_ptr<TextReader> first, second;
    ASSERT_TRUE(d->open_locked("q.cat", first, false));
    EXPECT_TRUE((d->open_locked("q.cat", second, false)).busy());
    EXPECT_EQ(second, nullptr);
    // A plain reader is never held off.
    EXPECT_TRUE(d->open_read("q.cat", second));
    second.reset();
    first.reset();
    EXPECT_TRUE(d->open_locked("q.cat", second, false));
    EXPECT_TRUE((d->open_locked("none.cat", first, true)).missing());
}

TEST_F(FsFiles, AWaitingOpenLocksTheFileThatReplacedTheOneItWaitedFor) {
    write_file(tree / "q.cat", "old\n");
    std::unique_ptr<TextReader> held;
    ASSERT_TRUE(d->open_locked("q.cat", held, false));
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        held.reset();  // the parent's copy keeps the lock
        std::unique_ptr<TextReader> reader;
        if (!d->open_locked("q.cat", reader, true)) ::_exit(1);
        std::string line;
        ::_exit(reader->read_line(line) && line == "new" ? 0 : 2);
    }
    // Once the other waits on the old file, a new one takes its name.
    for (int i = 0; i < 6000 && !waits_for_lock(pid); ++i) ::usleep(10000);
    EXPECT_TRUE(waits_for_lock(pid));
    write_file(tree / "q.new", "new\n");
    ASSERT_EQ(::rename((tree / "q.new").c_str(), (tree / "q.cat").c_str()), 0);
    held.reset();
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Files in a directory whose host path is longer than the host takes:
// every operation behind the catalogue's replacement, and the removal of
// the guarded files on an ending signal.
TEST_F(FsFiles, FileOperationsBeyondTheHostPathLimit) {
    const std::string name(100, 'd');
    const int levels = 50;
    ASSERT_TRUE(deep_tree::make_chain(tree.path(), name, levels, "x.txt"));
    deep_tree::Removal removal{tree.path(), name};
    std::string deep = name;
    for (int level = 1; level < levels; ++level) deep += "\\" + name;
    ASSERT_TRUE(d->change_directory(deep));
    const deep_tree::Held bottom_dir{deep_tree::open_bottom(tree.path(), name, levels)};
    const int here = bottom_dir.fd;
    ASSERT_GE(here, 0);

    std::unique_ptr<TextWriter> out = created(*d, "deep.scr");
    ASSERT_NE(out, nullptr);
    out->write_line("new");
    ASSERT_TRUE(out->close());
    EXPECT_EQ(created(*d, "DEEP.SCR"), nullptr);  // never over a name
    std::unique_ptr<TextReader> held;
    ASSERT_TRUE(d->open_locked("DEEP.SCR", held, false));
    EXPECT_TRUE(d->link_scratch("deep.scr", "deep.$$$"));
    EXPECT_TRUE(d->rename_file("deep.$$$", "deep.bak"));
    EXPECT_TRUE(d->rename_file("deep.scr", "deep.cat"));
    EXPECT_TRUE(d->sync_directory_of("deep.cat"));
    held.reset();
    EXPECT_EQ(lines_of(*d, "DEEP.CAT"), std::vector<std::string>{"new"});
    EXPECT_EQ(deep_tree::read_at(here, "deep.bak"), "new\r\n");
    EXPECT_FALSE(deep_tree::exists_at(here, "deep.scr"));
    EXPECT_FALSE(deep_tree::exists_at(here, "deep.$$$"));
    EXPECT_TRUE(d->delete_file("deep.bak"));
    EXPECT_FALSE(deep_tree::exists_at(here, "deep.bak"));
    // A link at the name is still never followed.
    ASSERT_EQ(::symlinkat("x.txt", here, "link.cat"), 0);
    EXPECT_TRUE((d->open_read("link.cat", held)).link());

    int status = in_child([&] {
        int none = ::open("/dev/null", O_RDONLY);
        if (none < 0 || ::dup2(none, 0) != 0) return 1;
        console_start();
        if (!scratch(*d, "gone.scr")) return 2;
        if (!scratch(*d, "kept.scr") || !d->rename_file("kept.scr", "kept.cat")) return 3;
        ::raise(SIGTERM);
        return 4;
    });
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_FALSE(deep_tree::exists_at(here, "gone.scr"));
    EXPECT_TRUE(deep_tree::exists_at(here, "kept.cat"));

    // The program's own end, as main makes it after running out of memory.
    status = in_child([&] {
        if (!scratch(*d, "gone.scr")) return 2;
        try {
            throw std::bad_alloc();
        } catch (const std::bad_alloc&) {
            stop_host();
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(deep_tree::exists_at(here, "gone.scr"));
}

TEST(FsMemory, BaseMemoryIsTheGivenFigureOrWhatTheHostHasAvailable) {
    HostSettings given;
    given.memory_given = true;
    given.memory = 105;
    EXPECT_EQ(make_posix_dos(given)->base_memory(), 105u);
    given.memory = 0;
    EXPECT_EQ(make_posix_dos(given)->base_memory(), 0u);
    HostSettings host;
    auto d = make_posix_dos(host);
    std::uint32_t figure = d->base_memory();
    EXPECT_GT(figure, 3473407u);          // this machine has more available than DOS had
    EXPECT_EQ(d->base_memory(), figure);  // fixed once
}

}  // namespace
