#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::platform {

// One entry of the window server's window list, in the shape it reports: an entry may lack any
// field (readers check before use). `bounds` is in global top-left coordinates; `layer` is the
// window level (negative for desktop elements, 0 for ordinary application windows).
struct WindowInfo {
    std::optional<std::int64_t> number;
    std::optional<std::int32_t> ownerPID;
    std::optional<std::string> ownerName;
    std::optional<std::string> name;
    std::optional<std::int32_t> layer;
    std::optional<double> alpha;
    std::optional<Rect> bounds;
    bool isOnScreen = false;

    bool operator==(const WindowInfo&) const = default;
};

// Which windows the list holds, always front to back.
struct WindowListOptions {
    enum class Relation { all, aboveWindow, belowWindow, includingWindow };
    bool onScreenOnly = false;
    // Leaves out windows below the ordinary levels (the desktop, desktop icons, wallpapers).
    bool excludeDesktopElements = false;
    Relation relation = Relation::all;
    std::int64_t relativeToWindow = 0;
};

} // namespace tessaly::platform
