#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// One timed line of lyrics. An empty text marks a pause in the singing.
struct LyricLine {
    double time = 0; // seconds from the start of the track
    std::string text;
    bool operator==(const LyricLine&) const = default;
};

// Lines sorted by time (ascending; lines of equal time keep the order they were written in).
struct SyncedLyrics {
    std::vector<LyricLine> lines;

    // The last line whose time is not later than `t`; none before the first line, for no lines,
    // and for a `t` that is not a number. Of several lines at one time the last one is current.
    std::optional<std::size_t> lineIndex(double t) const;
    // The time of the next line after the current one at `t` that starts later than `t`; the first
    // line's time before the first line; none when no line comes.
    std::optional<double> nextChange(double t) const;

    bool operator==(const SyncedLyrics&) const = default;
};

} // namespace tessaly
