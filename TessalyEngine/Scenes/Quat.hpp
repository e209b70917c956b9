#pragma once

#include "TessalyEngine/Scenes/Vec3.hpp"

namespace tessaly {

// A rotation quaternion in 64-bit floating point; `w` is the scalar part. Rotations assume unit
// length; nothing normalises behind the caller's back.
struct Quat {
    double w = 1, x = 0, y = 0, z = 0;

    constexpr Quat() = default;
    constexpr Quat(double w, double x, double y, double z) : w(w), x(x), y(y), z(z) {}
    static constexpr Quat identity() { return {1, 0, 0, 0}; }
    // A rotation by `angle` radians about `axis`. A zero axis gives (cos(angle/2), 0, 0, 0).
    Quat(const Vec3& axis, double angle);

    bool operator==(const Quat&) const = default;

    // Identity when the norm is not above 1e-12.
    Quat normalized() const;
    Vec3 rotate(const Vec3& v) const;
    // Integrates an angular velocity in world axes (radians per second) over dt seconds.
    Quat advanced(const Vec3& omega, double dt) const;
};

// Hamilton product, left operand first.
Quat operator*(const Quat& p, const Quat& q);

} // namespace tessaly
