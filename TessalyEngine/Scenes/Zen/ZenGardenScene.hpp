#pragma once

#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// "zen-garden": raked gravel seen from above with a few rocks in it. Dragging rakes grooves,
// a click sets a rock down or takes one away, every rock is ringed by raked lines that follow its
// outline, and a shake lays the sand fresh with new rocks. The sand is a grid of 16-bit heights,
// one per 2 points (30000 is the highest ridge, -30000 the deepest groove); the renderer uploads
// only the part that changed. Still unless touched. Main thread only.
class ZenGardenScene final : public InteractiveScene,
                             public std::enable_shared_from_this<ZenGardenScene> {
public:
    struct Stone {
        double x = 0, y = 0;
        double radius = 0;
        double angle = 0;
        int kind = 0;
        // The rock's height above the sand, points.
        double tall() const;
        bool operator==(const Stone&) const = default;
    };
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
    void resize(double width, double height) override;
    bool setOption(const std::string& id, const std::string& value) override;
    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void shake() override;

    // For the renderer: the changed box since it last asked, cleared.
    std::optional<Box> takeDirty();
    // The height of the cell nearest to a point, -1...1.
    float heightAt(double x, double y) const;
    void rake(double ax, double ay, double bx, double by);
    bool toggleStone(double x, double y);

    double width() const { return mWidth; }
    double height() const { return mHeight; }
    int columns() const { return mColumns; }
    int rows() const { return mRows; }
    const std::vector<std::int16_t>& heights() const { return mHeights; }
    const std::vector<Stone>& stones() const { return mStones; }
    int heightVersion() const { return mHeightVersion; }
    int looksVersion() const { return mLooksVersion; }
    const SceneOptionValues& options() const { return mOptions; }
    std::optional<Box> dirty() const { return mDirty; }
    void setNow(std::function<double()> now) { mNow = std::move(now); }

    std::array<double, 3> light() const;
    SceneColor sand() const;
    std::vector<int> stoneSet() const;
    int teeth() const;
    double spacing() const;
    bool rakesOnMove() const;

private:
    std::optional<std::string> option(const std::string& id) const;
    double scale() const;
    void placeStones();
    void layFreshSand();
    void ringStone(const Stone& stone);
    bool insideStone(double x, double y, double pad) const;
    void markDirty(const Box& box);
    Box boxAround(double x0, double y0, double x1, double y1, double extent) const;
    static std::int16_t stored(double v);

    double mWidth;
    double mHeight;
    int mColumns = 0;
    int mRows = 0;
    std::vector<std::int16_t> mHeights;
    std::vector<Stone> mStones;
    int mHeightVersion = 0;
    std::optional<Box> mDirty;
    int mLooksVersion = 0;
    SceneOptionValues mOptions;
    std::function<double()> mNow;
    SceneRandom mRandom;
    bool mNeedsFrame = true;
    struct Point {
        double x, y;
    };
    struct Press {
        double x, y, t;
    };
    std::optional<Point> mPointerAt;
    std::optional<Press> mDownAt;
    bool mRaking = false;
    double mRakedAt = -std::numeric_limits<double>::infinity();
};

} // namespace tessaly
