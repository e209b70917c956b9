#pragma once

#include <stdexcept>

#include <cstdint>
#include <vector>

namespace tessaly::platform {

// What to composite: one display's picture with every visible window by level and order.
struct CompositeRequest {
    std::uint32_t displayID = 0;
    // When not 0, only the windows stacked below this window are drawn (the window itself is
    // left out): what a capture taken from that window sees.
    std::int64_t belowWindowNumber = 0;
    // Windows of these processes are left out (a capture that leaves out its own application).
    std::vector<std::int32_t> excludedProcessIDs;
    std::vector<std::int64_t> excludedWindowNumbers;
    // The picture's size in pixels; 0 for the screen's frame times its backing scale. One given
    // side alone keeps the screen's aspect ratio.
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool includesDesktopPicture = true;
};

// A composite whose picture would be too large to make (more than kMaxCompositeSide pixels a
// side or kMaxCompositePixels in all, e.g. of a screen with an absurd frame).
struct CompositeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
inline constexpr int kMaxCompositeSide = 32767;
inline constexpr double kMaxCompositePixels = double(1 << 28);

} // namespace tessaly::platform
