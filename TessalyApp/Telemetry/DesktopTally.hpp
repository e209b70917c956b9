#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// Seconds the desktop showed each wallpaper (or "_sky" for the live sky) since the last report,
// and the interval running now. Dates are seconds since 1970.
struct DesktopTally {
    // Longer intervals (a sleep that sent no notice, a clock jump) are dropped whole.
    static constexpr double kLongestInterval = 93'600;
    // Time of ids beyond this many is dropped; the known ones keep counting.
    static constexpr std::size_t kMostIds = 300;
    // More seconds than one id can have gathered between two reports (ten years): a stored
    // value beyond this, negative or not a number is damage and is dropped.
    static constexpr double kMostSeconds = 315'360'000;

    std::map<std::string, double> seconds;
    std::optional<std::string> current;
    std::optional<double> since;
    bool operator==(const DesktopTally&) const = default;

    // Adds the running interval up to `date` to its id and starts the next one at `date`.
    void close(double date);
    // Whole seconds per id (halves away from zero), leaving out ids under one second.
    std::map<std::string, std::int64_t> reported() const;

    // JSON with "seconds", "current" and "since" ("since" in seconds since 2001-01-01 UTC, as the
    // stored tallies have always been written).
    std::string json() const;
    // No value unless "seconds" is a map of numbers; the running interval is never restored.
    // Values that are not finite, negative or beyond kMostSeconds are left out, and ids beyond
    // kMostIds.
    static std::optional<DesktopTally> fromJson(std::string_view text);
};

} // namespace tessaly
