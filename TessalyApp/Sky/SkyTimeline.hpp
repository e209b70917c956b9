#pragma once

#include "Platform/Foundation/TimeZone.hpp"
#include "TessalyEngine/Sky/SkyCoordinate.hpp"
#include "TessalyEngine/Sky/SkyLook.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace tessaly {

// The seven phases of a day, by the sun's elevation and whether it is before solar noon.
enum class SkyPhase { night, dawn, sunrise, day, goldenHour, sunset, dusk };
// "Night", "Dawn", "Sunrise", "Day", "Golden hour", "Sunset", "Dusk" (the localisation keys).
std::string_view titleKey(SkyPhase phase);

// One calendar day at the sky's coordinate. Dates are seconds since 1970-01-01 00:00 UTC.
struct SkyTimeline {
    struct Stop {
        double fraction = 0;  // 0 at dayStart, 1 at dayEnd
        double elevation = 0; // the sun's, in degrees
        SkyLook look;
    };

    double dayStart = 0;
    double dayEnd = 0;
    SkyCoordinate coordinate;
    platform::TimeZone timeZone = platform::TimeZone::utc();

    // The day holding `date` in `zone`: local midnight to the next local midnight (23 or 25
    // hours on days when the clocks change).
    static SkyTimeline day(double date, SkyCoordinate coordinate, platform::TimeZone zone);

    double length() const { return dayEnd - dayStart; }
    SkyPhase phase(double date) const;
    // `count` evenly spaced stops from dayStart to dayEnd; empty below 2.
    std::vector<Stop> stops(int count) const;
    // Where sunrise and sunset fall in the day, clamped to 0...1; none in polar day or night.
    std::optional<double> sunriseFraction() const;
    std::optional<double> sunsetFraction() const;
};

// The phase rule on its own: elevation and hour angle in degrees.
SkyPhase skyPhase(double elevation, double hourAngle);

} // namespace tessaly
