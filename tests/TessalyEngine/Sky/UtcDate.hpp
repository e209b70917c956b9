/*
 * Gives the sky tests fixed instants that do not depend on the machine's time zone.
 */
#pragma once

#include <chrono>

namespace tessaly::testing {

// Seconds since 1970-01-01 00:00 UTC of a UTC calendar moment.
inline double utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                  double second = 0) {
    using namespace std::chrono;
    const sys_days date =
        year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // Whole days are scaled first, then the time is added: 1970-01-02 01:00 gives 86400 + 3600 =
    // 90000.
    return static_cast<double>(date.time_since_epoch().count()) * 86400 + hour * 3600.0 +
           minute * 60.0 + second;
}

} // namespace tessaly::testing
