#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <cstdint>
#include <vector>

namespace tessaly::platform {
class WindowServer;
}

namespace tessaly {

// Where the other applications' windows are, for the weather to land on their tops. Asked ten
// times a second while an overlay animates, so it keeps nothing between calls. Main thread.
namespace WindowTracker {

// A visible ordinary window: the window server's number and its bounds in global top-left
// points.
struct Window {
    std::uint32_t id = 0;
    platform::Rect bounds;
    bool operator==(const Window&) const = default;
};

// The on-screen windows at the ordinary level (no menus, panels, overlays or desktop elements)
// of every process but `excludedProcessID` (the caller passes its own, so the overlay's own
// windows never become landing surfaces), front to back. Windows at most 5 % opaque, smaller
// than 80 x 40 points or without a number or bounds are left out; an entry that does not say
// its owner or alpha still counts. Empty when the window server cannot answer.
std::vector<Window> onScreenWindows(const platform::WindowServer& server,
                                    std::int32_t excludedProcessID);

} // namespace WindowTracker

} // namespace tessaly
