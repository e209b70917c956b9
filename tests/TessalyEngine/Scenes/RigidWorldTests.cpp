/*
 * Drops, holds, nudges and collides dice in a small rigid body world and checks what each step
 * leaves behind. A test sets up planes, shapes and bodies, may overwrite body state directly, then
 * steps at a fixed 1/120 s and reads positions, velocities, contacts and sleep. Some tests turn
 * off gravity or the solver's iterations, so that a single term can be compared with a value
 * worked out by hand.
 */
#include "TessalyEngine/Scenes/Dice/DieKind.hpp"
#include "TessalyEngine/Scenes/Dice/RigidWorld.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessaly {
namespace {

constexpr double kStep = 1.0 / 120;

// A world with a grip-1 floor at z = 0 and one die of the kind at `position`.
struct Table {
    RigidWorld world;
    explicit Table(DieKind kind, Vec3 position, Quat orientation = Quat::identity()) {
        world.planes = {StaticPlane({0, 0, 1}, 0, 1)};
        // The shape goes in first, because the body refers to it by index. The function needs its
        // namespace here: the local `shape` already hides it in its own initialiser.
        const int shape = world.add(tessaly::shape(kind));
        world.add(RigidWorld::makeBody(shape, position, orientation), 1);
    }
    // Gives the number of steps taken, counted from 1, or -1 if the world is still awake after
    // `limit`; 2400 steps are 20 s.
    int stepsUntilAsleep(int limit = 2400) {
        for (int i = 1; i <= limit; ++i) {
            world.step(kStep);
            if (world.isAtRest()) return i;
        }
        return -1;
    }
};

TEST(RigidWorld, BadStepsAndEmptyWorldsChangeNothing) {
    RigidWorld empty;
    empty.step(kStep);
    EXPECT_TRUE(empty.isAtRest());

    Table table(DieKind::d6, {0, 0, 3});
    // NaN fails every ordered comparison, so a plain `dt <= 0` test would let it through into the
    // positions.
    for (const double dt : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        table.world.step(dt);
        EXPECT_EQ(table.world.bodies[0].position, (Vec3{0, 0, 3}));
        EXPECT_EQ(table.world.bodies[0].velocity, Vec3::zero());
    }
}

TEST(RigidWorld, DiceFallAndSleepFlatOnTheFloor) {
    for (const DieKind kind : allDieKinds) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        Table table(kind, {0, 0, 4}, Quat({0.3, 1, 0.2}, 0.7));
        table.world.bodies[0].angularVelocity = {3, -2, 1};
        ASSERT_GT(table.stepsUntilAsleep(), 0);
        const RigidBody& body = table.world.bodies[0];
        EXPECT_EQ(body.velocity, Vec3::zero());
        EXPECT_EQ(body.angularVelocity, Vec3::zero());
        // A face lies flat on the floor: its normal points straight down.
        const int down = table.world.face(0, {0, 0, -1});
        // Face normals are stored in the die's own frame and have to be turned into the world's.
        // The bound of -0.995 allows a tilt of just under 6 degrees.
        const Vec3 normal = body.orientation.rotate(table.world.shapes()[0].faces()[down].normal);
        EXPECT_LT(normal.z, -0.995);
        EXPECT_GT(body.position.z, 0.3);
        EXPECT_LT(body.position.z, 1.3);
    }
}

TEST(RigidWorld, RestingCubeHasFourFloorContacts) {
    // The height is half the cube's edge, so its lower four corners just touch the floor.
    Table table(DieKind::d6, {0, 0, 0.6928203230275509});
    table.world.step(kStep);
    EXPECT_EQ(table.world.contacts().size(), 4u);
    EXPECT_EQ(table.world.bodies[0].supports, 4);
    EXPECT_EQ(table.world.bodies[0].holds, 4);
    // Resting: asleep after sleepDelay of quiet.
    const int steps = table.stepsUntilAsleep();
    // One step was taken above, so 47 more make 48, or 0.4 s; the upper bound leaves room for
    // settling.
    EXPECT_GE(steps, 47);
    EXPECT_LE(steps, 60);
}

TEST(RigidWorld, HeldBodiesMoveByVelocityOnlyAndNeverSleep) {
    Table table(DieKind::d6, {0, 0, 5});
    table.world.bodies[0].isHeld = true;
    table.world.bodies[0].velocity = {1, 0, 0};
    for (int i = 0; i < 240; ++i)
        table.world.step(kStep);
    // 240 steps are 2 s at speed 1. The tight tolerance also rules out damping, which would leave
    // x short of 2.
    EXPECT_NEAR(table.world.bodies[0].position.x, 2, 1e-9);
    EXPECT_NEAR(table.world.bodies[0].position.z, 5, 1e-12);
    EXPECT_FALSE(table.world.bodies[0].isAsleep);
    EXPECT_EQ(table.world.bodies[0].quietTime, 0);
}

