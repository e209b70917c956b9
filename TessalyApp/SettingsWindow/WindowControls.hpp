#pragma once

#include "Platform/Windowing/Window.hpp"

#include <functional>

namespace tessaly {

// What the settings window's own title strip, window buttons and edges ask of the window. The
// window controller fills it in; a tree rendered off screen gets an empty one (nothing happens).
struct WindowControls {
    std::function<void()> close;
    std::function<void()> minimize;
    std::function<void()> zoom;
    // A double click on the strip: the desktop's title-bar action.
    std::function<void()> titleDoubleClicked;
    // Every step of a drag of the strip (no edge) or of an edge (the first one starts it), and
    // its end.
    std::function<void(std::optional<platform::WindowEdge>)> dragChanged;
    std::function<void()> dragEnded;
};

} // namespace tessaly
