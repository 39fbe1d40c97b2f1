// FAT media: their short names through the kernel's directory read that
// hands out both names, and their stored local times.
#include "platform/posix/fat.hpp"

#include <iconv.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/dos_names.hpp"
#include "platform/posix/media.hpp"

#ifdef __linux__
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

namespace posix {

namespace {

// The kernel hands out at most this many bytes of a name.
constexpr std::size_t kernel_name_bytes = 255;

// Cuts a looked-up name to the length at which read_short_names stores it: a host name of 300
// bytes is searched by its first 255. Without the cut, a longer name would never equal its entry.
// The cut may fall inside a UTF-8 character, which does no harm because keys are compared only as
// bytes.
std::string_view kernel_key(std::string_view host) { return host.substr(0, kernel_name_bytes); }

// Whether a code page can write a character (UTF-8 bytes), through iconv,
// opened when first asked.
class CodePage {
public:
    // Nothing is opened here, so dos_upper can make one for each name at little cost.
    explicit CodePage(const std::string& name) : name_(name) {}
    ~CodePage() {
        if (open_) ::iconv_close(converter_);
    }
    // A copy would close the same converter a second time.
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // True where the code page is not known: no letter is kept back then.
    bool writes(const utf8proc_uint8_t* character, std::size_t size) {
        // A failed open is remembered, so an unknown code page is tried once and not again for
        // each letter.
        if (!open_ && !failed_) {
            converter_ = ::iconv_open(name_.c_str(), "UTF-8");
            open_ = converter_ != reinterpret_cast<iconv_t>(-1);
            failed_ = !open_;
        }
        if (!open_) return true;
        ::iconv(converter_, nullptr, nullptr, nullptr, nullptr);
        // Holds one UTF-8 character, so size must not exceed 4.
        char in[4], out[16];
        std::memcpy(in, character, size);
        char* from = in;
        char* to = out;
        std::size_t left = size, room = sizeof out;
        // iconv fails on a character that the code page lacks; the whole input must also have been
        // consumed.
        return ::iconv(converter_, &from, &left, &to, &room) != static_cast<std::size_t>(-1) && left == 0;
    }

private:
    std::string name_;
    iconv_t converter_{};
    bool open_ = false;
    bool failed_ = false;
};

}  // namespace

// When several valid options name a code page, the last one wins: "codepage=437,codepage=850"
// gives "CP850". A value that is empty or not all digits is passed over and leaves the earlier
// result standing.
std::string fat_code_page(std::string_view options) {
    std::string page;
    while (!options.empty()) {
        std::size_t comma = options.find(',');
        std::string_view option = options.substr(0, comma);
        // Without a further comma the rest becomes empty, which ends the loop.
        options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
        if (option.substr(0, 9) == "codepage=" && option.size() > 9 &&
            option.find_first_not_of("0123456789", 9) == std::string_view::npos)
            page = "CP" + std::string(option.substr(9));
    }
    return page;
}

// Minutes west count against local time, hence the minus sign: -60 (one hour east) gives 3600
// seconds. A later valid option replaces that start value, so "time_offset=-90" gives -5400.
long long fat_time_offset(std::string_view options, int kernel_minutes_west) {
    // The kernel takes time_offset= from -24 to +24 hours, and shows a
    // zero offset as tz=UTC.
    long long offset = -60LL * kernel_minutes_west;
    while (!options.empty()) {
        std::size_t comma = options.find(',');
        std::string_view option = options.substr(0, comma);
        options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
        if (option == "tz=UTC") {
            offset = 0;
        } else if (option.substr(0, 12) == "time_offset=") {
            std::string_view digits = option.substr(12);
            int minutes = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), minutes);
            // The number must fill the whole option and lie within a day either way; otherwise the
            // offset found so far stays.
            if (error == std::errc() && end == digits.data() + digits.size() && minutes >= -24 * 60 &&
                minutes <= 24 * 60)
                offset = 60LL * minutes;
        }
    }
    return offset;
}

Medium medium_of(const std::string& directory) {
    Medium medium;
#ifdef __linux__
    struct statfs fs;
    struct stat st;
    // Any failure here, or another filesystem, yields the default medium: not FAT, offset 0, no
    // code page.
    if (::statfs(directory.c_str(), &fs) != 0 || fs.f_type != MSDOS_SUPER_MAGIC || ::stat(directory.c_str(), &st) != 0)
        return medium;
    medium.fat = true;
    struct timeval now;
    struct timezone zone {};
    if (::gettimeofday(&now, &zone) != 0) zone.tz_minuteswest = 0;
    // Stays empty when the table cannot be read or holds no matching mount; the offset then comes
    // from the kernel's timezone and the code page stays unknown.
    std::string options;
    std::vector<MountEntry> table;
    if (read_mount_table("/proc/self/mountinfo", table)) {
        for (auto it = table.rbegin(); it != table.rend(); ++it) {
            if (it->device == st.st_dev && (it->type == "vfat" || it->type == "msdos")) {
                options = it->options;
                break;
            }
        }
    }
    medium.offset = fat_time_offset(options, zone.tz_minuteswest);
    medium.code_page = fat_code_page(options);
#else
    (void)directory;
#endif
    return medium;
}