TEST(RigidWorld, QuietBodyLeaningOnGriplessWallIsNudged) {
    Table table(DieKind::d6, {0, 0, 0.6928203230275509});
    // A frictionless wall touching the cube's −x face and a floor without grip below two corners:
    // only gripless contacts hold it, so it is pushed away from them instead of sleeping.
    table.world.planes = {StaticPlane({0, 0, 1}, 0, 0),
                          StaticPlane({1, 0, 0}, -0.6928203230275509, 0)};
    table.world.gravity = Vec3::zero();
    bool nudged = false;
    for (int i = 0; i < 120 && !nudged; ++i) {
        table.world.step(kStep);
        nudged = table.world.bodies[0].velocity.length() > 1;
    }
    EXPECT_TRUE(nudged);
    EXPECT_FALSE(table.world.bodies[0].isAsleep);
    const Vec3 v = table.world.bodies[0].velocity.normalized();
    // The push follows the sum of the two contact normals, +x from the wall and +z from the floor,
    // hence equal parts of the square root of 0.5.
    EXPECT_NEAR(v.x, std::sqrt(0.5), 0.05);
    EXPECT_NEAR(v.z, std::sqrt(0.5), 0.05);
}

TEST(RigidWorld, SleepingBodyWakesOnlyWhenHitHard) {
    for (const double speed : {0.2, 6.0}) {
        SCOPED_TRACE(speed);
        RigidWorld world;
        world.planes = {StaticPlane({0, 0, 1}, 0, 1)};
        world.gravity = Vec3::zero();
        const int shape = world.add(tessaly::shape(DieKind::d6));
        world.add(RigidWorld::makeBody(shape, {0, 0, 0.6928203230275509}, Quat::identity()), 1);
        world.add(RigidWorld::makeBody(shape, {1.6, 0, 0.6928203230275509}, Quat::identity()), 1);
        // Put to sleep by hand, and gravity is off, so neither settling nor falling speed plays a
        // part.
        world.bodies[0].isAsleep = true;
        world.bodies[1].velocity = {-speed, 0, 0};
        // Close enough to touch within a step or two.
        bool woke = false;
        for (int i = 0; i < 30 && !woke; ++i) {
            world.step(kStep);
            woke = !world.bodies[0].isAsleep;
        }
        EXPECT_EQ(woke, speed > 0.7);
        if (!woke) {
            EXPECT_EQ(world.bodies[0].position, (Vec3{0, 0, 0.6928203230275509}));
        }
    }
}

TEST(RigidWorld, MoveKeepsASleepingBodyAsleepAndZeroIterationsApplyNothing) {
    Table table(DieKind::d6, {0, 0, 0.6928203230275509});
    table.world.bodies[0].isAsleep = true;
    table.world.move(0, {1, 1, 0.6928203230275509});
    EXPECT_TRUE(table.world.bodies[0].isAsleep);
    EXPECT_EQ(table.world.worldCorners(0).size(), 8u);

    Table falling(DieKind::d6, {0, 0, 0.68});
    // Contacts are still found without iterations, but no impulse answers them, which leaves the
    // other changes to the velocity visible.
    falling.world.iterations = 0;
    falling.world.step(kStep);
    EXPECT_EQ(falling.world.contacts().size(), 4u);
    // Gravity and damping, then calming (four supports, slow): no impulse.
    EXPECT_NEAR(falling.world.bodies[0].velocity.z, -55 * kStep * (1 - kStep * 0.08) * 0.9, 1e-12);
}

TEST(RigidWorld, ContactTargetsFollowBounceAndPenetration) {
    Table table(DieKind::d6, {0, 0, 0.6928203230275509 - 0.06});
    table.world.gravity = Vec3::zero();
    table.world.iterations = 0;
    table.world.step(kStep);
    // 0.06 deep: bias (0.2 · 120) · 0.05 = 1.2.
    ASSERT_FALSE(table.world.contacts().empty());
    // The first 0.01 of depth is left uncorrected, which is why 0.06 counts as 0.05.
    EXPECT_NEAR(table.world.contacts()[0].target, 1.2, 1e-9);

    Table bouncing(DieKind::d6, {0, 0, 0.6928203230275509});
    bouncing.world.gravity = Vec3::zero();
    bouncing.world.iterations = 0;
    bouncing.world.bodies[0].velocity = {0, 0, -3};
    bouncing.world.step(kStep);
    // Touching without depth leaves only the bounce: 0.38 of the approach speed, taken after
    // damping, so about 1.139 instead of 1.14.
    EXPECT_NEAR(bouncing.world.contacts()[0].target, 0.38 * 3 * (1 - kStep * 0.08), 1e-9);
}

TEST(RigidWorld, ClosestPointsOfSegments) {
    const auto [a, b] = RigidWorld::closestPoints({-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1});
    EXPECT_EQ(a, (Vec3{0, 0, 0}));
    EXPECT_EQ(b, (Vec3{0, 0, 1}));
    // The first segment is a single point, where dividing by its squared length would give NaN;
    // the answer on the second is held to its near end.
    const auto [c, d] = RigidWorld::closestPoints({0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {3, 0, 0});
    EXPECT_EQ(c, (Vec3{0, 0, 0}));
    EXPECT_EQ(d, (Vec3{2, 0, 0}));
}

} // namespace
} // namespace tessaly
