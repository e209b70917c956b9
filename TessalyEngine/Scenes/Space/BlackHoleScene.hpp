#pragma once

#include "TessalyEngine/Scenes/Common/SnapshotScene.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"
#include "TessalyEngine/Scenes/Space/SpaceCamera.hpp"
#include "TessalyEngine/Scenes/Space/SpaceSwing.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// What the black-hole renderer draws from. Lengths are in Schwarzschild radii.
struct BlackHoleSnapshot {
    struct Flare {
        double radius = 0;
        // Where it stands about the disk now (atan2(z, x)), unwrapped.
        double angle = 0;
        double age = 0;
        double strength = 0;
        bool operator==(const Flare&) const = default;
    };

    SpaceCamera camera;
    // The camera's distance from the hole.
    double radius = 0;
    double aspect = 1;
    SceneColor colour;
    double beaming = 0;
    double glow = 0;
    double stars = 0;
    // How far the disk has turned, in seconds of its own time.
    double spin = 0;
    // A shake's flare-up, 1 when fresh, fading to 0.
    double surge = 0;
    std::vector<Flare> flares;
    // Grows with every change of what is drawn.
    int version = 0;
};

// The native scene "black-hole": a non-rotating black hole with a glowing accretion disk, seen by
// a camera that swings with the pointer. A click drops a clump of hot matter into the disk, a
// shake makes the disk flare up. Holds no GPU objects. Main thread only.
class BlackHoleScene final : public SnapshotScene<BlackHoleSnapshot> {
public:
    static constexpr bool needsMultisampling = false;
    static constexpr double diskInner = 3.0;
    static constexpr double diskOuter = 13.0;
    static constexpr double cycle = 44.0;
    static constexpr int maxFlares = 4;

    static const SceneDescriptor& descriptor();

    BlackHoleScene(double width, double height, const SceneOptionValues& options,
                   std::uint64_t seed);

    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void shake() override;
    std::optional<int> frameRateLimit() const override;
    BlackHoleSnapshot snapshot() const override;

    static double angularSpeed(double r) { return 2.4 * std::pow(r, -1.5); }

private:
    struct Flare {
        double radius = 0;
        // Angle about the disk (atan2(z, x)) when dropped.
        double angle0 = 0;
        // The scene's spin when dropped.
        double spin0 = 0;
        double age = 0;
        double strength() const;
    };

    void resized(double oldWidth, double oldHeight) override;
    bool optionChanged(const std::string& id) override;
    double radius() const;
    SpaceCamera camera() const;
    bool movesAlways() const;
    void drop(double fx, double fy);
    void append(Flare flare);

    int mVersion = 0;
    double mSpin = 0;
    double mActivity = 1;
    std::vector<Flare> mFlares;
    double mSurge = 0;
    // Azimuth and elevation.
    SpaceSwing mSwing{0, 0.12217304763960307};
    double mAwake = 5;
    SceneRandom mRandom;
};

} // namespace tessaly
