/*
 * Turns pointer moves, clicks, shakes and passing time into the state of a glowing disk, and
 * copies that state into a snapshot for drawing. Input sets things going: pointer() aims the
 * camera swing and renews the awake time, while drop() and shake() add flares. update() then
 * advances it all, and isAtRest() tells when nothing moves any more. The disk's clock mSpin ties
 * the parts together: a flare keeps the clock's value from its birth, and snapshot() works out its
 * present angle from the difference.
 */
#include "TessalyEngine/Scenes/Space/BlackHoleScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneOptionTable.hpp"
#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"
#include "TessalyEngine/Scenes/Space/SpaceMotion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {
namespace {

namespace T = SceneOptionTable;

using Option = SceneDescriptor::Option;

constexpr double kDegree = std::numbers::pi / 180;
// 7 degrees in radians. mSwing starts at the same elevation in the header, so change both
// together, or the first pointer event at mid-height would tilt the view.
constexpr double kElevation = 0.12217304763960307;

} // namespace

// A quick rise times a slow decay: 0 at age 0, a peak of about 0.8 near 0.74 s, then fading. At 14
// s about 0.045 is left, which is cut to 0; update() removes flares at that same age.
double BlackHoleScene::Flare::strength() const {
    if (age >= 14) return 0;
    return std::exp(-age / 4.5) * (1 - std::exp(-4 * age));
}

const SceneDescriptor& BlackHoleScene::descriptor() {
    static const SceneDescriptor descriptor = [] {
        SceneDescriptor d;
        d.id = "black-hole";
        d.title = "Black Hole";
        d.blurb = "Light bends around a black hole and its glowing disk. Move the pointer to fly "
                  "around it; click to drop matter into the disk.";
        d.options = std::vector<Option>{
            T::colour("colour", "Disk Colour", "#ff9a3c",
                      {{"#ff9a3c", "Amber"},
                       {"#5a9cff", "Ice Blue"},
                       {"#ff6f91", "Rose"},
                       {"#f2ecdf", "White"}},
                      "Black Hole", true),
            T::amount("glow", "Glow", "1", {{"0.6", "Soft"}, {"1", "Bright"}, {"1.5", "Dazzling"}},
                      0.4, 1.6, 0.1, "Black Hole", true),
            T::choice("distance", "Distance", "medium",
                      {{"near", "Near"}, {"medium", "Medium"}, {"far", "Far"}}, "Black Hole", true),
            SpaceMotion::starsOption(),
            SpaceMotion::motionOption(),
            T::amount("beaming", "Beaming", "0.55", {}, 0, 1, 0.05, "Black Hole", false, true),
        };
        d.presets = std::vector<SceneDescriptor::Preset>{
            {"ember", "Ember", {{"colour", "#ff9a3c"}, {"glow", "1"}}},
            {"glacier", "Glacier", {{"colour", "#5a9cff"}, {"glow", "1"}}},
            {"orchid", "Orchid", {{"colour", "#ff6f91"}, {"glow", "1.2"}}},
            {"pale", "Pale Fire", {{"colour", "#f2ecdf"}, {"glow", "0.8"}}},
        };
        return d;
    }();
    return descriptor;
}

BlackHoleScene::BlackHoleScene(double width, double height, const SceneOptionValues& given,
                               std::uint64_t seed)
    : SnapshotScene(descriptor(), width, height, given), mRandom(seed) {
    // Starts the disk at a random point of its clock. The same generator later places flares, so a
    // seed and the same input give the same scene.
    mSpin = mRandom.range(0, 400);
}

double BlackHoleScene::radius() const {
    if (optionIs("distance", "near")) return 11;
    if (optionIs("distance", "far")) return 22;
    return 15;
}

SpaceCamera BlackHoleScene::camera() const {
    return SpaceCamera::orbit(radius(), mSwing.first(), mSwing.second(), -std::numbers::pi / 20,
                              50 * kDegree, -0.12 * aspect(), -0.02);
}

bool BlackHoleScene::movesAlways() const {
    return optionIs("motion", "always");
}

BlackHoleSnapshot BlackHoleScene::snapshot() const {
    // The fallback numbers and colour repeat the defaults in descriptor(); keep the two in step.
    BlackHoleSnapshot s{.camera = camera(),
                        .radius = radius(),
                        .aspect = aspect(),
                        .colour = colour("colour", "#ff9a3c"),
                        .beaming = number("beaming", 0.55),
                        .glow = number("glow", 1),
                        .stars = number("stars", 1),
                        .spin = mSpin,
                        .surge = mSurge,
                        .version = mVersion};
    // Angles fall as the disk turns, and inner flares turn faster: at radius 4 the speed is 2.4 /
    // 8 = 0.3 radians per second of spin, at radius 9 about 0.09.
    for (const Flare& flare : mFlares)
        s.flares.push_back({.radius = flare.radius,
                            .angle = flare.angle0 - angularSpeed(flare.radius) * (mSpin - flare.spin0),
                            .age = flare.age,
                            .strength = flare.strength()});
    return s;
}

