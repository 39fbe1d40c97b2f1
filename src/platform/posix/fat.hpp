// FAT media as DOS sees them: the short names stored beside the long ones,
// and the local times stored there, which the kernel turned into UTC with
// a fixed offset. Only files of this directory and the tests of these
// pieces include it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace posix {

// A drive's directory as dated and named: on a FAT mount (`fat`), the host
// time plus `offset` seconds is the time stored on the medium, and its
// short names are written in `code_page` (as iconv names it: "CP437"; ""
// when not known).
struct Medium {
    bool fat = false;
    long long offset = 0;
    std::string code_page;
    bool operator==(const Medium&) const = default;
};

// The seconds that take a FAT mount's host time back to the stored local
// time: the mount's time_offset= minutes (options as the mount table gives
// a filesystem's own options), 0 with tz=UTC, else the kernel's timezone
// (minutes west of Greenwich, as gettimeofday gives it).
long long fat_time_offset(std::string_view options, int kernel_minutes_west);

// The code page of a FAT mount's short names, as iconv names it, from its
// options (codepage=850: "CP850"); "" when they name none.
std::string fat_code_page(std::string_view options);

// The medium of a drive's host directory: FAT when statfs says so, dated
// by the offset of its mount (the last one of its device in the mount
// table) and the kernel's timezone now.
Medium medium_of(const std::string& directory);

// A short name as DOS shows it: ASCII letters upper-cased, and in valid
// UTF-8 text every letter through Unicode's simple upper-case mapping. With
// a code page, a letter whose capital that code page cannot write stays as
// it is: the medium stores it so (`à` in code page 437), and so DOS shows
// it; one that has a capital there was stored as that capital.
std::string dos_upper(std::string_view name, const std::string& code_page = "");

// Whether a short name may stand on the screen and in the catalogue: no
// code below 32, no 127, no C1 control code (a damaged medium may hold
// any byte).
bool showable_short_name(std::string_view name);

// One entry of a FAT directory as the kernel hands it out: the name a
// directory read gives (`host`; at most 255 bytes of it, as the kernel
// cuts it) and the short name stored beside it, upper-cased.
struct ShortName {
    std::string host;
    std::string dos;
};

// The short names of the FAT directory open as fd (read from its start;
// the offset is at the start again after), in byte order of `host`, "."
// and ".." left out, each as shown however wide. False when the kernel
// refuses the read, or hands out a short name that cannot be shown, or
// two names alike.
bool read_short_names(int fd, const std::string& code_page, std::vector<ShortName>& names);

// The short name listed for a host name, or null: the names are those
// read_short_names gave.
const ShortName* short_name_of(const std::vector<ShortName>& names, std::string_view host);

}  // namespace posix
