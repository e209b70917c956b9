#pragma once

#include <optional>

namespace tessaly {

// The frame-rate range a display link asks for: frames per second.
struct FrameRateRange {
    float minimum = 0;
    float maximum = 0;
    float preferred = 0;
    bool operator==(const FrameRateRange&) const = default;
};

namespace FramePacing {
// The weather's display-link range: the display's maximum, lowered to `cap` when one is given,
// but never below 30 frames per second (a display reporting 0 gets 30).
FrameRateRange range(std::optional<int> cap, int displayMaximum);
} // namespace FramePacing

} // namespace tessaly
