/*
 * Turns a moment, a place and a time zone into a calendar day, then answers questions about the
 * sun within it. The day's start and end are fixed first, and the samples and the sunrise and
 * sunset fractions are measured against that span, so they share one scale from 0 to 1. Phases
 * come from elevation and hour angle through a rule that needs no timeline.
 */
#include "TessalyApp/Sky/SkyTimeline.hpp"

#include "Platform/Foundation/Calendar.hpp"
#include "TessalyEngine/Sky/SkyPalette.hpp"
#include "TessalyEngine/Sky/Solar.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

std::string_view titleKey(SkyPhase phase) {
    switch (phase) {
    case SkyPhase::night: return "Night";
    case SkyPhase::dawn: return "Dawn";
    case SkyPhase::sunrise: return "Sunrise";
    case SkyPhase::day: return "Day";
    case SkyPhase::goldenHour: return "Golden hour";
    case SkyPhase::sunset: return "Sunset";
    case SkyPhase::dusk: return "Dusk";
    }
    return "Night";
}

// Tests run from high to low, so each limit belongs to the higher phase. A negative hour angle
// means before noon: 0° gives sunrise at -80 and sunset at 80, while 5° is golden hour on both
// sides.
SkyPhase skyPhase(double elevation, double hourAngle) {
    if (std::isnan(elevation)) return SkyPhase::night;
    const bool morning = hourAngle < 0;
    if (elevation >= 8) return SkyPhase::day;
    if (elevation >= 1.5) return SkyPhase::goldenHour;
    if (elevation >= -2.5) return morning ? SkyPhase::sunrise : SkyPhase::sunset;
    if (elevation >= -12) return morning ? SkyPhase::dawn : SkyPhase::dusk;
    return SkyPhase::night;
}

SkyTimeline SkyTimeline::day(double date, SkyCoordinate coordinate, platform::TimeZone zone) {
    const platform::Calendar calendar(zone);
    const double start = calendar.startOfDay(date);
    // Steps by calendar day instead of adding 86400 seconds, so a day with a clock change gets its
    // real length. The fallback keeps the length positive, which the divisions by it rely on.
    double end = calendar.addingDays(start, 1);
    if (!(end > start)) end = start + 86400;
    return {.dayStart = start, .dayEnd = end, .coordinate = coordinate, .timeZone = std::move(zone)};
}

SkyPhase SkyTimeline::phase(double date) const {
    const auto position = Solar::position(date, coordinate.latitude, coordinate.longitude);
    return skyPhase(position.elevation, position.hourAngle);
}

std::vector<SkyTimeline::Stop> SkyTimeline::stops(int count) const {
    std::vector<Stop> result;
    if (count < 2) return result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Dividing by count - 1 puts the last stop exactly on the day's end. With 289 stops the
        // spacing is 300 seconds on a 24-hour day and 312.5 on a 25-hour one.
        const double fraction = static_cast<double>(i) / (count - 1);
        const double moment = dayStart + length() * std::clamp(fraction, 0.0, 1.0);
        const double elevation = Solar::position(moment, coordinate.latitude, coordinate.longitude).elevation;
        result.push_back({.fraction = fraction, .elevation = elevation, .look = SkyPalette::look(elevation)});
    }
    return result;
}

namespace {

// Not-a-number is caught explicitly, since it would fail the comparison with zero and slip
// through.
double unitFraction(double value) {
    if (std::isnan(value) || value < 0) return 0;
    return std::min(value, 1.0);
}

} // namespace

std::optional<double> SkyTimeline::sunriseFraction() const {
    // Asks from the middle of the day, well away from both midnights, so that the times belong to
    // this day.
    const auto times = Solar::times(dayStart + length() * 0.5, coordinate.latitude, coordinate.longitude);
    if (!times) return std::nullopt;
    // A sunrise six hours after the start of a 24-hour day gives 0.25.
    return unitFraction((times->sunrise - dayStart) / length());
}

std::optional<double> SkyTimeline::sunsetFraction() const {
    const auto times = Solar::times(dayStart + length() * 0.5, coordinate.latitude, coordinate.longitude);
    if (!times) return std::nullopt;
    return unitFraction((times->sunset - dayStart) / length());
}

} // namespace tessaly
