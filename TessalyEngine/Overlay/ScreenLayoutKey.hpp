#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/Screen.hpp"

#include <cstdint>

namespace tessaly {

// What identifies a screen's place in the layout: its display id (0 when it has none), its
// frame (global bottom-left points) and its scale. An overlay lives only as long as its key.
struct ScreenLayoutKey {
    std::uint32_t displayID = 0;
    platform::Rect frame;
    double scale = 1;

    static ScreenLayoutKey of(const platform::Screen& screen) {
        return {screen.displayID.value_or(0), screen.frame, screen.backingScaleFactor};
    }
    bool operator==(const ScreenLayoutKey&) const = default;
};

} // namespace tessaly
