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

// A visible window the weather meets: the window server's number and its bounds in global
// top-left points. `isOwn` marks a window of the asking process, listed only to hide what lies
// behind it.
struct Window {
    std::uint32_t id = 0;
    platform::Rect bounds;
    bool isOwn = false;
    bool operator==(const Window&) const = default;
};

// What becomes of the asking process's own windows.
enum class OwnWindows {
    leftOut,
    // Its ordinary windows (a settings window) are listed in their places, marked `isOwn`: they
    // stand in front of other windows as any window does, but never catch weather.
    covering,
};

// The on-screen windows at the ordinary level, and the desktop's panels and docks (windows of
// the dock level: weather lands on their tops, never under them), of every process but
// `ownProcessID` (the caller passes its own, so the overlay's own windows never become landing
// surfaces), front to back. Menus, overlays and desktop elements are left out, and so are windows
// at most 5 % opaque, ordinary windows smaller than 80 x 40 points, panels shorter than 80 points
// along their edge, and entries without a number or bounds; an entry that does not say its owner
// or alpha still counts. Empty when the window server cannot answer.
std::vector<Window> onScreenWindows(const platform::WindowServer& server, std::int32_t ownProcessID,
                                    OwnWindows own = OwnWindows::leftOut);

} // namespace WindowTracker

} // namespace tessaly
