// Host start-up: the host's own command-line options (drives, memory figure,
// the catalogue-wide requests, help, version) and the memory the host has,
// then the DOS services and the console.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/files.hpp"
#include "platform/posix/posix.hpp"
#include "quarv_version.hpp"

namespace posix {

namespace {

// The largest --memory figure: any 32-bit count of bytes.
constexpr std::uint64_t memory_limit = 4294967295u;

const char usage_text[] =
    "Usage: quarv [HOST OPTIONS] [d:] [-d:path\\file] [fxu]\n"
    "\n"
    "Host options (each begins with --):\n"
    "  --drive X=PATH   drive X: (A to Z) is the host directory PATH; may be\n"
    "                   given again, the last one for a letter wins; C: is the\n"
    "                   home directory unless this says otherwise\n"
    "  --drive X=PATH/* drive X: is the one filesystem mounted in PATH\n"
    "  --memory=BYTES   the available-memory figure, 0 to 4294967295:\n"
    "                   BYTES / 53 - 1 files fit on one disk; the default is\n"
    "                   the memory the host has available\n"
    "  --find PATTERN   search the catalogue by the files' real names (or, for\n"
    "                   a PATTERN with a /, real paths) instead of cataloguing,\n"
    "                   as in: quarv --find '*.jpeg' '-d:\\cat\\disks'\n"
    "  --disks          list the catalogue's disks: files, bytes, identity\n"
    "  --duplicates     list the files the catalogue holds more than once\n"
    "  --disk LABEL     with --find or --duplicates: only that disk's files\n"
    "  --remove LABEL   take a disk out of the catalogue (its backup is kept)\n"
    "  --help           show this text and exit\n"
    "  --version        show the version and exit\n"
    "  --               end of the host options: the rest goes to the program\n"
    "\n"
    "Program arguments:\n"
    "  d:               the drive whose disks are catalogued, A through F\n"
    "                   (colon required; A: when not given)\n"
    "  -d:path\\file     drive, path and name of the catalogue, without the\n"
    "                   extension (c:\\quarv when not given: c:\\quarv.cat)\n"
    "  f                force a prompt for a new label on every disk\n"
    "  x                force a cross-reference list (after the last disk)\n"
    "  u                force all upper case in the catalogue\n"
    "  The letters f, x and u may be given together, as in fxu.\n"
    "\n"
    "The manual page tells the rest: man quarv\n";

// Reports a bad host option; the program then ends with status 2.
bool refuse(int& status, const std::string& message) {
    std::fprintf(stderr, "quarv: %s\nTry 'quarv --help' for more information.\n", message.c_str());
    status = 2;
    return false;
}

const char* const request_names[] = {"", "--find", "--disks", "--duplicates", "--remove"};

// Takes one of the catalogue-wide options; another of them given too is
// refused. The same one again: the last one wins.
bool ask(HostSettings& settings, CatalogRequest::Kind kind, const std::string& value, int& status) {
    CatalogRequest& request = settings.request;
    if (request.kind != CatalogRequest::catalog && request.kind != kind)
        return refuse(status, std::string("options '") + request_names[request.kind] + "' and '" + request_names[kind] +
                                  "' cannot be given together");
    request.kind = kind;
    request.value = value;
    return true;
}

}  // namespace

// However long its path: the C library finds one longer than the kernel
// tells by going up from it.
std::string working_directory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) return "";
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// PATH made absolute against the working directory. Only empty and "."
// components are dropped: ".." and symbolic links are left for the host
// to follow at every use.
bool absolute_path(const std::string& path, std::string& result) {
    std::string joined = path;
    if (path[0] != '/') {
        std::string base = working_directory();
        if (base.empty()) return false;
        joined = base + "/" + path;
    }
    result.clear();
    std::size_t at = 0;
    while (at < joined.size()) {
        std::size_t end = joined.find('/', at);
        if (end == std::string::npos) end = joined.size();
        std::string_view part(joined.data() + at, end - at);
        if (!part.empty() && part != ".") {
            result += '/';
            result += part;
        }
        at = end + 1;
    }
    if (result.empty()) result.push_back('/');
    return true;
}

bool take_drive(const std::string& value, HostSettings& settings, int& status) {
    char letter = value.empty() ? '\0' : value[0];
    bool letter_ok = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    if (!letter_ok || value.size() < 2 || value[1] != '=')
        return refuse(status, "bad drive '" + value + "': give it as X=PATH, X a letter from A to Z");
    std::string path = value.substr(2);
    if (path.empty()) return refuse(status, "no directory given for drive " + value.substr(0, 1));
    // PATH/* is a folder of mount points; "/*" alone is the root folder.
    bool mounts = path.size() >= 2 && path.compare(path.size() - 2, 2, "/*") == 0;
    if (mounts) path.resize(path.size() == 2 ? 1 : path.size() - 2);
    std::string absolute;
    if (!absolute_path(path, absolute))
        return refuse(
            status, std::string("cannot find the working directory for drive ") + letter + ": " + std::strerror(errno));
    int index = (letter >= 'a' ? letter - 'a' : letter - 'A');
    settings.drive_path[index] = absolute;
    settings.drive_mounts[index] = mounts;
    return true;
}

