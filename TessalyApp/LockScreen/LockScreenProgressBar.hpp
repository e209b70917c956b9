#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/LockScreen/PlaybackClock.hpp"

#include <functional>

namespace tessaly {

// The music card's progress row: elapsed time, a thin bar and the remaining time, 348 x 22
// points. It advances once a second on its own while the track plays (computed from the clock);
// dragging on the bar previews a position and seeks there when the drag ends.
struct LockScreenProgressBar {
    static constexpr double kBarWidth = 248;

    PlaybackClock clock;
    std::function<void(double seconds)> seek;

    platform::AnyView body(platform::ViewContext& cx) const;

    // One drawing of the row at wall-clock time `now`, with the dragged fraction if any.
    struct Row {
        double fraction = 0;
        double duration = 0;
        double elapsed = 0;
        double fillWidth = 0;
        std::string elapsedText, remainingText;
    };
    static Row row(const PlaybackClock& clock, double now, std::optional<double> scrub);
};

} // namespace tessaly
