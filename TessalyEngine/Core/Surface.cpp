/*
 * Evaluates a surface's snow ceilings and covered spans at a single x.
 */
#include "TessalyEngine/Core/Surface.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

std::optional<float> Surface::Ceiling::limit(float x) const {
    if (!(x >= x0 && x <= x1)) return std::nullopt; // also refuses NaN
    const float d = std::min(x - x0, x1 - x);
    if (corner > 0 && d < corner) {
        // With height 5 and corner 18, the limit is 23 at either end and 5 from 18 points inward.
        const float e = corner - d;
        return height + corner - std::sqrt(corner * corner - e * e);
    }
    return height;
}

bool Surface::isHidden(float x) const {
    return std::any_of(hidden.begin(), hidden.end(),
                       [x](const Span& span) { return span.contains(x); });
}

} // namespace tessaly
