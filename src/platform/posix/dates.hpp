// Host times packed as DOS dates and times (dates.cpp).
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/posix/fat.hpp"

namespace posix {

// A host time as DOS packs it, in local time; before 1980 is 1 Jan 1980,
// after 2107 is the last moment of 2107.
void pack_time(time_t when, std::uint16_t& date, std::uint16_t& time);
// A host time of a drive's entry as DOS packs it: on FAT the stored time
// as it stands (no TZ rule), elsewhere in local time (pack_time).
void pack_medium_time(time_t when, const Medium& medium, std::uint16_t& date, std::uint16_t& time);

}  // namespace posix
