#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/SettingsWindow/WindowControls.hpp"

#include <memory>

namespace tessaly {

// An invisible strip over the title area that moves the window when dragged and acts on a double
// click as the desktop's title bars do.
struct TitleBarStrip {
    std::shared_ptr<const WindowControls> controls;
    // How far the pointer goes, pressed, before the window moves: beyond the distance the two
    // clicks of a double click may stray (5 points along either axis), so a click that slips is
    // no move (which would hand the pointer to the window manager and end a zoom).
    static constexpr double kMoveThreshold = 8;
    platform::AnyView body(platform::ViewContext& cx) const;
};

// Invisible handles along the window's edges and corners that resize it.
struct WindowEdges {
    std::shared_ptr<const WindowControls> controls;
    static constexpr double kThickness = 5;
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
