#pragma once

#include "Platform/Foundation/TimeZone.hpp"

namespace tessaly::platform {

// The parts of a moment on the Gregorian calendar in one time zone.
struct DateComponents {
    int year = 1970;
    int month = 1; // 1 = January
    int day = 1;   // of the month, from 1
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 5;   // 1 = Sunday ... 7 = Saturday (1970-01-01 was a Thursday)
    int dayOfYear = 1; // from 1
    bool operator==(const DateComponents&) const = default;
};

// The Gregorian calendar in one time zone (ICU underneath). Dates are seconds since
// 1970-01-01 00:00 UTC. Every member may be used from any thread.
class Calendar {
public:
    explicit Calendar(TimeZone zone = TimeZone::current());

    const TimeZone& timeZone() const { return mZone; }

    DateComponents components(double date) const;
    // The moment of year, month, day, hour, minute and second of `components` (weekday and day
    // of year are not read). Out-of-range fields carry over (month 13 is January of the next
    // year). A wall time skipped by a daylight-saving change moves forward by the gap (02:30 on a
    // day that jumps from 02:00 to 03:00 is 03:30); a repeated one is its later occurrence.
    double date(const DateComponents& components) const;
    // The first moment of the calendar day holding `date` (midnight, or the first hour that
    // exists when the clocks skipped midnight).
    double startOfDay(double date) const;
    // The same wall-clock time `days` calendar days later (or earlier).
    double addingDays(double date, int days) const;

private:
    TimeZone mZone;
};

} // namespace tessaly::platform
