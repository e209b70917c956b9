#include "TessalyEngine/Scenes/SceneRandom.hpp"

namespace tessaly {

Quat SceneRandom::rotation() {
    const double x = -1 + 2 * unit();
    const double y = -1 + 2 * unit();
    // The small offset keeps the axis from being exactly zero.
    const double z = -1 + 2 * unit() + 0.001;
    const double angle = 6.283185307179586 * unit();
    return Quat(Vec3{x, y, z}, angle);
}

} // namespace tessaly
