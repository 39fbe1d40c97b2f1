// Makes the benchmark's inputs, the same bytes on every machine:
//   make_inputs disk DIR FILES FOLDERS LABEL [MAX]   a disk of nested
//       folders and files of every kind of name (8.3, long with blanks,
//       dot-files, mixed case, UTF-8) and size (0 to a few GB, sparse; at
//       most MAX bytes where given, for a disk whose contents are read)
//   make_inputs chain DIR LEVELS LABEL         a chain of nested folders,
//       one file in each
//   make_inputs catalogue FILE LINES DISKS     a sorted catalogue of LINES
//       file lines over DISKS other disks (0 0: an empty catalogue)
//   make_inputs names CATALOGUE FILE           the names file of such a
//       catalogue as real disks leave it: every name in mixed case, so a
//       line for every file and every folder
//   make_inputs flat DIR FILES LABEL [SHAPE]   one folder of FILES files,
//       empty, their names of one shape (flat_name; mix when none is named)
//   make_inputs bare_chain DIR LEVELS LABEL    a chain of empty nested
//       folders, a long-named file in the root (so its disk has names-file
//       lines)
// DIR must not exist yet. Mode 0644 files, dates from 1990 to 2024.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "make_inputs: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// splitmix64: the same sequence wherever it runs.
struct Random {
    std::uint64_t state;
    explicit Random(std::uint64_t seed) : state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
};

const char* const words[] = {"report", "data",  "image",   "notes", "setup",  "readme", "index",  "budget",
                             "letter", "photo", "invoice", "music", "backup", "draft",  "config", "chapter"};
const char* const extensions[] = {"txt", "doc", "dat", "jpg", "exe", "pdf", "c", "h", "bak", "xls", "zip", "md"};
const char* const long_extensions[] = {"jpeg", "docx", "html", "xlsx", "tar.gz", "mp3"};
constexpr std::size_t word_count = sizeof words / sizeof *words;
constexpr std::size_t extension_count = sizeof extensions / sizeof *extensions;
constexpr std::size_t long_extension_count = sizeof long_extensions / sizeof *long_extensions;

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Four base-36 digits (lower case): unique for every number below 36^4.
std::string base36(std::uint64_t n) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[n % 36];
        n /= 36;
    }
    return text;
}

std::string word(Random& r) { return words[r.below(word_count)]; }
std::string extension(Random& r) { return extensions[r.below(extension_count)]; }

// Sizes as disks hold them: many empty and small files, a few huge ones.
std::uint64_t file_size(Random& r) {
    std::uint64_t kind = r.below(100);
    if (kind < 20) return 0;
    if (kind < 70) return r.below(100000);
    if (kind < 95) return r.below(10000000);
    if (kind < 99) return r.below(100000000);
    return 100000000 + r.below(3000000000ull);
}

// Seconds since 1970 from 1990 to the end of 2024.
long long file_time(Random& r) { return 631152000ll + static_cast<long long>(r.below(35ull * 365 * 86400)); }

// A host name for file number n (unique on the disk, whatever its kind).
std::string file_name(std::uint64_t n, Random& r) {
    const std::string w = word(r);
    const std::string id = base36(n);
    const std::string number = std::to_string(n);
    switch (r.below(20)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: return upper(w.substr(0, 4) + id + "." + extension(r));
    case 6:
    case 7:
    case 8:
    case 9: return w.substr(0, 4) + id + "." + extension(r);
    case 10:
    case 11:
    case 12:
        return capitalised(w) + " " + word(r) + " " + number + "." + long_extensions[r.below(long_extension_count)];
    case 13: return "." + w + number;
    case 14: return "." + w + " " + number + ".txt";
    case 15:
    case 16: return capitalised(w.substr(0, 4)) + id + "." + extension(r);
    case 17: return upper(w.substr(0, 4) + id);
    case 18: return (r.below(2) ? "M\xc3\xbcller " : "Caf\xc3\xa9 ") + w + " " + number + ".txt";
    default: return "v1.2." + number + " " + w + "+notes.tar.gz";
    }
}

