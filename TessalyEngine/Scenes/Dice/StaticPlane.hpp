#pragma once

#include "TessalyEngine/Scenes/Vec3.hpp"

namespace tessaly {

// A fixed plane of a RigidWorld (floor, wall, lid): points p with normal·p = offset; bodies live
// where normal·p − offset > 0. A plane without grip is frictionless and cannot hold a body at rest.
struct StaticPlane {
    Vec3 normal;
    double offset = 0;
    double grip = 0;

    StaticPlane() = default;
    // Normalises the normal (a normal shorter than 1e-12 becomes zero).
    StaticPlane(const Vec3& normal, double offset, double grip)
        : normal(normal.normalized()), offset(offset), grip(grip) {}
    bool operator==(const StaticPlane&) const = default;
};

} // namespace tessaly