// Text that is not valid UTF-8 gets ASCII capitals only, over the whole name. With CP437, "é"
// becomes "É", since that page has the capital.
std::string dos_upper(std::string_view name, const std::string& code_page) {
    if (!valid_utf8(name)) return ascii_upper_text(name);
    CodePage page(code_page);
    std::string out;
    out.reserve(name.size());
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(name.size());
    while (left > 0) {
        utf8proc_int32_t code = 0;
        utf8proc_ssize_t n = utf8proc_iterate(at, left, &code);
        if (n <= 0) return ascii_upper_text(name);  // (valid_utf8 said it is)
        utf8proc_uint8_t bytes[4];
        utf8proc_int32_t upper = utf8proc_toupper(code);
        utf8proc_ssize_t m = utf8proc_encode_char(upper, bytes);
        // The converter is asked only about non-ASCII letters that change, so a plain ASCII name
        // never opens it.
        if (upper != code && code >= 0x80 && !code_page.empty() && !page.writes(bytes, static_cast<std::size_t>(m))) {
            out.append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(n));
        } else {
            out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(m));
        }
        // Advances by the length read, not the length written, as a capital may take fewer bytes:
        // "ı" has two, its capital "I" one.
        at += n;
        left -= n;
    }
    return out;
}

// Steps by whole characters, so the later bytes of a multibyte one are not tested as codes of
// their own. An empty name passes, which is why read_short_names tests for that separately.
bool showable_short_name(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        bool c1 = false;
        unsigned char c = static_cast<unsigned char>(name[i]);
        std::size_t length = host_char_at(name, i, c1);
        if (c1 || c < 32 || c == 127) return false;
        i += length;
    }
    return true;
}

bool read_short_names(int fd, const std::string& code_page, std::vector<ShortName>& names) {
    names.clear();
#ifdef __linux__
    // The ioctl continues from the descriptor's directory offset, so an earlier read would
    // otherwise hide entries.
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    struct __fat_dirent both[2];
    bool usable = true;
    for (;;) {
        int n;
        do {
            n = ::ioctl(fd, VFAT_IOCTL_READDIR_BOTH, both);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // Zero is the end of the directory; a negative result is a refusal and makes the whole
            // list unusable.
            usable = n == 0;
            break;
        }
        // both[0] is the short name; both[1] the long one, empty when the
        // entry has none, and then both[0] is also the name a read gives.
        std::string_view shortname(both[0].d_name, std::min<std::size_t>(both[0].d_reclen, kernel_name_bytes));
        // d_reclen serves as the name's length here, capped so that the view stays inside d_name.
        std::string_view longname(both[1].d_name, std::min<std::size_t>(both[1].d_reclen, kernel_name_bytes));
        std::string_view host = longname.empty() ? shortname : longname;
        if (host == "." || host == "..") continue;
        // One such name gives up the whole directory, not just this entry.
        if (shortname.empty() || !showable_short_name(shortname)) {
            usable = false;
            break;
        }
        // (One wider than 8.3 bytes as shown is kept: the rule names that
        // entry once the directory is listed.)
        names.push_back({std::string(host), dos_upper(shortname, code_page)});
    }
    // Two names alike in all the kernel hands out cannot be told apart.
    std::sort(names.begin(), names.end(), [](const ShortName& a, const ShortName& b) { return a.host < b.host; });
    auto same = [](const ShortName& a, const ShortName& b) { return a.host == b.host; };
    // Sorting has put equal hosts side by side. Two long names that share their first 255 bytes
    // meet here.
    if (std::adjacent_find(names.begin(), names.end(), same) != names.end()) usable = false;
    if (::lseek(fd, 0, SEEK_SET) != 0) usable = false;
    // A failure never leaves a partial list behind.
    if (!usable) names.clear();
    return usable;
#else
    (void)fd;
    return false;
#endif
}

// The result points into names, so it holds only until that vector changes or goes away.
const ShortName* short_name_of(const std::vector<ShortName>& names, std::string_view host) {
    std::string_view key = kernel_key(host);
    // The binary search relies on the order by host that read_short_names left.
    auto it = std::lower_bound(names.begin(), names.end(), key,
                               [](const ShortName& n, std::string_view k) { return n.host < k; });
    // The search stops at the first name not below the key, which may be a greater one.
    return it != names.end() && it->host == key ? &*it : nullptr;
}

}  // namespace posix