// A host name for folder number n.
std::string folder_name(std::uint64_t n, Random& r) {
    const std::string w = word(r);
    const std::string number = std::to_string(n);
    switch (r.below(6)) {
    case 0: return upper(w.substr(0, 3)) + number;
    case 1: return w.substr(0, 3) + number;
    case 2: return capitalised(w) + " files " + number;
    case 3: return "." + w + number;
    case 4: return capitalised(w.substr(0, 4)) + number;
    default: return w.substr(0, 3) + "." + number;
    }
}

void write_text(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail(path);
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail(path);
    close(fd);
}

// An empty (sparse) file of the given size and modification time, in the
// directory dir_fd; it must not exist yet.
void make_file(int dir_fd, const std::string& name, std::uint64_t size, long long mtime, const std::string& shown) {
    int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) fail(shown);
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) fail(shown);
    timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    if (futimens(fd, times) != 0) fail(shown);
    close(fd);
}

void make_root(const std::string& root, const std::string& label) {
    if (mkdir(root.c_str(), 0755) != 0) fail(root);
    write_text(root + "/.quarv-label", label + "\n");
}

void make_disk(const std::string& root, std::uint64_t files, std::uint64_t folders, const std::string& label,
               std::uint64_t most) {
    Random r(1);
    make_root(root, label);
    std::vector<std::string> paths{root};
    for (std::uint64_t i = 1; i < folders; ++i) {
        // Mostly a bushy tree, with a run of deeper folders now and then.
        std::uint64_t parent = r.below(8) == 0 ? i - 1 : (i - 1) / 4;
        paths.push_back(paths[parent] + "/" + folder_name(i, r));
        if (mkdir(paths.back().c_str(), 0755) != 0) fail(paths.back());
    }
    for (std::uint64_t n = 0; n < files; ++n) {
        const std::string& folder = paths[r.below(folders)];
        const std::string name = file_name(n, r);
        std::uint64_t size = file_size(r);
        if (size > most) size %= most + 1;
        make_file(AT_FDCWD, folder + "/" + name, size, file_time(r), folder + "/" + name);
    }
}

// Made through directory descriptors, since the chain's path outgrows what
// one host call may be given.
void make_chain(const std::string& root, std::uint64_t levels, const std::string& label, bool bare) {
    make_root(root, label);
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) fail(root);
    // Bare: only the root holds a file, its long name giving the disk a
    // names-file line.
    if (bare) make_file(fd, "A Long Name.txt", 4, 631152000ll, root);
    for (std::uint64_t level = 1; level <= levels; ++level) {
        const std::string where = root + " level " + std::to_string(level);
        if (mkdirat(fd, "d", 0755) != 0) fail(where);
        int inner = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        if (inner < 0) fail(where);
        close(fd);
        fd = inner;
        if (!bare) make_file(fd, "f.txt", level, 631152000ll + static_cast<long long>(level) * 86400, where);
    }
    close(fd);
}

// Decimal text of value, or in units of 1024 with a letter when it is wider
// than the column (as the program writes sizes and free space).
std::string number_text(std::uint64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    for (const char* unit = "KMGTPE"; text.size() > width && *unit; ++unit) {
        value /= 1024;
        text = std::to_string(value) + *unit;
    }
    return text;
}

std::string right_aligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string two_digits(std::uint64_t n) {
    char text[3] = {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10), 0};
    return text;
}

