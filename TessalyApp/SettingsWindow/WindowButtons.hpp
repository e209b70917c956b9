#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/SettingsWindow/WindowButtonLayout.hpp"
#include "TessalyApp/SettingsWindow/WindowControls.hpp"

#include <memory>
#include <vector>

namespace tessaly {

// The window's own buttons of one end of its title strip, in the desktop's order: small glass
// discs, 22 pt across and 6 pt apart, each with its symbolic glyph (a cross to close, a bar to
// minimise, a square to maximise) in the label colour, brightening under the pointer. Without
// controls (a picture rendered off screen) they are drawn but do nothing.
struct WindowButtons {
    std::shared_ptr<const WindowControls> controls;
    std::vector<WindowButtonLayout::Button> buttons;

    static constexpr double kDiameter = 22;
    static constexpr double kSpacing = 6;
    static constexpr double kInset = 14; // from the window's edge to the outermost button
    // The width of a row of `count` buttons.
    static constexpr double width(std::size_t count) {
        return count == 0 ? 0 : double(count) * kDiameter + double(count - 1) * kSpacing;
    }
    // The right edge of the leading row in the window (the inset alone when it is empty).
    static double leadingRightEdge(const WindowButtonLayout& layout) { return kInset + width(layout.leading.size()); }

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