// The aspect ratio enters both the snapshot and the camera's sideways offset, so a new size
// changes the picture even at rest.
void BlackHoleScene::resized(double, double) {
    ++mVersion;
}

bool BlackHoleScene::optionChanged(const std::string&) {
    ++mVersion;
    return true;
}

void BlackHoleScene::pointer(ScenePointerKind kind, double x, double y) {
    if (kind == ScenePointerKind::leave) return;
    const double fx = std::clamp(x / width(), 0.0, 1.0);
    const double fy = std::clamp(y / height(), 0.0, 1.0);
    // The aim spans 22 degrees to either side and an elevation from 1.5 degrees (bottom) to 12.5
    // (top), so the target stays above the disk's plane.
    mSwing.aim((2 * fx - 1) * 0.3839724354387525, kElevation + (1 - 2 * fy) * 0.09599310885968812);
    mAwake = 8;
    if (kind == ScenePointerKind::down) drop(fx, fy);
}

// The random place is drawn first and kept when the click misses the plane or lands too near or
// too far out. A usable hit keeps its angle, but its radius is pulled into 3.8 to 10: a click at 2
// lands at 3.8, one at 15 at 10.
void BlackHoleScene::drop(double fx, double fy) {
    double r = mRandom.range(4.5, 8.0);
    double a = mRandom.range(0, 2 * std::numbers::pi);
    if (const auto hit = camera().onPlane(fx, fy, aspect())) {
        const double d = std::hypot(hit->x, hit->z);
        if (d > 1.5 && d < 20.8) {
            a = std::atan2(hit->z, hit->x);
            r = std::clamp(d, 3.8, 10.0);
        }
    }
    append({.radius = r, .angle0 = a, .spin0 = mSpin, .age = 0});
    ++mVersion;
}

void BlackHoleScene::append(Flare flare) {
    // The oldest flare is at the front, as new ones go to the back. A shake on a full list thus
    // replaces the two oldest.
    if (static_cast<int>(mFlares.size()) >= maxFlares) mFlares.erase(mFlares.begin());
    mFlares.push_back(flare);
}

void BlackHoleScene::shake() {
    mSurge = 1;
    mAwake = std::max(mAwake, 8.0);
    for (int i = 0; i < 2; ++i) {
        const double r = mRandom.range(4, 8);
        const double a = mRandom.range(0, 2 * std::numbers::pi);
        append({.radius = r, .angle0 = a, .spin0 = mSpin, .age = 0});
    }
    ++mVersion;
}

bool BlackHoleScene::update(double elapsed) {
    // The disk and the camera move by at most a tenth of a second a frame, so a late frame does
    // not make them jump. How long the scene stays in use (awake, the flares' lives, the surge,
    // the wind-down) follows the time that passed, or slow frames would keep it moving longer.
    const double passed = std::max(elapsed, 0.0);
    const double dt = std::min(passed, 0.1);
    mAwake = std::max(mAwake - passed, 0.0);
    mActivity = SpaceMotion::approach(
        mActivity, movesAlways() || mAwake > 0 || !mFlares.empty() || mSurge > 0, passed);
    mSpin += dt * mActivity;
    // 4400 is a hundred of the header's 44-second cycles. Each flare's birth value moves back by
    // the same amount, so the difference that gives its angle stays as it was: 4400.05 - 4395 and
    // 0.05 - (-5) are both 5.05. Without this the flares would jump.
    if (mSpin >= 4400) {
        mSpin -= 4400;
        for (Flare& flare : mFlares)
            flare.spin0 -= 4400;
    }
    mSwing.glide(std::min(dt * 2.4, 1.0));
    for (Flare& flare : mFlares)
        flare.age += passed;
    std::erase_if(mFlares, [](const Flare& flare) { return flare.age >= 14; });
    if (mSurge > 0) {
        mSurge *= std::exp(-passed / 1.4);
        // Exponential decay would not reach 0 for a very long time, and isAtRest() tests for
        // exactly 0. The cut ends a fresh surge after about 7.7 s.
        if (mSurge < 0.004) mSurge = 0;
    }
    ++mVersion;
    return !isAtRest();
}

bool BlackHoleScene::isAtRest() const {
    if (movesAlways()) return false;
    return mActivity == 0 && mAwake <= 0 && mSwing.isSettled() && mFlares.empty() && mSurge == 0;
}

std::optional<int> BlackHoleScene::frameRateLimit() const {
    // Halts at 30 frames a second only for the steady drift of the "always" setting; a recent
    // pointer, a flare or a surge lifts the limit.
    if (movesAlways() && mAwake <= 0 && mFlares.empty() && mSurge == 0) return 30;
    return std::nullopt;
}

} // namespace tessaly