bool take_memory(const std::string& value, HostSettings& settings, int& status) {
    std::uint64_t number = 0;
    bool ok = !value.empty();
    for (char c : value) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        number = number * 10 + static_cast<unsigned>(c - '0');
        if (number > memory_limit) {
            ok = false;
            break;
        }
    }
    if (!ok) return refuse(status, "bad memory figure '" + value + "': give a number from 0 to 4294967295");
    settings.memory_given = true;
    settings.memory = static_cast<std::uint32_t>(number);
    return true;
}

}  // namespace

bool parse_host_options(int argc, char** argv, HostSettings& settings, std::vector<std::string>& dos_arguments,
                        int& status) {
    settings = HostSettings{};
    dos_arguments.clear();
    status = 0;
    dos_arguments.push_back(argc > 0 && argv[0] != nullptr ? argv[0] : "quarv");
    bool host_options_ended = false;
    const char* answer = nullptr;  // the text of --help or --version
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (host_options_ended || argument.compare(0, 2, "--") != 0) {
            dos_arguments.push_back(argument);
            continue;
        }
        if (argument == "--") {
            host_options_ended = true;
            continue;
        }
        std::size_t equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        bool inline_value = equals != std::string::npos;
        std::string value = inline_value ? argument.substr(equals + 1) : "";
        if (name == "--disks" || name == "--duplicates") {
            if (inline_value) return refuse(status, "option '" + name + "' takes no value");
            if (!ask(settings, name == "--disks" ? CatalogRequest::disks : CatalogRequest::duplicates, "", status))
                return false;
            continue;
        }
        if (name == "--drive" || name == "--memory" || name == "--find" || name == "--disk" || name == "--remove") {
            if (!inline_value) {
                if (i + 1 >= argc) return refuse(status, "option '" + name + "' needs a value");
                value = argv[++i];
            }
            if (name == "--find" || name == "--remove") {
                if (!ask(settings, name == "--find" ? CatalogRequest::find : CatalogRequest::remove, value, status))
                    return false;
                settings.find = name == "--find";
                if (settings.find) settings.find_pattern = value;
                continue;
            }
            if (name == "--disk") {
                settings.request.one_disk = true;
                settings.request.disk = value;
                continue;
            }
            bool taken = name == "--drive" ? take_drive(value, settings, status) : take_memory(value, settings, status);
            if (!taken) return false;
        } else if (name == "--help" || name == "--version") {
            if (inline_value) return refuse(status, "option '" + name + "' takes no value");
            // Answered once every option is known to be good.
            if (answer == nullptr) answer = name == "--help" ? usage_text : "quarv " QUARV_VERSION "\n";
        } else {
            return refuse(status, "unknown option '" + name + "'");
        }
    }
    const CatalogRequest& asked = settings.request;
    if (asked.one_disk && asked.kind != CatalogRequest::find && asked.kind != CatalogRequest::duplicates)
        return refuse(status, "option '--disk' goes with '--find' or '--duplicates' only");
    if (answer != nullptr) {
        std::fputs(answer, stdout);
        std::fflush(stdout);
        return false;
    }
    return true;
}

std::uint32_t host_memory(const char* meminfo) {
    std::FILE* f = std::fopen(meminfo, "re");
    if (f == nullptr) return dos_memory;
    char line[256];
    unsigned long long kb = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr)
        found = std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1;
    std::fclose(f);
    if (!found) return dos_memory;
    if (kb > memory_limit / 1024) return static_cast<std::uint32_t>(memory_limit);
    return static_cast<std::uint32_t>(kb * 1024);
}

}  // namespace posix

// The DOS services' start and end on this host.
using namespace posix;

namespace {

CatalogRequest request;

}  // namespace

bool start_host(int argc, char** argv, std::vector<std::string>& dos_arguments, int& status) {
    HostSettings settings;
    if (!parse_host_options(argc, argv, settings, dos_arguments, status)) return false;
    static std::unique_ptr<Dos> host = make_posix_dos(settings);
    dos = host.get();
    request = settings.request;
    // A run that only reads the catalogue reads no keys: the terminal is
    // left as it is. One that rewrites it (a removal too) is one the
    // ending signals and a closed output must not cut short.
    if (request.kind == CatalogRequest::catalog || request.kind == CatalogRequest::remove) console_start();
    return true;
}

const CatalogRequest& catalog_request() { return request; }

void stop_host() {
    remove_scratch_files();
    console_stop();
}
