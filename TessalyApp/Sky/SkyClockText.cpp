/*
 * Formats dates as clock text and day phases as localised titles, keeping one calendar between
 * calls.
 */
#include "TessalyApp/Sky/SkyClockText.hpp"

#include "Platform/Foundation/Calendar.hpp"
#include "TessalyApp/L.hpp"

#include <cstdio>
#include <optional>

namespace tessaly::SkyClockText {

std::string text(double date) {
    static std::optional<platform::Calendar> calendar;
    auto zone = platform::TimeZone::current();
    if (!calendar || !(calendar->timeZone() == zone)) calendar.emplace(std::move(zone));
    const auto parts = calendar->components(date);
    char buffer[8];
    // The remainders hold each number to two digits, so text and terminator fit the buffer even
    // with two minus signs.
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", parts.hour % 100, parts.minute % 100);
    return buffer;
}

std::string phaseTitle(SkyPhase phase) {
    return L(titleKey(phase));
}

std::string phaseTitle(const SkyTimeline& timeline, double date) {
    return phaseTitle(timeline.phase(date));
}

} // namespace tessaly::SkyClockText
