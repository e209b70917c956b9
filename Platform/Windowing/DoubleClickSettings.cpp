/*
 * Works out how far apart in time and place two presses may come to count as a double click. Both
 * XSETTINGS values, and GNOME's time as a fallback, pass a plausibility check before they replace
 * the defaults. GNOME's time comes from a separate process: askGnomeTime runs the tool,
 * gnomeTimeFrom parses its output, and the caller hands the result to from.
 */
#include "Platform/Windowing/DoubleClickSettings.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tessaly::platform {

namespace {

// Times and distances no desktop would set (a garbled property, a zero) are passed over.
bool reasonableTime(int milliseconds) { return milliseconds >= 50 && milliseconds <= 5000; }
// Both ends count, so 1 and 200 pixels pass while 0 and 201 do not.
bool reasonableDistance(int pixels) { return pixels >= 1 && pixels <= 200; }

} // namespace

DoubleClickSettings DoubleClickSettings::from(std::optional<int> xsettingsTime, std::optional<int> xsettingsDistance,
                                              std::optional<int> gnomeTime, double scale) {
    DoubleClickSettings settings;
    // GNOME's time is looked at when the XSETTINGS one is missing or implausible: 0 from XSETTINGS
    // and 400 from GNOME give 0.4 seconds.
    if (xsettingsTime && reasonableTime(*xsettingsTime)) settings.interval = *xsettingsTime / 1000.0;
    else if (gnomeTime && reasonableTime(*gnomeTime)) settings.interval = *gnomeTime / 1000.0;
    // 10 pixels at scale 2 become 5 points. The plausibility check is on pixels, before scaling,
    // and a scale of zero or less counts as 1, which avoids a division by zero.
    if (xsettingsDistance && reasonableDistance(*xsettingsDistance))
        settings.distance = *xsettingsDistance / (scale > 0 ? scale : 1);
    return settings;
}

std::optional<int> DoubleClickSettings::gnomeTimeFrom(std::string_view printed) {
    // The tool's output may end in a newline, which from_chars would leave unread and the check
    // below would then refuse. Blank output gives no value.
    const auto lastDigit = printed.find_last_not_of(" \t\r\n");
    if (lastDigit == std::string_view::npos) return std::nullopt;
    printed = printed.substr(0, lastDigit + 1);
    // The number is what follows the last blank: "int32 400" has it at index 5, so parsing starts
    // at 6; without a blank the whole text is parsed.
    const auto space = printed.find_last_of(" \t");
    const std::string_view number = printed.substr(space == std::string_view::npos ? 0 : space + 1);
    int value = 0;
    const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The number must use up all the text: "400ms" is refused, as is a value too large for int.
    if (failure != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

void DoubleClickSettings::askGnomeTime(MainLoop& loop, std::function<void(std::optional<int>)> done) {
    // Asked of GNOME's own tool, in a process of its own: GSettings in this process would tie it
    // to the session bus, and end it when that bus goes.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const auto tool = ProgramAnswer::onPath("gsettings");
    // The variable may list several names, as in "ubuntu:GNOME", hence the search inside it. The
    // empty answer also goes through the loop, so callers get it the same way in either case.
    if (!desktop || std::string_view(desktop).find("GNOME") == std::string_view::npos || !tool) {
        loop.async([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    ProgramAnswer::ask(loop,
                       {.executable = *tool, .arguments = {"get", "org.gnome.desktop.peripherals.mouse", "double-click"}},
                       [done = std::move(done)](std::optional<std::string> printed) {
                           done(printed ? gnomeTimeFrom(*printed) : std::nullopt);
                       });
}

} // namespace tessaly::platform
