// The pointer side of the dice scene: screen ↔ table mappings, picking, pushing, carrying,
// throwing and the two roll gestures.
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaly {

// Follows the view ray down to depth d below the camera, where half the visible height is d *
// tan12. At z = 0 that is 51.75 * 0.2126 = 11 units; at z = 4.5 it is about 10.04. Screen y grows
// downward, hence the flipped sign.
Vec3 DiceScene::onLevel(double x, double y, double z) const {
    const double d = cameraHeight - z;
    return {d * (2 * x / width() - 1) * tan12 * aspect(), d * (1 - 2 * y / height()) * tan12, z};
}

DiceScene::ScreenPoint DiceScene::viewPoint(const Vec3& p) const {
    // Keeping the depth at 0.5 or more stops a point level with or above the camera from dividing
    // by zero or mirroring the picture. For points below that limit this undoes onLevel.
    const double c = std::max(cameraHeight - p.z, 0.5) * tan12;
    return {width() * (p.x / (c * aspect()) + 1) / 2, height() * (1 - p.y / c) / 2,
            height() / (2 * c)};
}

std::optional<DiceScene::Hit> DiceScene::dieAt(double x, double y) const {
    const double a = (2 * x / width() - 1) * tan12 * aspect();
    const double b = (1 - 2 * y / height()) * tan12;
    // With z fixed at −1 the ray parameter t is the depth below the camera, so the hit height is
    // cameraHeight − t and the smallest t is the nearest die.
    const Vec3 direction{a, b, -1};
    const Vec3 camera{0, 0, cameraHeight};
    std::optional<Hit> best;
    double bestT = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < world.bodies.size(); ++i) {
        const RigidBody& body = world.bodies[i];
        const ConvexShape& shape = world.shapes()[body.shape];
        const double r = shape.radius();
        const Vec3& P = body.position;
        // The ray's closest approach to the die's centre; passing outside the bounding sphere
        // skips the face tests.
        const double t0 = (a * P.x + b * P.y - (P.z - cameraHeight)) / (a * a + b * b + 1);
        if ((camera + direction * t0 - P).lengthSquared() > r * r) continue;
        // Clips the ray against each face plane: planes facing the camera side (X < 0) push enter
        // later, the others pull exit earlier, and the die is missed once exit < enter. A ray
        // parallel to a face misses if the camera lies outside that plane.
        double enter = -std::numeric_limits<double>::infinity();
        double exit = std::numeric_limits<double>::infinity();
        bool missed = false;
        for (const auto& face : shape.faces()) {
            const Vec3 n = body.orientation.rotate(face.normal);
            const Vec3 C = body.orientation.rotate(face.centre) + P;
            const double X = n.dot(direction);
            const double O = n.dot(C - camera);
            if (std::abs(X) < 1e-12) {
                if (O < 0) {
                    missed = true;
                    break;
                }
                continue;
            }
            const double t = O / X;
            if (X < 0)
                enter = std::max(enter, t);
            else
                exit = std::min(exit, t);
            if (exit < enter) {
                missed = true;
                break;
            }
        }
        if (missed || !(enter > 0)) continue;
        if (enter < bestT) {
            bestT = enter;
            best = Hit{static_cast<int>(i), {a * enter, b * enter, cameraHeight - enter}};
        }
    }
    return best;
}

