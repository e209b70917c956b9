#pragma once

#include "Platform/Graphics/Path.hpp"
#include "Platform/UI/Shape.hpp"

namespace tessaly {

// The outline of a rounded panel whose top edge rises into one tab. The panel body starts
// `tabHeight` below the top; the tab's left edge is `tabOffset` in from the left (a negative
// offset counts as 0). Only the tab offset glides when it changes inside an animation.
struct TabbedPanelShape {
    double tabOffset = 0;
    double tabWidth = 150;
    double tabHeight = 44;
    double radius = 14;

    platform::Path path(const platform::Rect& rect) const;
    // The outline as a view shape.
    platform::Shape shape() const;
};

} // namespace tessaly
