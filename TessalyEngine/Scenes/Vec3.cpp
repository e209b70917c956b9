/*
 * Computes lengths, unit vectors and tangent pairs for Vec3.
 */
#include "TessalyEngine/Scenes/Vec3.hpp"

#include <cmath>

namespace tessaly {

double Vec3::length() const { return std::sqrt(lengthSquared()); }

Vec3 Vec3::normalized() const {
    const double l = length();
    // Written as a negation so that a NaN length gives the zero vector too.
    if (!(l > 1e-12)) return zero();
    return {x / l, y / l, z / l};
}

std::pair<Vec3, Vec3> Vec3::tangents() const {
    // For a unit vector this axis is never nearly parallel, so the cross product keeps a length of
    // about 0.7 or more.
    const Vec3 axis = std::abs(x) < 0.7 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 t1 = cross(axis).normalized();
    return {t1, cross(t1)};
}

} // namespace tessaly
