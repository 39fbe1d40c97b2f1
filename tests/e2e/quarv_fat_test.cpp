// A FAT stick as DOS shows it, through a real kernel's vfat driver: a
// user-mode Linux kernel (the host's own files as its root, an image as its
// disk) mounts a FAT32 image as a desktop would, files are copied on
// through the driver, and the program, run inside as a normal user under
// several zone set-ups, must name and date every entry as the short names
// and times stored on the image, which mtools reads from outside. One
// boot serves every set-up. Skipped, with the reason, where the kernel or
// the tools are missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/harness.hpp"

namespace {

namespace fs = std::filesystem;

const std::string label = "FATSTICK";

// The program on PATH or in a system folder, else "".
std::string tool(const std::string& name) {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// mtools on the image, reading and writing names as UTF-8, times as UTC.
std::string mtools(const std::string& command, const std::string& image) {
    return "LC_ALL=C.UTF-8 TZ=UTC MTOOLS_SKIP_CHECK=1 " + command + " -i " + shell_quoted(image) + " ";
}

std::string ascii_upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The letters beyond ASCII that code page 437 has in both cases, small
// and capital.
const std::pair<std::string, std::string> cp437_pairs[] = {
    {"\xc3\xa7", "\xc3\x87"}, {"\xc3\xbc", "\xc3\x9c"}, {"\xc3\xa9", "\xc3\x89"}, {"\xc3\xa4", "\xc3\x84"},
    {"\xc3\xa5", "\xc3\x85"}, {"\xc3\xa6", "\xc3\x86"}, {"\xc3\xb6", "\xc3\x96"}, {"\xc3\xb1", "\xc3\x91"}};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A short name as the medium stores it, from mdir's display of it: mdir
// shows a name marked as lower case (as mtools marks its own) in lower
// case, and the stored name is upper case where code page 437 has the
// capital.
std::string stored_short_name(std::string text) {
    text = ascii_upper(text);
    for (const auto& [small, capital] : cp437_pairs) text = replaced(text, small, capital);
    return text;
}

// A name with its case folded as a FAT medium folds it, for finding a
// name of the tree whatever case mdir shows it in.
std::string folded(std::string text) {
    text = ascii_lower(text);
    for (const auto& [small, capital] : cp437_pairs) text = replaced(text, capital, small);
    return text;
}

// mm/dd/yy hh:mm:ss of a time taken as it stands.
std::string stamp(long long seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm f {};
    gmtime_r(&t, &f);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", f.tm_mon + 1, f.tm_mday, f.tm_year % 100,
                  f.tm_hour, f.tm_min, f.tm_sec);
    return text;
}

// The byte length of the first `count` characters of UTF-8 text.
std::size_t utf8_prefix(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

// An entry of the image as mdir lists it.
struct Stored {
    std::string dos;       // HOLIDA~3.JPG
    std::string dos_path;  // \HOLIDA~1\HOLIDA~3.JPG
    std::string host;      // the name a directory read gives
    bool directory = false;
};

// Every entry of the image, by its path of host names ("Docs/README.TXT").
// `listing` is `mdir -/ -a`, whose lines hold each short name in their
// first twelve characters (name, blank, extension); `bare` is `mdir -/ -a
// -b`, the same entries in the same order by their paths, a folder's with
// a slash at the end.
std::map<std::string, Stored> stored_entries(const std::string& listing, const std::string& bare) {
    std::map<std::string, Stored> entries;
    std::map<std::string, std::string> dos_of = {{"", ""}};
    const std::regex rest(R"(^ +(\d+|<DIR>) +\d{4}-\d\d-\d\d +\d+:\d\d(?:  .*| ?)$)");
    std::stringstream lines(listing), paths(bare);
    std::string line, path;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == ' ') continue;
        std::size_t twelve = utf8_prefix(line, 12);
        std::smatch m;
        std::string after = line.substr(twelve);
        if (!std::regex_match(after, m, rest)) continue;
        std::string field = line.substr(0, twelve);
        std::size_t base_end = utf8_prefix(field, 8);
        std::string base = field.substr(0, base_end), ext = field.substr(std::min(field.size(), base_end + 1));
        while (!base.empty() && base.back() == ' ') base.pop_back();
        while (!ext.empty() && ext.back() == ' ') ext.pop_back();
        if (base == "." || base == "..") continue;
        if (!std::getline(paths, path) || path.rfind("::/", 0) != 0) return {};
        path = path.substr(3);
        Stored s;
        s.directory = m[1] == "<DIR>";
        if (s.directory && !path.empty() && path.back() == '/') path.pop_back();
        std::size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
        s.host = path.substr(slash + 1);
        s.dos = stored_short_name(ext.empty() ? base : base + "." + ext);
        s.dos_path = dos_of[folder] + "\\" + s.dos;
        dos_of[path] = s.dos_path;
        entries[path] = s;
    }
    return entries;
}

