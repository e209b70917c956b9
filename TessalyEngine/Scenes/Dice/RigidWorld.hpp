#pragma once

#include "TessalyEngine/Scenes/Dice/ConvexShape.hpp"
#include "TessalyEngine/Scenes/Dice/RigidBody.hpp"
#include "TessalyEngine/Scenes/Dice/StaticPlane.hpp"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

// The small physics engine under the dice: convex bodies fall under a settable gravity, bounce off
// and rest on static planes and on each other (separating-axis contacts and a sequential-impulse
// solver without warm starting), and fall asleep once settled. Deterministic: the same calls give
// the same numbers. Main thread only.
class RigidWorld {
public:
    // One contact point of this step. b is −1 for a plane; the normal points from b toward a.
    struct Contact {
        int a = 0;
        int b = -1;
        Vec3 point;
        Vec3 normal;
        double depth = 0;
        double grip = 0;
        Vec3 armA, armB, tangent1, tangent2;
        double massN = 0, mass1 = 0, mass2 = 0;
        double target = 0;
        double pushN = 0, push1 = 0, push2 = 0;
    };

    static constexpr double skin = 0.01;

    Vec3 gravity{0, 0, -55};
    double friction = 0.35;
    double restitution = 0.38;
    double linearDamping = 0.08;
    double angularDamping = 0.12;
    int iterations = 10;
    double sleepSpeed = 0.35;
    double sleepDelay = 0.4;
    double calmSpeed = 1.6;
    double nudge = 2.5;
    std::vector<RigidBody> bodies;
    std::vector<StaticPlane> planes;

    const std::vector<ConvexShape>& shapes() const { return mShapes; }
    // This step's contacts (for inspection).
    const std::vector<Contact>& contacts() const { return mContacts; }

    int add(ConvexShape shape);
    // Appends the body with the inverse mass and the inverse inertia of a solid sphere of the
    // shape's radius.
    int add(RigidBody body, double mass);
    static RigidBody makeBody(int shape, const Vec3& position, const Quat& orientation);
    void removeAllBodies();
    // Moves a body without waking it.
    void move(int index, const Vec3& position);
    // Changes a body in place, then wakes it.
    void change(int index, const std::function<void(RigidBody&)>& mutate);
    void applyImpulse(const Vec3& impulse, const Vec3& point, int index);
    void wake(int index);
    // Advances by dt seconds; nothing unless dt > 0.
    void step(double dt);
    bool isAtRest() const;
    const std::vector<Vec3>& worldCorners(int index);
    // The face whose world normal points most along `direction`.
    int face(int index, const Vec3& direction);
    // |v| + |ω| · radius · 0.6.
    double speed(int index) const;

    // Closest points between segments p1→q1 and p2→q2.
    static std::pair<Vec3, Vec3> closestPoints(const Vec3& p1, const Vec3& q1, const Vec3& p2,
                                               const Vec3& q2);

private:
    void refresh(int index);
    void collideWithPlanes(int index);
    void collide(int a, int b);
    void faceContact(int reference, int face, int other, bool referenceIsA);
    std::optional<std::pair<Vec3, Vec3>> supportEdge(int index, const Vec3& direction) const;
    void prepare(double dt);
    void solve();
    void apply(Contact& contact, const Vec3& impulse);
    double radiusOf(int index) const { return mShapes[bodies[index].shape].radius(); }

    std::vector<ConvexShape> mShapes;
    std::vector<std::vector<Vec3>> mCorners;
    std::vector<std::vector<Vec3>> mNormals;
    std::vector<std::vector<Vec3>> mEdgeAxes;
    std::vector<bool> mPlaced;
    std::vector<Contact> mContacts;
};

} // namespace tessaly
