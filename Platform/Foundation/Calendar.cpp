/*
 * Turns moments, held as seconds, into calendar fields and back by handing both to an ICU calendar
 * that lives for one call. The time zone is the only state kept between calls, and the methods
 * here only read it. ICU counts in milliseconds and numbers months from 0, so each method converts
 * on the way in and out.
 */
#include "Platform/Foundation/Calendar.hpp"

#include "Platform/Foundation/IcuSupport.hpp"

#include <unicode/gregocal.h>

#include <cmath>

namespace tessaly::platform {
namespace {

// ICU calendars are mutable, so each call works on its own.
std::unique_ptr<icu::GregorianCalendar> makeCalendar(const TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar =
        std::make_unique<icu::GregorianCalendar>(*zone.impl().zone, icu::Locale::getRoot(), status);
    // Checked before the pointer is used: after a failed construction the calendar must not be
    // worked with.
    icu_support::check(status, "cannot make a Gregorian calendar");
    // Proleptic Gregorian: no switch to the Julian calendar in 1582.
    calendar->setGregorianChange(-INFINITY, status);
    icu_support::check(status, "cannot make a Gregorian calendar");
    return calendar;
}

int field(icu::Calendar& calendar, UCalendarDateFields which) {
    UErrorCode status = U_ZERO_ERROR;
    const int value = calendar.get(which, status);
    icu_support::check(status, "cannot read a calendar field");
    return value;
}

// ICU's set() only records fields; getTime() is what resolves them into a moment, so an impossible
// combination shows up here.
double milliseconds(icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate time = calendar.getTime(status);
    icu_support::check(status, "cannot compute a calendar date");
    return time;
}

} // namespace

Calendar::Calendar(TimeZone zone) : mZone(std::move(zone)) {}

DateComponents Calendar::components(double date) const {
    auto calendar = makeCalendar(mZone);
    UErrorCode status = U_ZERO_ERROR;
    // Floor, not truncation, keeps moments before 1970 in the right second: -0.0004 becomes -1 ms,
    // thus 23:59:59 of the day before in UTC, where truncation would give 00:00:00.
    calendar->setTime(std::floor(date * 1000.0), status);
    icu_support::check(status, "cannot set a calendar date");
    return {
        .year = field(*calendar, UCAL_EXTENDED_YEAR),
        .month = field(*calendar, UCAL_MONTH) + 1,
        .day = field(*calendar, UCAL_DATE),
        .hour = field(*calendar, UCAL_HOUR_OF_DAY),
        .minute = field(*calendar, UCAL_MINUTE),
        .second = field(*calendar, UCAL_SECOND),
        .weekday = field(*calendar, UCAL_DAY_OF_WEEK),
        .dayOfYear = field(*calendar, UCAL_DAY_OF_YEAR),
    };
}

double Calendar::date(const DateComponents& components) const {
    auto calendar = makeCalendar(mZone);
    // A new ICU calendar holds the current time; without clearing it, the present milliseconds
    // would end up in the result.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, components.year);
    calendar->set(UCAL_MONTH, components.month - 1);
    calendar->set(UCAL_DATE, components.day);
    calendar->set(UCAL_HOUR_OF_DAY, components.hour);
    calendar->set(UCAL_MINUTE, components.minute);
    calendar->set(UCAL_SECOND, components.second);
    return milliseconds(*calendar) / 1000.0;
}

double Calendar::startOfDay(double date) const {
    auto day = components(date);
    day.hour = day.minute = day.second = 0;
    return this->date(day);
}

double Calendar::addingDays(double date, int days) const {
    auto calendar = makeCalendar(mZone);
    UErrorCode status = U_ZERO_ERROR;
    // The fraction is set aside and added back unchanged. In UTC, -0.25 plus one day splits into
    // -1 and 0.75 and gives 86399 + 0.75 = 86399.75.
    const double whole = std::floor(date);
    calendar->setTime(whole * 1000.0, status);
    calendar->add(UCAL_DATE, days, status);
    // One check covers both calls, since ICU functions do nothing when handed a status that
    // already failed.
    icu_support::check(status, "cannot add days to a date");
    return milliseconds(*calendar) / 1000.0 + (date - whole);
}

} // namespace tessaly::platform