// The lines of from that in lacks, each indented on a line of its own.
template <class From, class In>
std::string lines_not_in(const From& from, const In& in) {
    std::string lines;
    for (const std::string& line : from)
        if (in.count(line) == 0) lines += "  " + line + "\n";
    return lines;
}

// The file lines of a catalogue as NAME|mm/dd/yy hh:mm:ss|\PATH, upper-cased.
std::multiset<std::string> catalogued(const std::string& catalogue) {
    std::multiset<std::string> lines;
    const std::regex record(R"(^(\S+) +(\d\d/\d\d/\d\d \d\d:\d\d:\d\d) +\d+ .{11} (\\.*)$)");
    std::stringstream text(catalogue);
    std::string line;
    bool files = false;
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("|----------|", 0) == 0) {
            files = true;
            continue;
        }
        std::smatch m;
        if (files && std::regex_match(line, m, record))
            lines.insert(ascii_upper(m[1].str()) + "|" + m[2].str() + "|" + ascii_upper(m[3].str()));
    }
    return lines;
}

// A file of the tree: its path, whether mcopy writes it from outside
// (before the boot) rather than the driver, and its modification time.
struct TreeFile {
    std::string path;
    bool outside;
    long long mtime;
};

// A zone set-up: the kernel's timezone (minutes west), the mount's
// options beyond the desktop's, the user's TZ, and how the kernel shows a
// short name with no long one (mixed: as stored, lower: in lower case).
struct ZoneCase {
    std::string what;
    int kernel_minutes_west;
    std::string mount_options;
    std::string tz;
    std::string shortname = "mixed";
};

class FatMedium : public ::testing::Test {
protected:
    TempDir tmp;
    pid_t kernel = -1;

    void SetUp() override {
        for (const char* name : {"linux.uml", "mkfs.vfat", "mcopy", "mmd", "mdir", "setpriv"})
            if (tool(name).empty())
                GTEST_SKIP() << name << " is not installed (user-mode-linux, dosfstools, mtools, util-linux)";
        glob_t found{};
        bool modules = glob("/usr/lib/uml/modules/*/kernel/fs/fat/vfat.ko*", 0, nullptr, &found) == 0;
        globfree(&found);
        if (!modules) GTEST_SKIP() << "the user-mode kernel's vfat module is not installed";
        chmod(tmp.path().c_str(), 0755);
    }

    void TearDown() override { end_kernel(); }

