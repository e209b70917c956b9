#pragma once

#include <string>
#include <string_view>

namespace tessaly {

// Dates and times of the lock-screen clocks, in the order and punctuation of a locale (ICU).
namespace LockScreenDateText {

struct Options {
    std::string locale;   // an ICU locale name ("en_US", "de_DE"); empty: the user's locale
    std::string timeZone; // a tz identifier; empty: the system's zone
};

// Abbreviated weekday, day and abbreviated month: "Mon, Dec 14".
std::string clockDate(double date, const Options& options = {});
// Hour and minute without an AM/PM marker: "9:41".
std::string clockTime(double date, const Options& options = {});
// Hour, minute, abbreviated AM/PM, weekday, month and day: "Mon, Dec 14, 9:41 AM".
std::string coverTime(double date, const Options& options = {});
// `date` (seconds since 1970) with the best pattern of the locale for an ICU skeleton.
std::string format(double date, std::string_view skeleton, const Options& options = {});
// The same, optionally with the AM/PM marker taken out of the pattern.
std::string formatPattern(double date, std::string_view skeleton, bool dropDayPeriod,
                          const Options& options);

} // namespace LockScreenDateText

} // namespace tessaly
