#pragma once

#include "TessalyEngine/Scenes/Common/SnapshotScene.hpp"
#include "TessalyEngine/Scenes/Dice/DieKind.hpp"
#include "TessalyEngine/Scenes/Dice/RigidWorld.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/SceneBackground.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// The native scene "dice": up to thirty polyhedral dice on a table seen from straight above,
// simulated by a RigidWorld at 120 fixed steps a second. The pointer pushes, picks up, carries
// and throws them; a double-click on the empty table, a shaken held die or a shake rolls them all.
//
// Table space: x to the right of the screen, y up the screen, z toward the viewer; the camera looks
// down −z from cameraHeight with a vertical field of view of 24°, so 22 table units span the
// view's height. Its size and option values are kept by SceneBasics. Main thread only.
class DiceScene final : public InteractiveScene, public SceneBasics {
public:
    struct Material {
        std::string id;
        std::string title;
        double roughness = 0.42;
        double clearcoat = 0.35;
        double metalness = 0;
        bool operator==(const Material&) const = default;
    };
    struct Look {
        std::string id, title, material, dice, number;
    };
    struct Pointer {
        double x = 0, y = 0;
        // Smoothed pointer velocity on the table, table units per second.
        double vx = 0, vy = 0;
        bool known = false;
        double time = 0;
    };
    struct ScreenPoint {
        double x = 0, y = 0;
        // Points per table unit at that depth.
        double scale = 0;
    };
    struct Hit {
        int index = 0;
        Vec3 point;
    };
    struct Colours {
        SceneColor body;
        SceneColor ink;
    };

    static constexpr double view = 22;
    static constexpr double fieldOfView = 24;
    static constexpr double cameraHeight = 51.750931204263004;
    static constexpr double tan12 = 0.2125565616700221;

    static const SceneDescriptor& descriptor();
    static const std::vector<Look>& looks();
    static const std::vector<Material>& materials();
    static const std::vector<DieKind>& mixedSet();

    DiceScene(double width, double height, const SceneOptionValues& options, std::uint64_t seed,
              SceneClock clock = {});

    void resize(double width, double height) override;
    bool setOption(const std::string& id, const std::string& value) override;
    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void setGravity(const Vec3& gravity) override;
    void shake() override { rollAll(); }

    // One ledge per die, over its top, in points (y downward).
    std::vector<SceneLedge> weatherLedges() const override;
    Colours colours(int index) const;
    void rollAll();
    std::vector<DieKind> enabledKinds() const;
    int count() const;

    double halfX() const { return aspect() * 11; }
    static constexpr double halfY = 11;

    // Screen point → table point at height z, and back.
    Vec3 onLevel(double x, double y, double z) const;
    ScreenPoint viewPoint(const Vec3& p) const;
    // The die nearest the camera under a screen point, and where the view ray enters it.
    std::optional<Hit> dieAt(double x, double y) const;

    RigidWorld world;
    std::vector<DieKind> kinds;
    Material material{"matte", "Matte", 0.42, 0.35, 0};
    std::vector<SceneColor> diceColours;
    std::vector<SceneColor> numberColours;
    SceneBackground background;
    double size = 1;
    std::map<DieKind, int> shapeIndex;
    SceneRandom random;
    double owed = 0;
    double sinceDisturbed = 0;
    Vec3 gravityAtWake{0, 0, -55};
    int looksVersion = 0;
    Pointer pointerState;
    // The host's clock in seconds; tests replace it.
    SceneClock now;
    double lastEmptyDown = -std::numeric_limits<double>::infinity();
    std::vector<double> turns;
    std::optional<int> held;

private:
    // The option's value, empty when it has none.
    std::string text(std::string_view id) const;
    void applyLooks();
    void buildShapes();
    void placeWalls();
    std::vector<DieKind> chooseKinds();
    void lay(const std::vector<DieKind>& given);
    // A random place over the table from which a die is dropped.
    Vec3 dropPoint();
    void scatter();
    void keepInside();
    void carry();
    void release();
};

} // namespace tessaly