    // Ends the kernel, and every process it forked, found by the image
    // named on their command lines.
    void end_kernel() {
        if (kernel > 0) {
            kill(kernel, SIGKILL);
            waitpid(kernel, nullptr, 0);
            kernel = -1;
        }
        const std::string mark = "ubd0=" + tmp / "stick.img";
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::string pid = entry.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string command = read_file(entry.path() / "cmdline");
            for (char& c : command)
                if (c == '\0') c = ' ';
            if (command.find(mark) != std::string::npos) kill(std::stoi(pid), SIGKILL);
        }
    }

    // Boots the kernel on the image with script as its first process; false
    // when it has not ended within the limit.
    bool boot(const std::string& image, const std::string& script, std::string& console) {
        std::string log = tmp / "console";
        kernel = fork();
        if (kernel == 0) {
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int none = open("/dev/null", O_RDONLY);
            dup2(none, 0);
            dup2(out, 1);
            dup2(out, 2);
            std::string disk = "ubd0=" + image, init = "init=" + script;
            execlp("linux.uml", "linux.uml", "mem=256M", "rootfstype=hostfs", "rootflags=/", "rw", "quiet",
                   disk.c_str(), init.c_str(), "con0=null,fd:1", "con=null", static_cast<char*>(nullptr));
            _exit(127);
        }
        bool ended = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(kernel, nullptr, WNOHANG) == kernel) {
                kernel = -1;
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        end_kernel();
        console = read_file(log);
        return ended;
    }
};

