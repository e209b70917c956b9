/*
 * Builds the orbit camera's position and screen axes, then turns screen points into rays and plane
 * hits. A plane hit goes through ray(), so roll and offsets move both alike.
 */
#include "TessalyEngine/Scenes/Space/SpaceCamera.hpp"

#include <cmath>

namespace tessaly {

SpaceCamera SpaceCamera::orbit(double d, double a, double e, double roll, double fovY,
                               double offsetX, double offsetY) {
    SpaceCamera c;
    c.position = {d * std::cos(e) * std::cos(a), d * std::sin(e), d * std::cos(e) * std::sin(a)};
    const double length = c.position.length();
    c.forward = length > 1e-12 ? -c.position / length : Vec3::zero();
    // Needs a forward with some horizontal part, so the elevation must stay short of straight up
    // or down.
    const Vec3 right0 = Vec3{-c.forward.z, 0, c.forward.x}.normalized();
    const Vec3 up0 = right0.cross(c.forward);
    c.right = std::cos(roll) * right0 + std::sin(roll) * up0;
    c.up = std::cos(roll) * up0 - std::sin(roll) * right0;
    c.tanHalfFov = std::tan(fovY / 2);
    c.offsetX = offsetX;
    c.offsetY = offsetY;
    return c;
}

Vec3 SpaceCamera::ray(double x, double y, double aspect) const {
    // With aspect 2 and no offset, x = 1 gives px = 2 half heights.
    const double px = (2 * x - 1) * aspect + offsetX;
    const double py = 1 - 2 * y + offsetY;
    return (forward + (px * right + py * up) * tanHalfFov).normalized();
}

std::optional<Vec3> SpaceCamera::onPlane(double x, double y, double aspect) const {
    const Vec3 r = ray(x, y, aspect);
    // The negated test turns away NaN as well as rays nearly parallel to the plane.
    if (!(std::abs(r.y) > 1e-6)) return std::nullopt;
    const double t = -position.y / r.y;
    if (!(t > 0)) return std::nullopt;
    Vec3 hit = position + t * r;
    hit.y = 0;
    return hit;
}

} // namespace tessaly
