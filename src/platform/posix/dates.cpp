// Host times as DOS packs them into a directory entry's date and time.
#include <algorithm>
#include <climits>
#include <ctime>

#include "platform/posix/dates.hpp"

namespace posix {

namespace {

// The fields of a time (null when it has none) as DOS packs them.
void pack_fields(const struct tm* fields, time_t when, std::uint16_t& date, std::uint16_t& time) {
    int year;
    if (fields == nullptr) {
        year = when < 0 ? 0 : INT_MAX;
    } else {
        year = fields->tm_year + 1900;
    }
    if (year < 1980) {
        date = static_cast<std::uint16_t>((1 << 5) | 1);
        time = 0;
    } else if (year > 2107) {
        date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
        time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    } else {
        int second = std::min(fields->tm_sec, 59);
        date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((fields->tm_mon + 1) << 5) | fields->tm_mday);
        time = static_cast<std::uint16_t>((fields->tm_hour << 11) | (fields->tm_min << 5) | (second / 2));
    }
}

}  // namespace

void pack_time(time_t when, std::uint16_t& date, std::uint16_t& time) {
    struct tm local {};
    pack_fields(localtime_r(&when, &local), when, date, time);
}

void pack_medium_time(time_t when, const Medium& medium, std::uint16_t& date, std::uint16_t& time) {
    if (!medium.fat) {
        pack_time(when, date, time);
        return;
    }
    // The stored local time, its fields as they stand.
    const time_t stored = when + static_cast<time_t>(medium.offset);
    struct tm fields {};
    pack_fields(gmtime_r(&stored, &fields), stored, date, time);
}

}  // namespace posix