TEST_F(FatMedium, NamesAndTimesAreTheStoredOnesUnderEveryZone) {
    // Summer and winter times, odd seconds among them (stored as the even
    // second below).
    const long long winter = utc(2024, 1, 15, 8, 30, 1), summer = utc(2024, 7, 15, 22, 45, 31);
    std::vector<TreeFile> tree;
    auto add = [&](const std::string& path, bool outside) {
        long long base = tree.size() % 2 == 0 ? winter : summer;
        tree.push_back({path, outside, base + 86400LL * static_cast<long long>(tree.size())});
    };
    // From outside first: mtools numbers its look-alikes before the
    // driver numbers the rest of the folder.
    add("Holiday 2024/Holiday Photo 011.jpg", true);
    add("Holiday 2024/Holiday Photo 012.jpg", true);
    add("DCIM/100MEDIA/DSC00001.JPG", true);
    add("Berichte/Se\xc3\xb1or Caf\xc3\xa9.txt", true);  // Señor Café.txt
    add("Berichte/Jahresbericht 2023.txt", true);
    add("System Volume Information/IndexerVolumeGuid", true);
    add("\xc3\xa9t\xc3\xa9.txt", true);  // été.txt
    // Then through the driver, in an order that is not byte order.
    for (const char* n : {"007", "003", "010", "001", "005", "009", "002", "008", "004", "006"})
        add(std::string("Holiday 2024/Holiday Photo ") + n + ".jpg", false);
    add("my report. final.v2.txt", false);
    add("caf\xc3\xa9 1.txt", false);              // café 1.txt
    add("Espa\xc3\xb1ol/A\xc3\xb1o.txt", false);  // Español/Año.txt
    add("Espa\xc3\xb1ol/notas.txt", false);
    add("r\xc3\xa9sum\xc3\xa9.doc", false);                                          // résumé.doc
    add("\xe6\x9d\xb1\xe4\xba\xac\xe3\x82\xbf\xe3\x83\xaf\xe3\x83\xbc.jpg", false);  // 東京タワー.jpg
    add("Camera Roll/IMG_2041.JPG", false);
    add("Camera Roll/img_2042.jpg", false);
    add("Docs/Old Letters/letter to Anna.txt", false);
    add("Docs/README.TXT", false);
    add("Docs/ReadMe.md", false);
    add(".hidden", false);
    // Letters whose capitals the code page lacks are stored small.
    add("Tr\xc3\xa8s.txt", false);  // Très.txt
    add("Stra\xc3\x9f"
        "e.txt",
        false);  // Straße.txt
    // Short names wider than 8.3 bytes in UTF-8 (GRÖßEÜ~1.PDF is 15), in a
    // folder beside ordinary ones: the rule names those entries alone.
    add("Berichte/Gr\xc3\xb6\xc3\x9f"
        "e \xc3\x9c"
        "bersicht.pdf",
        false);  // Größe Übersicht.pdf
    add("Berichte/Gr\xc3\xb6\xc3\x9f"
        "e \xc3\x9c"
        "bersicht.png",
        false);
    add("Berichte/caf\xc3\xa9 menu.pdf", false);  // CAFÉME~1.PDF
    add("Berichte/A\xc3\xb1o nuevo.txt", false);  // AÑONUE~1.TXT
    add("Berichte/Tr\xc3\xa8s bien.txt", false);  // TRèSBI~1.TXT
    add("Berichte/\xc3\x9c"
        "bersicht.txt",
        false);                                         // ÜBERSI~1.TXT
    add("Berichte/R\xc3\xa9sum\xc3\xa9 1.doc", false);  // RÉSUMÉ~1.DOC
    add("Berichte/R\xc3\xa9sum\xc3\xa9 2.doc", false);
    add("Berichte/Resu m.doc", false);              // RESUM~1.DOC, which the next one's name by the rule would be
    add("Berichte/Resum\xc3\xa9 2024.doc", false);  // RESUMÉ~1.DOC
    add("Berichte/Bericht Januar.txt", false);
    add("Berichte/Bericht Februar.txt", false);
    // A wide folder: the paths below it hold its name by the rule.
    add("\xc3\x9c"
        "bersichten 2024/plan.txt",
        false);  // ÜBERSI~1\PLAN.TXT
    // Their names by the rule: ASCII letters upper-cased, the base cut to
    // 6 bytes, N the first that no stored short name of the folder has.
    const std::map<std::string, std::string> by_rule = {
        {"Gr\xc3\xb6\xc3\x9f"
         "e \xc3\x9c"
         "bersicht.pdf",
         "GR\xc3\xb6\xc3\x9f~1.PDF"},  // GRöß~1.PDF
        {"Gr\xc3\xb6\xc3\x9f"
         "e \xc3\x9c"
         "bersicht.png",
         "GR\xc3\xb6\xc3\x9f~1.PNG"},
        {"caf\xc3\xa9 menu.pdf", "CAF\xc3\xa9M~1.PDF"},
        {"A\xc3\xb1o nuevo.txt", "A\xc3\xb1ONU~1.TXT"},
        {"Tr\xc3\xa8s bien.txt", "TR\xc3\xa8SB~1.TXT"},
        {"Se\xc3\xb1or Caf\xc3\xa9.txt", "SE\xc3\xb1OR~1.TXT"},
        {"\xc3\x9c"
         "bersicht.txt",
         "\xc3\x9c"
         "BERS~1.TXT"},
        {"R\xc3\xa9sum\xc3\xa9 1.doc", "R\xc3\xa9SUM~1.DOC"},
        {"R\xc3\xa9sum\xc3\xa9 2.doc", "R\xc3\xa9SUM~2.DOC"},
        {"Resum\xc3\xa9 2024.doc", "RESUM~2.DOC"},
        {"\xc3\x9c"
         "bersichten 2024",
         "\xc3\x9c"
         "BERS~1"},
    };

    const std::vector<ZoneCase> cases = {
        {"zone UTC everywhere", 0, "", "UTC"},
        {"user in Europe/Berlin, the kernel's FAT zone at UTC", 0, "", "Europe/Berlin"},
        {"time_offset=60", 0, ",time_offset=60", "Europe/Berlin"},
        {"the kernel's zone an hour east", -60, "", "Europe/Berlin"},
        {"tz=UTC over the kernel's zone", -120, ",tz=UTC", "America/New_York"},
        {"short names shown in lower case, time_offset=-300", 0, ",time_offset=-300", "UTC", "lower"},
    };

    // The image, with the outside files written by mtools.
    const std::string image = tmp / "stick.img";
    std::string output;
    ASSERT_EQ(shell(tool("mkfs.vfat") + " -C -F 32 -n " + label + " " + shell_quoted(image) + " 33792", output), 0)
        << output;
    const std::string source = tmp / "tree";
    std::set<std::string> folders_made;
    std::string order;
    for (const TreeFile& f : tree) {
        write_file(source + "/" + f.path, "content of " + f.path + "\n");
        set_mtime(source + "/" + f.path, f.mtime);
        if (!f.outside) {
            order += f.path + "\n";
            continue;
        }
        std::string folder;
        for (std::size_t slash = f.path.find('/'); slash != std::string::npos; slash = f.path.find('/', slash + 1)) {
            folder = f.path.substr(0, slash);
            if (folders_made.insert(folder).second) {
                ASSERT_EQ(shell(mtools("mmd", image) + shell_quoted("::/" + folder), output), 0) << output;
            }
        }
        ASSERT_EQ(
            shell(mtools("mcopy -m", image) + shell_quoted(source + "/" + f.path) + " " + shell_quoted("::/" + f.path),
                  output),
            0)
            << output;
    }
    write_file(tmp / "order", order);

    // The script: the modules, the driver's copy, then one run of the
    // program as nobody for each set-up, each in a home of its own.
    const std::string mnt = tmp / "mnt";
    make_dirs(mnt);
    const std::string program = tmp / "quarv";
    fs::copy_file(QUARV_INSIDE_BINARY, program);
    chmod(program.c_str(), 0755);
    write_file(tmp / "keys", " \x1b");
    const std::string desktop = "uid=65534,gid=65534,utf8=1,showexec,flush,shortname=";
    std::string script =
        "#!/bin/sh\n"
        "export PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8\n"
        "exec >" +
        shell_quoted(tmp / "log") +
        " 2>&1\n"
        "H=" +
        shell_quoted(QUARV_UMLHELPER) +
        "\n"
        "mount -t proc proc /proc\n"
        "mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev\n"
        "M=/usr/lib/uml/modules/$(uname -r)/kernel/fs\n"
        "for m in nls/nls_cp437 nls/nls_iso8859-1 nls/nls_utf8 fat/fat fat/vfat; do\n"
        "  \"$H\" insmod $(ls $M/$m.ko* | head -n 1)\n"
        "done\n"
        "mkdir -p /dev/disk/by-label && ln -s ../../ubda /dev/disk/by-label/" +
        label +
        "\n"
        "M=" +
        shell_quoted(mnt) +
        "\n"
        "mount -t vfat -o " +
        desktop +
        "mixed /dev/ubda \"$M\" && echo copy mounted\n"
        "while IFS= read -r f; do\n"
        "  mkdir -p \"$M/$(dirname \"$f\")\" && cp --preserve=timestamps " +
        shell_quoted(source) +
        "/\"$f\" \"$M/$f\" || echo \"cannot copy $f\"\n"
        "done < " +
        shell_quoted(tmp / "order") +
        "\n"
        "umount \"$M\"\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ZoneCase& c = cases[i];
        std::string home = tmp / ("case" + std::to_string(i));
        make_dirs(home);
        chmod(home.c_str(), 0777);
        std::string options = desktop + c.shortname + c.mount_options;
        script += "\"$H\" zone " + std::to_string(c.kernel_minutes_west) +
                  "\n"
                  "mount -t vfat -o " +
                  options + " /dev/ubda \"$M\" && echo case " + std::to_string(i) +
                  " mounted\n"
                  "cd " +
                  shell_quoted(home) +
                  " && setpriv --reuid=65534 --regid=65534 --clear-groups env -i HOME=" + shell_quoted(home) +
                  " TZ=" + c.tz + " " + shell_quoted(program) + " --drive A=\"$M\" < " + shell_quoted(tmp / "keys") +
                  " > out 2> err; echo $? > status\n"
                  "cd / && umount \"$M\"\n";
    }
    script += "exec \"$H\" poweroff\n";
    write_file(tmp / "init.sh", script);
    chmod((tmp / "init.sh").c_str(), 0755);

    // A kernel that cannot start here (no room for its memory file, a
    // module of another release) runs nothing of the script.
    std::string console;
    const bool ended = boot(image, tmp / "init.sh", console);
    const std::string log = read_file(tmp / "log");
    if (log.find("copy mounted") == std::string::npos)
        GTEST_SKIP() << "the user-mode kernel could not mount the image:\n" << console << log;
    ASSERT_TRUE(ended) << "the kernel did not end\n" << console << log;
    ASSERT_EQ(log.find("cannot copy"), std::string::npos) << log;

    // What is stored, read from outside: short names with mdir, times
    // with mcopy -m taken out as UTC.
    std::string listing, bare;
    ASSERT_EQ(shell(mtools("mdir -/ -a", image) + "::", listing), 0) << listing;
    ASSERT_EQ(shell(mtools("mdir -/ -a -b", image) + "::", bare), 0) << bare;
    // Host names as they were written (mdir shows a name marked as lower
    // case otherwise than the kernel does).
    std::map<std::string, Stored> stored = stored_entries(listing, bare);
    std::map<std::string, std::string> written;  // folded path -> the tree's
    for (const TreeFile& f : tree)
        for (std::size_t end = 0; end != std::string::npos;) {
            end = f.path.find('/', end + 1);
            written[folded(f.path.substr(0, end))] = f.path.substr(0, end);
        }
    // A short name wider than 8.3 bytes is the rule's; every other one is
    // as stored. (A folder comes before the paths below it.)
    auto wide = [](const std::string& name) {
        std::size_t dot = name.find('.');
        return std::min(dot, name.size()) > 8 || (dot != std::string::npos && name.size() - dot - 1 > 3);
    };
    std::size_t named_by_rule = 0;
    for (auto& [path, s] : stored) {
        auto known = written.find(folded(path));
        ASSERT_NE(known, written.end()) << path;
        s.host = known->second.substr(known->second.rfind('/') + 1);
        if (wide(s.dos)) {
            auto rule = by_rule.find(s.host);
            ASSERT_NE(rule, by_rule.end()) << path << " stored as " << s.dos;
            s.dos = rule->second;
            ++named_by_rule;
        }
        std::size_t slash = path.rfind('/');
        s.dos_path = (slash == std::string::npos ? "" : stored.at(path.substr(0, slash)).dos_path) + "\\" + s.dos;
    }
    ASSERT_EQ(named_by_rule, by_rule.size()) << "a name of the rule's is stored narrow:\n" << listing;
    const std::string out_tree = tmp / "out";
    make_dirs(out_tree);
    ASSERT_EQ(shell(mtools("mcopy -s -m -n", image) + "'::*' " + shell_quoted(out_tree), output), 0) << output;
    ASSERT_EQ(shell(mtools("mcopy -m -n", image) + "::/.hidden " + shell_quoted(out_tree), output), 0) << output;

    // Every file as its catalogue line should hold it (NAME|STAMP|\PATH),
    // by its path of host names; every folder's DOS path.
    std::map<std::string, std::string> expected;
    std::vector<std::string> folders;
    for (const auto& [path, s] : stored) {
        if (s.directory) {
            folders.push_back(s.dos_path);
            continue;
        }
        struct stat st {};
        ASSERT_EQ(stat((out_tree + "/" + path).c_str(), &st), 0) << path;
        std::size_t cut = s.dos_path.rfind('\\');
        expected[path] =
            s.dos_path.substr(cut + 1) + "|" + stamp(st.st_mtime) + "|" + (cut == 0 ? "\\" : s.dos_path.substr(0, cut));
    }
    ASSERT_EQ(expected.size(), tree.size()) << listing << bare;
    std::multiset<std::string> expected_lines;
    for (const auto& [path, line] : expected) expected_lines.insert(line);
    // The names-file lines; shown in lower case, a short name with no long
    // one needs none.
    const std::string label_field = label + std::string(11 - label.size(), ' ');
    auto names_lines = [&](bool lower) {
        std::set<std::string> lines;
        for (const auto& [path, s] : stored) {
            std::string dos = s.dos_path.substr(s.dos_path.rfind('\\') + 1);
            std::string host = lower && s.host == dos ? ascii_lower(dos) : s.host;
            if (ascii_lower(dos) != host) lines.insert(label_field + "\t" + s.dos_path + "\t" + host);
        }
        return lines;
    };

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ZoneCase& c = cases[i];
        SCOPED_TRACE(c.what);
        std::string home = tmp / ("case" + std::to_string(i));
        ASSERT_NE(log.find("case " + std::to_string(i) + " mounted"), std::string::npos) << log;
        std::string out = read_file(home + "/out");
        EXPECT_EQ(read_file(home + "/status"), "0\n") << out << read_file(home + "/err");
        EXPECT_NE(out.find("\nDone with " + label), std::string::npos) << out;

        // Every file under its short name, in folders of short names, with
        // its stored time; the names file holds the long names.
        const std::multiset<std::string> got = catalogued(read_file(home + "/quarv.cat"));
        const std::string missing = lines_not_in(expected_lines, got), extra = lines_not_in(got, expected_lines);
        EXPECT_TRUE(missing.empty() && extra.empty()) << "stored, not catalogued so:\n"
                                                      << missing << "catalogued, not stored so:\n"
                                                      << extra;
        std::set<std::string> name_lines;
        std::map<std::string, std::string> host_of;  // DOS path -> host name, as the names file has it
        std::stringstream text(read_file(home + "/quarv.nam"));
        std::string line;
        while (std::getline(text, line)) {
            std::size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
            if (tab == std::string::npos || second == tab + 1) continue;  // an identity line
            name_lines.insert(line);
            host_of[line.substr(tab + 1, second - tab - 1)] = line.substr(second + 1);
        }
        const std::set<std::string> want_lines = names_lines(c.shortname == "lower");
        const std::string lines_missing = lines_not_in(want_lines, name_lines),
                          lines_extra = lines_not_in(name_lines, want_lines);
        EXPECT_TRUE(lines_missing.empty() && lines_extra.empty()) << "names-file lines missing:\n"
                                                                  << lines_missing << "names-file lines not wanted:\n"
                                                                  << lines_extra;

        // The figures: names (file and folder) and times that match, each
        // file's time found through the names file whatever its name.
        std::size_t names = 0, folder_names = 0, times = 0;
        std::set<std::string> got_names, got_folders;
        std::map<std::string, std::string> got_stamp;  // host path, folded -> stamp
        for (const std::string& entry : got) {
            std::size_t bar = entry.find('|'), last = entry.rfind('|');
            std::string folder = entry.substr(last + 1);
            got_names.insert(entry.substr(0, bar) + entry.substr(last));
            std::string dos = folder == "\\" ? "" : folder, host;
            for (std::size_t at = 0; at < dos.size();) {
                std::size_t next = dos.find('\\', at + 1);
                std::string prefix = dos.substr(0, next);
                got_folders.insert(prefix);
                auto known = host_of.find(prefix);
                host += (host.empty() ? "" : "/") +
                        (known != host_of.end() ? known->second : ascii_lower(prefix.substr(at + 1)));
                at = next == std::string::npos ? dos.size() : next;
            }
            std::string file = dos + "\\" + entry.substr(0, bar);
            auto known = host_of.find(file);
            host += (host.empty() ? "" : "/") +
                    (known != host_of.end() ? known->second : ascii_lower(entry.substr(0, bar)));
            got_stamp[folded(host)] = entry.substr(bar + 1, last - bar - 1);
        }
        for (const auto& [path, want] : expected) {
            std::size_t bar = want.find('|'), last = want.rfind('|');
            names += got_names.count(want.substr(0, bar) + want.substr(last));
            auto found = got_stamp.find(folded(path));
            times += found != got_stamp.end() && found->second == want.substr(bar + 1, last - bar - 1);
        }
        for (const std::string& folder : folders) folder_names += got_folders.count(folder);
        std::printf("[ figures  ] %s: file names %zu/%zu, folder names %zu/%zu, times %zu/%zu\n", c.what.c_str(), names,
                    expected.size(), folder_names, folders.size(), times, expected.size());
    }
}

}  // namespace
