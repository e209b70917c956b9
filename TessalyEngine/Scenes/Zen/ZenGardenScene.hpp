#pragma once

#include "TessalyEngine/Scenes/Common/ScenePointerTrack.hpp"
#include "TessalyEngine/Scenes/Common/SnapshotScene.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaly {

// A rock in the zen garden, in points.
struct ZenStone {
    double x = 0, y = 0;
    double radius = 0;
    double angle = 0;
    int kind = 0;
    // The rock's height above the sand, points.
    double tall() const;
    bool operator==(const ZenStone&) const = default;
};

// What the zen-garden renderer draws from.
struct ZenGardenSnapshot {
    double width = 1;
    double height = 1;
    int columns = 0;
    int rows = 0;
    // One height a cell, row by row (30000 the highest ridge, -30000 the deepest groove).
    std::span<const std::int16_t> heights;
    // Grows with every change of the heights.
    int heightVersion = 0;
    std::span<const ZenStone> stones;
    std::array<double, 3> light{};
    SceneColor sand;
};

// "zen-garden": raked gravel seen from above with a few rocks in it. Dragging rakes grooves,
// a click sets a rock down or takes one away, every rock is ringed by raked lines that follow its
// outline, and a shake lays the sand fresh with new rocks. The sand is a grid of 16-bit heights,
// one per 2 points (30000 is the highest ridge, -30000 the deepest groove); the renderer uploads
// only the part that changed. Still unless touched. Main thread only.
class ZenGardenScene final : public SnapshotScene<ZenGardenSnapshot>,
                             public std::enable_shared_from_this<ZenGardenScene> {
public:
    using Stone = ZenStone;
    struct Box {
        int c0, r0, c1, r1;
        bool operator==(const Box&) const = default;
    };
    struct StoneSet {
        std::string id;
        std::string title;
        std::vector<int> kinds;
    };
    struct Light {
        std::string id;
        std::string title;
        std::array<double, 3> direction;
    };

    static constexpr double cell = 2.0;
    static constexpr int maxStones = 12;
    static constexpr bool needsMultisampling = false;

    static const SceneDescriptor& descriptor();
    static const std::vector<StoneSet>& stoneKinds();
    static const std::vector<Light>& lights();
    // The ridge profile: 0.8 on a ridge (frac 0.5), -0.8 at the bottom of a groove (frac 0).
    static double profile(double q);

    ZenGardenScene(double width, double height, const SceneOptionValues& options,
                   std::uint64_t seed, SceneClock clock = {});

    // InteractiveScene.
    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void shake() override;
    ZenGardenSnapshot snapshot() const override;

    // For the renderer: the changed box since it last asked, cleared.
    std::optional<Box> takeDirty();
    // The height of the cell nearest to a point, -1...1.
    float heightAt(double x, double y) const;
    void rake(double ax, double ay, double bx, double by);
    bool toggleStone(double x, double y);

    int columns() const { return mColumns; }
    int rows() const { return mRows; }
    const std::vector<std::int16_t>& heights() const { return mHeights; }
    const std::vector<Stone>& stones() const { return mStones; }
    int heightVersion() const { return mHeightVersion; }
    int looksVersion() const { return mLooksVersion; }
    std::optional<Box> dirty() const { return mDirty; }
    void setNow(std::function<double()> now) { mNow = std::move(now); }

    std::array<double, 3> light() const;
    SceneColor sand() const;
    std::vector<int> stoneSet() const;
    int teeth() const;
    double spacing() const;
    bool rakesOnMove() const;

private:
    void resized(double oldWidth, double oldHeight) override;
    bool optionChanged(const std::string& id) override;
    double scale() const;
    void placeStones();
    void layFreshSand();
    void ringStone(const Stone& stone);
    bool insideStone(double x, double y, double pad) const;
    void markDirty(const Box& box);
    Box boxAround(double x0, double y0, double x1, double y1, double extent) const;
    static std::int16_t stored(double v);

    int mColumns = 0;
    int mRows = 0;
    std::vector<std::int16_t> mHeights;
    std::vector<Stone> mStones;
    int mHeightVersion = 0;
    std::optional<Box> mDirty;
    int mLooksVersion = 0;
    std::function<double()> mNow;
    SceneRandom mRandom;
    bool mNeedsFrame = true;
    ScenePointerTrack mPointer;
    // Set once a press has moved far enough to rake rather than to lift a stone.
    bool mRaking = false;
    double mRakedAt = -std::numeric_limits<double>::infinity();
};

} // namespace tessaly
