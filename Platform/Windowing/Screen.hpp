#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::platform {

// The room a screen keeps clear of content at its edges (a camera housing at the top), in points.
struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// One connected display as the window server describes it. A plain value: the server hands out
// fresh copies whenever the layout changes, and two copies of the same display compare equal
// until something about it changes.
//
// `frame` and `visibleFrame` are in global screen coordinates: points, origin at the bottom-left
// corner of the primary (first) screen, y growing upwards. `visibleFrame` leaves out the menu
// bar and the room a Dock reserves.
struct Screen {
    Rect frame;
    Rect visibleFrame;
    double backingScaleFactor = 1;
    int maximumFramesPerSecond = 60;
    // The display number; absent for a screen the system could not number.
    std::optional<std::uint32_t> displayID;
    // The display's UUID: 36 upper-case hexadecimal digits and hyphens (8-4-4-4-12); empty when
    // the display has none.
    std::string uuid;
    std::string localizedName;
    bool isBuiltIn = false;
    bool isAsleep = false;
    bool isOnline = true;
    EdgeInsets safeAreaInsets;

    bool operator==(const Screen&) const = default;
};

} // namespace tessaly::platform
