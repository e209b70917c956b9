#pragma once

#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"
#include "TessalyEngine/Scenes/Space/SpaceCamera.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// The native scene "black-hole": a non-rotating black hole with a glowing accretion disk, seen by
// a camera that swings with the pointer. A click drops a clump of hot matter into the disk, a
// shake makes the disk flare up. Lengths are in Schwarzschild radii. Holds no GPU objects; the
// renderer reads its state and compares `version`. Main thread only.
class BlackHoleScene final : public InteractiveScene {
public:
    struct Flare {
        double radius = 0;
        // Angle about the disk (atan2(z, x)) when dropped.
        double angle0 = 0;
        // The scene's spin when dropped.
        double spin0 = 0;
        double age = 0;
        bool operator==(const Flare&) const = default;
        double strength() const;
    };

    static constexpr bool needsMultisampling = false;
    static constexpr double diskInner = 3.0;
    static constexpr double diskOuter = 13.0;
    static constexpr double cycle = 44.0;
    static constexpr int maxFlares = 4;

    static const SceneDescriptor& descriptor();

    BlackHoleScene(double width, double height, const SceneOptionValues& options,
                   std::uint64_t seed);

    void resize(double width, double height) override;
    bool setOption(const std::string& id, const std::string& value) override;
    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void shake() override;
    std::optional<int> frameRateLimit() const override;

    double radius() const;
    SpaceCamera camera() const;
    double aspect() const { return width / height; }
    SceneColor colour() const;
    double beaming() const;
    double glow() const;
    double stars() const;
    bool movesAlways() const;
    static double angularSpeed(double r) { return 2.4 * std::pow(r, -1.5); }
    double angle(const Flare& flare) const {
        return flare.angle0 - angularSpeed(flare.radius) * (spin - flare.spin0);
    }

    double width;
    double height;
    SceneOptionValues options;
    int version = 0;
    double spin = 0;
    double activity = 1;
    std::vector<Flare> flares;
    double surge = 0;
    double azimuth = 0;
    double elevation = 0.12217304763960307;
    double targetAzimuth = 0;
    double targetElevation = 0.12217304763960307;

private:
    double number(const std::string& id, double fallback) const;
    void drop(double fx, double fy);
    void append(Flare flare);

    double mAwake = 5;
    SceneRandom mRandom;
};

} // namespace tessaly
