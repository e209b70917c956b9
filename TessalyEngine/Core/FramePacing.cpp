/*
 * Holds the display's rate to a floor and prefers its own top: cap 20 on 60 gives 30 to 30.
 */
#include "TessalyEngine/Core/FramePacing.hpp"

#include <algorithm>

namespace tessaly::FramePacing {

FrameRateRange range(std::optional<int> cap, int displayMaximum) {
    const int v = cap ? std::min(*cap, displayMaximum) : displayMaximum;
    const float top = v >= 30 ? static_cast<float>(v) : 30.0f;
    return {.minimum = 30, .maximum = top, .preferred = top};
}

} // namespace tessaly::FramePacing