// Sorted and without repeats.
void sort_unique(std::vector<std::string>& texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

void make_catalogue(const std::string& path, std::uint64_t lines, std::uint64_t disks) {
    Random r(3);
    // Labels of 11 characters, blank-filled; names padded to their 12
    // columns, so that plain byte order is the catalogue's order.
    std::vector<std::string> labels;
    for (std::uint64_t i = 0; i < disks; ++i)
        labels.push_back(padded(upper(words[i % word_count]).substr(0, 8) + std::to_string(i), 11));
    sort_unique(labels);

    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < lines / 4 + 1; ++i) {
        const std::string w = word(r);
        const std::string id = base36(i);
        switch (r.below(5)) {
        case 0: names.push_back(upper(w.substr(0, 2) + id + "~1." + extension(r))); break;
        case 1: names.push_back(upper(w.substr(0, 4) + id)); break;
        default: names.push_back(upper(w.substr(0, 4) + id + "." + extension(r))); break;
        }
        names.back() = padded(names.back(), 12);
    }
    sort_unique(names);

    static const char* const folder_words[] = {"DOCS",    "SRC",    "GAMES", "1988", "PROJEC~1", "BIN",
                                               "LETTERS", "PHOTOS", "OLD",   "TMP",  "MY_DOC~1", "WORK"};
    std::vector<std::string> folders{"\\"};
    for (std::uint64_t i = 1; i < 2000; ++i) {
        const std::string& parent = folders[(i - 1) / 12];
        std::string name = folder_words[r.below(sizeof folder_words / sizeof *folder_words)];
        if (r.below(3) == 0) name += std::to_string(i % 100);
        folders.push_back((parent == "\\" ? "" : parent) + "\\" + name);
    }
    sort_unique(folders);

    // Each line a (name, folder, label) that no other line has, in the
    // catalogue's order: name, then directory, then label.
    using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    std::vector<Key> keys;
    while (keys.size() < lines) {
        for (std::uint64_t missing = lines - keys.size(); missing > 0; --missing)
            keys.emplace_back(r.below(names.size()), r.below(folders.size()), r.below(labels.size()));
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }

    std::string out;
    out.reserve(1 << 22);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail(path);
    auto flush = [&](bool always) {
        if (!always && out.size() < (1 << 21)) return;
        if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) fail(path);
        out.clear();
    };
    auto line = [&](const std::string& text) {
        out += text;
        out += "\r\n";
        flush(false);
    };
    line("VolumeLabel      Space");
    for (const std::string& label : labels)
        line(lower(label + " " + right_aligned(std::to_string(r.below(2000000000)), 10) + " Free"));
    line("|- End disk listing -|");
    line("");
    line("Filename.Ext mm/dd/yy hh:mm:ss  Size   VolumeLabel Path\\Path\\...");
    line("|----------| |------| |------||------| |---------| |--------------->");
    for (const Key& key : keys) {
        std::string text = names[std::get<0>(key)];
        text += " " + two_digits(1 + r.below(12)) + "/" + two_digits(1 + r.below(28)) + "/" +
                two_digits((90 + r.below(35)) % 100) + " " + two_digits(r.below(24)) + ":" + two_digits(r.below(60)) +
                ":" + two_digits(2 * r.below(30));
        text += right_aligned(number_text(file_size(r), 8), 8);
        text += " " + labels[std::get<2>(key)] + " " + folders[std::get<1>(key)];
        line(lower(text));
    }
    flush(true);
    if (close(fd) != 0) fail(path);
}

// ---- the names file of a catalogue, every name in mixed case ----

// A host name for a DOS name of the catalogue: an alias ("~") stands for a
// long name with blanks, any other name is written capitalised.
std::string host_of(const std::string& dos) {
    std::string base = dos, ext;
    std::size_t dot = dos.find('.');
    if (dot != std::string::npos) {
        base = dos.substr(0, dot);
        ext = dos.substr(dot + 1);
    }
    std::size_t tilde = base.find('~');
    if (tilde != std::string::npos) base = base.substr(0, tilde) + " of the year " + base.substr(tilde + 1);
    std::string host = capitalised(lower(base));
    if (!ext.empty()) host += "." + lower(ext);
    return host;
}

// The names file's escapes: the generated names need only the backslash.
std::string escaped_name(const std::string& host) {
    std::string out;
    for (char c : host) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

void make_names(const std::string& catalogue, const std::string& path) {
    std::FILE* in = std::fopen(catalogue.c_str(), "rb");
    if (in == nullptr) fail(catalogue);
    std::vector<std::string> lines;
    char buffer[4096];
    bool in_files = false;
    std::string last_directory_key;
    while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!in_files) {
            in_files = line.compare(0, 12, "|----------|") == 0;
            continue;
        }
        if (line.size() <= 51) continue;
        const std::string label = upper(line.substr(39, 11));
        std::string name = upper(line.substr(0, 12));
        name.erase(name.find_last_not_of(' ') + 1);
        const std::string directory = upper(line.substr(51));
        // Each folder of the path once per disk (runs of lines share them).
        if (label + directory != last_directory_key) {
            last_directory_key = label + directory;
            for (std::size_t at = directory.find('\\', 1);; at = directory.find('\\', at + 1)) {
                const std::string folder = directory.substr(0, at);
                const std::string own = folder.substr(folder.rfind('\\') + 1);
                if (folder.size() > 1 && host_of(own) != lower(own))
                    lines.push_back(label + "\t" + folder + "\t" + escaped_name(host_of(own)));
                if (at == std::string::npos) break;
            }
        }
        const std::string file_path = (directory == "\\" ? "" : directory) + "\\" + name;
        lines.push_back(label + "\t" + file_path + "\t" + escaped_name(host_of(name)));
    }
    std::fclose(in);
    sort_unique(lines);
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    write_text(path, out);
}

