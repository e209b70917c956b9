#pragma once

#include "TessalyEngine/Scenes/Quat.hpp"
#include "TessalyEngine/Scenes/Vec3.hpp"

namespace tessaly {

// One convex body of a RigidWorld: its shape (an index into the world's shapes), pose, motion and
// the world's bookkeeping for sleeping.
struct RigidBody {
    int shape = 0;
    // Centre of mass in world space (the shape's vertex mean).
    Vec3 position;
    // Unit rotation from shape space to world space.
    Quat orientation;
    Vec3 velocity;
    // World axes, radians per second.
    Vec3 angularVelocity;
    // Set by the owner while the pointer carries the body.
    bool isHeld = false;
    bool isAsleep = false;
    // Seconds the body has been slow.
    double quietTime = 0;
    // This step's contacts, the ones among them that can hold it at rest, and the summed normals
    // of those without grip.
    int supports = 0;
    int holds = 0;
    Vec3 lean;
    double inverseMass = 1;
    double inverseInertia = 1;
};

} // namespace tessaly
