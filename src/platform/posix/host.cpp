// Host start-up: the host's own command-line options (drives, memory figure,
// help, version; the program's own handed on to it) and the memory the host
// has, then the DOS services and the console.
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/files.hpp"
#include "platform/posix/parts.hpp"
#include "platform/posix/posix.hpp"
#include "quarv_version.hpp"

namespace posix {

namespace {

// The largest --memory figure: any 32-bit count of bytes.
constexpr std::uint64_t memory_limit = 4294967295u;

// --help: the host's own options around the program's, then the
// program's arguments.
const char usage_head[] =
    "Usage: quarv [HOST OPTIONS] [d:] [-d:path\\file] [fxu]\n"
    "\n"
    "Host options (each begins with --):\n"
    "  --drive X=PATH   drive X: (A to Z) is the host directory PATH; may be\n"
    "                   given again, the last one for a letter wins; C: is the\n"
    "                   home directory unless this says otherwise\n"
    "  --drive X=PATH/* drive X: is the one filesystem mounted in PATH\n"
    "  --memory=BYTES   the available-memory figure, 0 to 4294967295:\n"
    "                   BYTES / 53 - 1 files fit on one disk; the default is\n"
    "                   the memory the host has available\n";
const char usage_tail[] =
    "  --help           show this text and exit\n"
    "  --version        show the version and exit\n"
    "  --               end of the host options: the rest goes to the program\n"
    "\n";
const char usage_end[] = "\nThe manual page tells the rest: man quarv\n";

// Reports a bad host option; the program then ends with status 2.
bool refuse(int& status, const std::string& message) {
    std::fprintf(stderr, "quarv: %s\nTry 'quarv --help' for more information.\n", message.c_str());
    status = 2;
    return false;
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

bool parse_host_options(int argc, char** argv, ProgramOptions& program, HostSettings& settings,
                        std::vector<std::string>& dos_arguments, int& status) {
    settings = HostSettings{};
    dos_arguments.clear();
    status = 0;
    dos_arguments.push_back(argc > 0 && argv[0] != nullptr ? argv[0] : "quarv");
    bool host_options_ended = false;
    bool help = false, version = false;  // answered once every option is known to be good
    std::string refusal;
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
        bool takes_value = false;
        const bool host_own = name == "--drive" || name == "--memory";
        const bool program_own = !host_own && program.knows(name, takes_value);
        if (host_own) takes_value = true;
        if (host_own || program_own) {
            if (!takes_value && inline_value) return refuse(status, "option '" + name + "' takes no value");
            if (takes_value && !inline_value) {
                if (i + 1 >= argc) return refuse(status, "option '" + name + "' needs a value");
                value = argv[++i];
            }
            if (program_own) {
                if (!program.take(name, value, refusal)) return refuse(status, refusal);
                continue;
            }
            bool taken = name == "--drive" ? take_drive(value, settings, status) : take_memory(value, settings, status);
            if (!taken) return false;
        } else if (name == "--help" || name == "--version") {
            if (inline_value) return refuse(status, "option '" + name + "' takes no value");
            if (!help && !version) (name == "--help" ? help : version) = true;
        } else {
            return refuse(status, "unknown option '" + name + "'");
        }
    }
    if (!program.check(refusal)) return refuse(status, refusal);
    if (help || version) {
        std::string answer;
        if (help) {
            answer = usage_head;
            answer.append(program.options_help());
            answer += usage_tail;
            answer.append(program.arguments_help());
            answer += usage_end;
        } else {
            answer = "quarv " QUARV_VERSION "\n";
        }
        std::fputs(answer.c_str(), stdout);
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

bool start_host(int argc, char** argv, ProgramOptions& options, std::vector<std::string>& dos_arguments, int& status) {
#ifdef __GLIBC__
    // Large blocks (a table of a million entries, its orders) are mapped
    // and given back whole when freed. glibc would otherwise raise that
    // bound to the largest block freed so far, and keep what later blocks
    // of that size leave between them: a tenth more memory on a walk of a
    // folder of a million files.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    HostSettings settings;
    if (!parse_host_options(argc, argv, options, settings, dos_arguments, status)) return false;
    static std::unique_ptr<Dos> host = make_posix_dos(settings);
    dos = host.get();
    set_parts_runner(run_parts_on_threads, parts_threads());
    // A run that only reads the catalogue reads no keys: the terminal is
    // left as it is. One that rewrites it is one the ending signals and a
    // closed output must not cut short.
    if (options.rewrites()) console_start();
    return true;
}

void stop_host() {
    remove_scratch_files();
    console_stop();
}
