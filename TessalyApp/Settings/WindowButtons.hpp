#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Settings/WindowControls.hpp"

#include <memory>

namespace tessaly {

// The window's own close, minimise and zoom buttons: three 12 pt circles, 8 pt apart, red,
// amber and green, whose marks show while the pointer is over them. Without controls (a picture
// rendered off screen) they are drawn but do nothing.
struct WindowButtons {
    std::shared_ptr<const WindowControls> controls;

    static constexpr double kDiameter = 12;
    static constexpr double kSpacing = 8;
    static constexpr double kLeft = 22; // the close button's left edge in the window
    // The zoom button's right edge in the window.
    static constexpr double zoomRightEdge() { return kLeft + 3 * kDiameter + 2 * kSpacing; }

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
