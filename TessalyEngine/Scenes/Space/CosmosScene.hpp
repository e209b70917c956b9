#pragma once

#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"
#include "TessalyEngine/Scenes/Space/SpaceCamera.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// The native scene "cosmos": a spiral galaxy (a photograph laid on the plane y = 0, spanning −1…1)
// turns slowly among stars and far galaxies, seen by a camera that swings with the pointer. A click
// on the galaxy makes a star there go supernova; a shake sets off three. Holds no GPU objects.
// Main thread only.
class CosmosScene final : public InteractiveScene {
public:
    struct Nova {
        // Place in the galaxy's own plane: it turns with the galaxy.
        double x = 0, z = 0;
        double age = 0;
        bool operator==(const Nova&) const = default;
        double strength() const;
    };
    struct Galaxy {
        std::string id, title;
        // Direction (and factor) of turning.
        double turns = 1;
        // Brightness of the ball of old stars in the middle.
        double core = 0.2;
    };

    static constexpr bool needsMultisampling = false;
    static constexpr double renderScaleLimit = 1.25;
    static constexpr int maxNovas = 4;

    static const SceneDescriptor& descriptor();
    static const std::vector<Galaxy>& galaxies();

    CosmosScene(double width, double height, const SceneOptionValues& options, std::uint64_t seed);

    void resize(double width, double height) override;
    bool setOption(const std::string& id, const std::string& value) override;
    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void shake() override;
    std::optional<int> frameRateLimit() const override;

    const Galaxy& galaxy() const;
    double distance() const;
    SpaceCamera camera() const;
    double aspect() const { return width / height; }
    double stars() const;
    bool showsFarGalaxies() const;
    bool movesAlways() const;
    // The nova's world position (y = 0).
    Vec3 place(const Nova& nova) const;

    double width;
    double height;
    SceneOptionValues options;
    int version = 0;
    double turn = 0;
    double activity = 1;
    std::vector<Nova> novas;
    double azimuth = 0.4363323129985824;
    double tilt = 0.9773843811168246;
    double targetAzimuth = 0.4363323129985824;
    double targetTilt = 0.9773843811168246;

private:
    std::string option(const std::string& id) const;
    void explode(double x, double z);

    double mAwake = 5;
    SceneRandom mRandom;
};

} // namespace tessaly
