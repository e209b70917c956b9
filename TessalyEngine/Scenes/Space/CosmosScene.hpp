#pragma once

#include "TessalyEngine/Scenes/Common/SnapshotScene.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"
#include "TessalyEngine/Scenes/Space/SpaceCamera.hpp"
#include "TessalyEngine/Scenes/Space/SpaceSwing.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// What the cosmos renderer draws from.
struct CosmosSnapshot {
    struct Nova {
        // Where it is now (y = 0).
        Vec3 place;
        double strength = 0;
        bool operator==(const Nova&) const = default;
    };

    SpaceCamera camera;
    // The camera's distance from the galaxy's centre.
    double distance = 0;
    double aspect = 1;
    // The galaxy's id and the brightness of its core.
    std::string galaxy;
    double core = 0;
    // How far the galaxy has turned (radians).
    double turn = 0;
    double stars = 0;
    bool farGalaxies = true;
    std::vector<Nova> novas;
};

// The native scene "cosmos": a spiral galaxy (a photograph laid on the plane y = 0, spanning −1…1)
// turns slowly among stars and far galaxies, seen by a camera that swings with the pointer. A click
// on the galaxy makes a star there go supernova; a shake sets off three. Holds no GPU objects.
// Main thread only.
class CosmosScene final : public SnapshotScene<CosmosSnapshot> {
public:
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

    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void shake() override;
    std::optional<int> frameRateLimit() const override;
    CosmosSnapshot snapshot() const override;

private:
    struct Nova {
        // Place in the galaxy's own plane: it turns with the galaxy.
        double x = 0, z = 0;
        double age = 0;
        double strength() const;
    };

    bool optionChanged(const std::string& id) override;
    const Galaxy& galaxy() const;
    double distance() const;
    SpaceCamera camera() const;
    bool movesAlways() const;
    Vec3 place(const Nova& nova) const;
    void explode(double x, double z);
    void append(Nova nova);

    double mTurn = 0;
    double mActivity = 1;
    std::vector<Nova> mNovas;
    // Azimuth and tilt.
    SpaceSwing mSwing{0.4363323129985824, 0.9773843811168246};
    double mAwake = 5;
    SceneRandom mRandom;
};

} // namespace tessaly
