// Seconds since the epoch of a UTC date and time, for giving test files
// fixed modification times.
#pragma once

#include <time.h>

inline long long utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<long long>(::timegm(&t));
}
