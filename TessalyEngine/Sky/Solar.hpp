#pragma once

#include <optional>

namespace tessaly {

// Where the sun stands for one moment and place.
struct SolarPosition {
    // Degrees of the sun's centre above the geometric horizon, -90...90 (no refraction).
    double elevation = 0;
    // Degrees clockwise from true north (90 east, 180 south), 0 <= azimuth < 360.
    double azimuth = 0;
    // Degrees from local true solar noon, -180 <= hourAngle < 180: negative in the morning,
    // 15 degrees per hour.
    double hourAngle = 0;
    bool operator==(const SolarPosition&) const = default;
};

// Sunrise, solar noon and sunset of one solar day, as seconds since 1970-01-01 00:00 UTC.
struct SunTimes {
    double sunrise = 0;
    double solarNoon = 0;
    double sunset = 0;
    bool operator==(const SunTimes&) const = default;
};

// The sun from the low-precision solar equations (the ones of NOAA's solar calculator). Pure
// functions in double precision, callable from any thread. Dates are seconds since
// 1970-01-01 00:00 UTC; latitudes are positive north, longitudes positive east, in degrees.
namespace Solar {

struct Orbit {
    double declination = 0;    // degrees
    double equationOfTime = 0; // minutes
    bool operator==(const Orbit&) const = default;
};

Orbit orbit(double date);
SolarPosition position(double date, double latitude, double longitude);
// The sun's rise, culmination and set on the solar day whose noon lies within twelve hours of
// `around`. No value on a day of polar day or polar night. Rise and set are taken with the sun's
// centre 0.833 degrees below the horizon (refraction and the sun's radius).
std::optional<SunTimes> times(double around, double latitude, double longitude);

} // namespace Solar
} // namespace tessaly