void DiceScene::pointer(ScenePointerKind kind, double x, double y) {
    const double t = now();
    if (kind == ScenePointerKind::leave) {
        // Only known is cleared; the velocity stays, so release() still throws a carried die at
        // its last speed.
        pointerState.known = false;
        release();
        return;
    }
    double vx = 0, vy = 0;
    if (pointerState.known) {
        const Vec3 here = onLevel(x, y, 0);
        const Vec3 before = onLevel(pointerState.x, pointerState.y, 0);
        const double span = std::max(t - pointerState.time, 0.001);
        vx = (here.x - before.x) / span;
        vy = (here.y - before.y) / span;
    }
    // A fast reversal while carrying counts as one turn. Four within 0.9 s, say at 0, 0.3, 0.6 and
    // 0.85 s, release the die and roll them all. This must run before pointerState is overwritten,
    // since it compares with the previous event's velocity.
    if (held && pointerState.known && vx * pointerState.vx + vy * pointerState.vy < 0 &&
        std::hypot(vx, vy) > 25) {
        turns.push_back(t);
        std::erase_if(turns, [t](double entry) { return t - entry > 0.9; });
        if (turns.size() >= 4) {
            turns.clear();
            release();
            rollAll();
        }
    }
    double sx = 0, sy = 0;
    if (pointerState.known) {
        sx = 0.5 * vx + 0.5 * pointerState.vx;
        sy = 0.5 * vy + 0.5 * pointerState.vy;
    }
    pointerState = {.x = x, .y = y, .vx = sx, .vy = sy, .known = true, .time = t};

    switch (kind) {
    case ScenePointerKind::down: {
        const auto hit = dieAt(x, y);
        if (!hit) {
            if (t - lastEmptyDown < 0.35)
                rollAll();
            else
                lastEmptyDown = t;
            return;
        }
        // A press without an up since the last grab lets the earlier die go first, so only the
        // held die is ever flagged as held.
        if (held && *held != hit->index) release();
        held = hit->index;
        world.change(hit->index, [](RigidBody& body) { body.isHeld = true; });
        turns.clear();
        sinceDisturbed = 0;
        return;
    }
    case ScenePointerKind::move: {
        if (held) return;
        const double sigma = std::hypot(sx, sy);
        if (!(sigma > 4)) return;
        const auto hit = dieAt(x, y);
        if (!hit) return;
        const double ux = sx / sigma, uy = sy / sigma;
        const RigidBody& body = world.bodies[hit->index];
        // A die already moving along with the pointer at 80% of its speed is left alone, so a
        // stream of move events does not keep adding impulses. At sigma = 20, k is 0.9, giving 5.4
        // sideways and 1.98 upward.
        if (body.velocity.x * ux + body.velocity.y * uy < 0.8 * sigma) {
            const double k = std::min(sigma, 60.0) * 0.045;
            world.applyImpulse({6 * k * ux, 6 * k * uy, 2.2 * k}, hit->point, hit->index);
            sinceDisturbed = 0;
        }
        return;
    }
    case ScenePointerKind::up:
        release();
        return;
    case ScenePointerKind::leave:
        return;
    }
}

void DiceScene::carry() {
    if (!held || !pointerState.known) return;
    const Vec3 target = onLevel(pointerState.x, pointerState.y, 4.5);
    world.change(*held, [&](RigidBody& body) {
        // Steers by velocity instead of setting the position: the speed is 18 times the remaining
        // distance, capped at 60, which takes effect beyond about 3.33 units.
        Vec3 velocity = (target - body.position) * 18;
        const double length = velocity.length();
        if (length > 60) velocity = velocity * (60 / length);
        body.velocity = velocity;
    });
    sinceDisturbed = 0;
}

void DiceScene::release() {
    if (!held) return;
    const int index = *held;
    held.reset();
    const double vx = pointerState.vx, vy = pointerState.vy;
    const double e = std::hypot(vx, vy);
    // At e = 100 the sideways speed is cut to 70, while the lift, taken from the uncut e, stops at
    // 12.
    const double f = e > 70 ? 70 / e : 1;
    // The 0.25 terms spin the die the way it would roll along its throw; the random parts vary the
    // tumble.
    const double wx = random.unit() * 12 - 6 - 0.25 * vy;
    const double wy = 0.25 * vx + random.unit() * 12 - 6;
    const double wz = random.unit() * 16 - 8;
    world.change(index, [&](RigidBody& body) {
        body.isHeld = false;
        body.velocity = {vx * f, vy * f, std::min(0.15 * e, 12.0)};
        body.angularVelocity = {wx, wy, wz};
    });
    sinceDisturbed = 0;
}

} // namespace tessaly
