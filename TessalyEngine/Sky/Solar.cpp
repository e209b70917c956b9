/*
 * Computes the sun's place in the sky and its rise, noon and set from closed-form series, with no
 * state kept between calls. Both position() and times() start from orbit(), which turns a date
 * into declination and equation of time. position() combines these with the UTC time of day and
 * the longitude into an hour angle, then into elevation and azimuth. times() solves the same
 * geometry backwards for the hour angle at which the sun crosses the horizon. Angles stay in
 * degrees between steps and become radians only for trigonometry.
 */
#include "TessalyEngine/Sky/Solar.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::Solar {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSecondsPerDay = 86400;
// cos(90.833 degrees): rise and set with the sun's centre 0.833 degrees below the horizon.
constexpr double kCosineOfRiseZenith = -0.01453808050249674;

double radians(double degrees) {
    return degrees * kPi / 180;
}
double degrees(double radians) {
    return radians * 180 / kPi;
}

// Seconds since the UTC midnight that starts the date's UTC day.
double utcMidnight(double date) {
    // Floor, not truncation, keeps dates before 1970 on the right day: -1 gives -86400, not 0.
    return std::floor(date / kSecondsPerDay) * kSecondsPerDay;
}

} // namespace

Orbit orbit(double date) {
    const double julianDay = date / kSecondsPerDay + 2440587.5;
    // Julian centuries since noon on 1 January 2000, the variable of the polynomials below.
    const double t = (julianDay - 2451545) / 36525;

    const double meanLongitude = std::fmod(280.46646 + t * (36000.76983 + 0.0003032 * t), 360);
    const double meanAnomaly = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    const double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);

    const double m = radians(meanAnomaly);
    const double centre = std::sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                          std::sin(2 * m) * (0.019993 - 0.000101 * t) + std::sin(3 * m) * 0.000289;
    const double omega = 125.04 - 1934.136 * t;
    const double apparentLongitude =
        meanLongitude + centre - 0.00569 - 0.00478 * std::sin(radians(omega));

    const double meanObliquity =
        23 + (26 + (21.448 - t * (46.815 + t * (0.00059 - 0.001813 * t))) / 60) / 60;
    const double obliquity = meanObliquity + 0.00256 * std::cos(radians(omega));

    const double declination =
        degrees(std::asin(std::sin(radians(obliquity)) * std::sin(radians(apparentLongitude))));

    const double y = std::pow(std::tan(radians(obliquity) / 2), 2);
    const double l0 = radians(meanLongitude);
    const double e = eccentricity;
    const double equation = y * std::sin(2 * l0) - 2 * e * std::sin(m) +
                            4 * e * y * std::sin(m) * std::cos(2 * l0) -
                            0.5 * y * y * std::sin(4 * l0) - 1.25 * e * e * std::sin(2 * m);
    // The equation comes out in radians; the earth turns one degree in four minutes, hence the
    // factor 4.
    return {.declination = declination, .equationOfTime = degrees(equation) * 4};
}

SolarPosition position(double date, double latitude, double longitude) {
    const auto [declination, equationOfTime] = orbit(date);
    const double minutes = (date - utcMidnight(date)) / 60;
    double solarTime = std::fmod(4 * longitude + (equationOfTime + minutes), 1440);
    // fmod keeps the sign of its argument. At longitude -90 and 01:00 UTC, ignoring the equation
    // of time, -300 becomes 1140 minutes, an hour angle of 105 degrees.
    if (solarTime < 0) solarTime += 1440;
    // A remainder just below zero rounds up to 1440 when the day is added back.
    if (solarTime >= 1440) solarTime = 0;
    const double hourAngle = solarTime / 4 - 180;

    const double phi = radians(latitude);
    const double delta = radians(declination);
    const double h = radians(hourAngle);
    // Rounding can push the cosine just past 1, where acos would return not a number.
    const double cosZenith = std::clamp(
        std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(h), -1.0, 1.0);
    const double elevation = 90 - degrees(std::acos(cosZenith));

    // atan2 measures from south, positive towards west; adding 180 turns that into clockwise from
    // north.
    double azimuth =
        std::fmod(degrees(std::atan2(std::sin(h), std::cos(h) * std::sin(phi) -
                                                      std::tan(delta) * std::cos(phi))) +
                      180,
                  360);
    if (azimuth < 0) azimuth += 360;
    if (azimuth >= 360) azimuth = 0;
    return {.elevation = elevation, .azimuth = azimuth, .hourAngle = hourAngle};
}

std::optional<SunTimes> times(double around, double latitude, double longitude) {
    const auto [declination, equationOfTime] = orbit(around);
    const double phi = radians(latitude);
    const double delta = radians(declination);
    const double cosHalfDay =
        kCosineOfRiseZenith / (std::cos(phi) * std::cos(delta)) - std::tan(phi) * std::tan(delta);
    // Not a number, or the sun stays above (<= -1) or below (>= 1) the horizon all day.
    if (!(std::abs(cosHalfDay) < 1)) return std::nullopt;

    // On the equator at declination 0 this is 90.833 degrees, or 21800 seconds, either side of
    // noon.
    const double halfDay = degrees(std::acos(cosHalfDay)) * 4 * 60;
    double noon = utcMidnight(around) + (720 - 4 * longitude - equationOfTime) * 60;
    // The noon of the UTC day may belong to a neighbouring solar day. At longitude 150 and 20:00
    // UTC it falls near 02:00, 18 hours back, so a day is added.
    if (noon - around > 43200) noon -= kSecondsPerDay;
    if (around - noon > 43200) noon += kSecondsPerDay;
    return SunTimes{.sunrise = noon - halfDay, .solarNoon = noon, .sunset = noon + halfDay};
}

} // namespace tessaly::Solar
