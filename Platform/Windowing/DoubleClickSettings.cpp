#include "Platform/Windowing/DoubleClickSettings.hpp"

#include "Platform/Foundation/Process.hpp"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaly::platform {

namespace {

// Times and distances no desktop would set (a garbled property, a zero) are passed over.
bool reasonableTime(int milliseconds) { return milliseconds >= 50 && milliseconds <= 5000; }
bool reasonableDistance(int pixels) { return pixels >= 1 && pixels <= 200; }

} // namespace

DoubleClickSettings DoubleClickSettings::from(std::optional<int> xsettingsTime, std::optional<int> xsettingsDistance,
                                              std::optional<int> gnomeTime, double scale) {
    DoubleClickSettings settings;
    if (xsettingsTime && reasonableTime(*xsettingsTime)) settings.interval = *xsettingsTime / 1000.0;
    else if (gnomeTime && reasonableTime(*gnomeTime)) settings.interval = *gnomeTime / 1000.0;
    if (xsettingsDistance && reasonableDistance(*xsettingsDistance))
        settings.distance = *xsettingsDistance / (scale > 0 ? scale : 1);
    return settings;
}

std::optional<int> DoubleClickSettings::gnomeTime() {
    // Asked of GNOME's own tool, in a process of its own: GSettings in this process would tie it
    // to the session bus, and end it when that bus goes.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktop || std::string_view(desktop).find("GNOME") == std::string_view::npos) return std::nullopt;
    const std::filesystem::path tool = "/usr/bin/gsettings";
    std::error_code error;
    if (!std::filesystem::exists(tool, error)) return std::nullopt;
    try {
        const auto outcome = Process::run({.executable = tool,
                                           .arguments = {"get", "org.gnome.desktop.peripherals.mouse", "double-click"},
                                           .standardOutput = ProcessStream::pipe,
                                           .standardError = ProcessStream::null});
        if (!outcome.termination.succeeded()) return std::nullopt;
        // "400", or with its type before it ("int32 400").
        const auto last = outcome.output.find_last_of(" \t", outcome.output.find_last_not_of(" \t\r\n"));
        const std::string number = outcome.output.substr(last == std::string::npos ? 0 : last + 1);
        int value = 0;
        const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (failure != std::errc() || end == number.data()) return std::nullopt;
        return value;
    } catch (const ProcessError&) {
        return std::nullopt;
    }
}

} // namespace tessaly::platform
