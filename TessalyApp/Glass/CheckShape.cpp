/*
 * Draws the mark from fractions of the rectangle it is given, so path() scales to any bounds that
 * shape() passes on at drawing time.
 */
#include "TessalyApp/Glass/CheckShape.hpp"

namespace tessaly {

using namespace platform;

Path CheckShape::path(const Rect& r) {
    Path path;
    path.moveTo({r.x, r.y + r.height / 2 + 0.02 * r.height});
    path.lineTo({r.x + 0.36 * r.width, r.y + r.height - 0.12 * r.height});
    path.lineTo({r.x + r.width, r.y + 0.14 * r.height});
    return path;
}

Shape CheckShape::shape() {
    return Shape([](const Rect& bounds, const std::vector<double>&) { return path(bounds); });
}

} // namespace tessaly
