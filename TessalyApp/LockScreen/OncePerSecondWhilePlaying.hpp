#pragma once

#include "Platform/UI/TimelineView.hpp"

#include <vector>

namespace tessaly {

// When the progress row is drawn again: every second from the first entry while the track plays
// (and the timeline runs at its normal rate), else once.
struct OncePerSecondWhilePlaying {
    bool isPlaying = false;

    platform::TimelineSchedule schedule() const {
        return platform::TimelineSchedule::periodic(1, !isPlaying);
    }
    // The first `limit` entries from `start` (seconds since 1970).
    std::vector<double> entries(double start, bool lowFrequency, int limit) const {
        if (!isPlaying || lowFrequency) return {start};
        std::vector<double> dates;
        for (int i = 0; i < limit; ++i)
            dates.push_back(start + i);
        return dates;
    }
    bool operator==(const OncePerSecondWhilePlaying&) const = default;
};

} // namespace tessaly
