#pragma once

#include "TessalyEngine/Scenes/Vec3.hpp"

#include <optional>

namespace tessaly {

// The orbit camera of the space scenes: on a sphere about the origin, looking at it, y up; the
// disk and the galaxy lie in the plane y = 0. The offsets shift every ray on the screen, in units
// of half the screen height.
struct SpaceCamera {
    Vec3 position;
    Vec3 forward;
    Vec3 right;
    Vec3 up;
    double tanHalfFov = 0;
    double offsetX = 0;
    double offsetY = 0;

    bool operator==(const SpaceCamera&) const = default;

    static SpaceCamera orbit(double distance, double azimuth, double elevation, double roll,
                             double fovY, double offsetX, double offsetY);
    // The unit view direction through screen point (x, y), both 0…1 with y downward.
    Vec3 ray(double x, double y, double aspect) const;
    // Where that ray meets the plane y = 0, when it does ahead of the camera.
    std::optional<Vec3> onPlane(double x, double y, double aspect) const;
};

} // namespace tessaly