// ---- one folder of many files ----

// A name of file number n in one of the shapes a folder of very many files
// takes: "mix", the disk's own mix of every kind; "mixed", half "f_%06u.txt"
// and half two words and a number ("Sunset beach 102518.png"), whose
// aliases of bases alike come in interleaved ascending runs; "camera",
// "IMG_20240615_142233.jpg"; "random", random letters, digits and blanks,
// 20 to 60 bytes; "prefix", one long beginning shared by all.
std::string flat_name(const std::string& shape, std::uint64_t n, Random& r) {
    if (shape == "mix") return file_name(n, r);
    if (shape == "mixed") {
        if (n % 2 == 0) {
            char name[32];
            std::snprintf(name, sizeof name, "f_%06llu.txt", static_cast<unsigned long long>(n / 2));
            return name;
        }
        return capitalised(word(r)) + " " + word(r) + " " + std::to_string(n / 2) + ".png";
    }
    if (shape == "camera") {
        // Seconds apart, as shots are; unique since each has a slot of its own.
        const time_t when = 1577836800 + static_cast<time_t>(n * 37 + r.below(37));
        struct tm t;
        gmtime_r(&when, &t);
        char name[40];
        std::snprintf(name, sizeof name, "IMG_%04d%02d%02d_%02d%02d%02d.jpg", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
        return name;
    }
    if (shape == "random") {
        static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_";
        std::string name;
        const std::uint64_t length = 15 + r.below(41);
        for (std::uint64_t i = 0; i < length; ++i) name += chars[r.below(sizeof chars - 1)];
        return name + " " + base36(n) + "." + extension(r);
    }
    if (shape == "prefix") return "Backup of the accounts department shared drive, part " + std::to_string(n) + ".dat";
    std::fprintf(stderr, "make_inputs: no such shape: %s\n", shape.c_str());
    std::exit(2);
}

void make_flat(const std::string& root, std::uint64_t files, const std::string& label, const std::string& shape) {
    Random r(5);
    make_root(root, label);
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) fail(root);
    for (std::uint64_t n = 0; n < files; ++n) {
        const std::string name = flat_name(shape, n, r);
        make_file(fd, name, 0, file_time(r), root + "/" + name);
    }
    close(fd);
}

std::uint64_t number(const char* text) {
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') {
        std::fprintf(stderr, "make_inputs: not a number: %s\n", text);
        std::exit(2);
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "disk" && (argc == 6 || argc == 7)) {
        make_disk(argv[2], number(argv[3]), std::max<std::uint64_t>(1, number(argv[4])), argv[5],
                  argc == 7 ? number(argv[6]) : UINT64_MAX);
    } else if (what == "chain" && argc == 5) {
        make_chain(argv[2], number(argv[3]), argv[4], false);
    } else if (what == "catalogue" && argc == 5) {
        make_catalogue(argv[2], number(argv[3]), number(argv[4]));
    } else if (what == "names" && argc == 4) {
        make_names(argv[2], argv[3]);
    } else if (what == "flat" && (argc == 5 || argc == 6)) {
        make_flat(argv[2], number(argv[3]), argv[4], argc == 6 ? argv[5] : "mix");
    } else if (what == "bare_chain" && argc == 5) {
        make_chain(argv[2], number(argv[3]), argv[4], true);
    } else {
        std::fprintf(stderr,
                     "usage: make_inputs disk DIR FILES FOLDERS LABEL [MAX]\n"
                     "       make_inputs chain DIR LEVELS LABEL\n"
                     "       make_inputs catalogue FILE LINES DISKS\n"
                     "       make_inputs names CATALOGUE FILE\n"
                     "       make_inputs flat DIR FILES LABEL [SHAPE]\n"
                     "       make_inputs bare_chain DIR LEVELS LABEL\n");
        return 2;
    }
    return 0;
}
