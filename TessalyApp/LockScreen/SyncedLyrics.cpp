/*
 * Finds the current lyric line by binary search and, from it, the time of the next change.
 */
#include "TessalyApp/LockScreen/SyncedLyrics.hpp"

#include <cmath>

namespace tessaly {

std::optional<std::size_t> SyncedLyrics::lineIndex(double t) const {
    if (lines.empty() || std::isnan(t) || t < lines.front().time) return std::nullopt;
    std::size_t lower = 0;
    std::size_t upper = lines.size() - 1;
    while (lower < upper) {
        // Rounds up so that `lower = middle` always moves forward: with lower 0 and upper 1 the
        // middle is 1, where rounding down would give 0 and loop forever.
        const std::size_t middle = lower + (upper - lower + 1) / 2;
        if (t >= lines[middle].time)
            lower = middle;
        else
            upper = middle - 1;
    }
    return lower;
}

std::optional<double> SyncedLyrics::nextChange(double t) const {
    if (lines.empty()) return std::nullopt;
    if (std::isnan(t) || t < lines.front().time) return lines.front().time;
    const auto current = lineIndex(t);
    for (std::size_t i = *current + 1; i < lines.size(); ++i)
        if (lines[i].time > t) return lines[i].time;
    return std::nullopt;
}

} // namespace tessaly
