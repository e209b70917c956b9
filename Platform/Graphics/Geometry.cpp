/*
 * Builds rotations and chains affine transforms.
 */
#include "Platform/Graphics/Geometry.hpp"

#include <cmath>

namespace tessaly::platform {

AffineTransform AffineTransform::rotation(double radians) {
    const double cosine = std::cos(radians), sine = std::sin(radians);
    return {cosine, sine, -sine, cosine, 0, 0};
}

// Order matters: scaling by 2 and then translating by 10 gives tx = 10, the reverse gives tx = 20.
AffineTransform AffineTransform::concatenated(const AffineTransform& then) const {
    return {a * then.a + b * then.c,          a * then.b + b * then.d,
            c * then.a + d * then.c,          c * then.b + d * then.d,
            tx * then.a + ty * then.c + then.tx, tx * then.b + ty * then.d + then.ty};
}

} // namespace tessaly::platform
