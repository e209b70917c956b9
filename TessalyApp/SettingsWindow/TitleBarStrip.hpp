#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/SettingsWindow/WindowControls.hpp"

#include <memory>

namespace tessaly {

// An invisible strip over the title area that moves the window when dragged and acts on a double
// click as the desktop's title bars do.
struct TitleBarStrip {
    std::shared_ptr<const WindowControls> controls;
    platform::AnyView body(platform::ViewContext& cx) const;
};

// Invisible handles along the window's edges and corners that resize it.
struct WindowEdges {
    std::shared_ptr<const WindowControls> controls;
    static constexpr double kThickness = 5;
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
