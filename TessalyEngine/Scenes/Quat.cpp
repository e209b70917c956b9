/*
 * Builds, multiplies and applies rotation quaternions, and steps an orientation forward in time.
 */
#include "TessalyEngine/Scenes/Quat.hpp"

#include <cmath>

namespace tessaly {

Quat::Quat(const Vec3& axis, double angle) {
    const Vec3 n = axis.normalized();
    const double s = std::sin(angle / 2);
    w = std::cos(angle / 2);
    x = n.x * s;
    y = n.y * s;
    z = n.z * s;
}

Quat operator*(const Quat& p, const Quat& q) {
    return {p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z,
            p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
            p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
            p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w};
}

Quat Quat::normalized() const {
    const double m = std::sqrt(w * w + x * x + y * y + z * z);
    // Written as a negation so that a not-a-number norm also gives identity.
    if (!(m > 1e-12)) return identity();
    return {w / m, x / m, y / m, z / m};
}

// Equals q v q* for a unit quaternion, with two cross products instead of two full
// multiplications.
Vec3 Quat::rotate(const Vec3& v) const {
    const Vec3 u{x, y, z};
    const Vec3 t = 2 * u.cross(v);
    return v + w * t + u.cross(t);
}

// One Euler step, q + dt/2 * (0, omega) * q. Omega stands on the left because it is in world axes;
// the step changes the length, hence the normalising.
Quat Quat::advanced(const Vec3& omega, double dt) const {
    const Quat d = Quat{0, omega.x, omega.y, omega.z} * *this;
    const Quat next{w + dt * d.w * 0.5, x + dt * d.x * 0.5, y + dt * d.y * 0.5,
                    z + dt * d.z * 0.5};
    return next.normalized();
}

} // namespace tessaly
