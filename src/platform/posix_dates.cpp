// Host times as DOS packs them into a directory entry's date and time.
#include <algorithm>
#include <climits>
#include <ctime>

#include "platform/posix_fs.hpp"

// Breaks the time down in the host's local zone and clamps it to what the two packed words can
// hold, 1980 to 2107, as the year gets only seven bits.
void pack_time(time_t when, std::uint16_t& date, std::uint16_t& time) {
    struct tm local {};
    int year;
    if (localtime_r(&when, &local) == nullptr) {
        year = when < 0 ? 0 : INT_MAX;
    } else {
        year = local.tm_year + 1900;
    }
    if (year < 1980) {
        date = static_cast<std::uint16_t>((1 << 5) | 1);
        time = 0;
    } else if (year > 2107) {
        date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
        time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    } else {
        // A leap second of 60 would halve to 30; capped at 59 it gives 29, the last two-second
        // step.
        int second = std::min(local.tm_sec, 59);
        date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
        time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2));
    }
}
