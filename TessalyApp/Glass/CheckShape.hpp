#pragma once

#include "Platform/UI/Shape.hpp"

namespace tessaly {

// A check mark: an open polyline of two strokes across the rectangle.
struct CheckShape {
    static platform::Path path(const platform::Rect& rect);
    static platform::Shape shape();
};

} // namespace tessaly
