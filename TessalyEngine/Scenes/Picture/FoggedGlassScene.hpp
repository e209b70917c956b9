#pragma once

#include "TessalyEngine/Scenes/Common/SceneGrid.hpp"
#include "TessalyEngine/Scenes/Common/ScenePointerTrack.hpp"
#include "TessalyEngine/Scenes/Common/SnapshotScene.hpp"
#include "TessalyEngine/Scenes/Picture/GridBox.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {

// A drop of water on the fogged glass, in points.
struct GlassDrop {
    double x = 0, y = 0;
    double radius = 0;
    double speed = 0;
    // Seconds it still hangs; 0 or less: running; infinity: a bead that stays.
    double hold = 0;
    double grown = 0;
    double wobble = 0;
    bool isBead() const { return hold == std::numeric_limits<double>::infinity(); }
    bool operator==(const GlassDrop&) const = default;
};

// What the fogged-glass renderer draws from.
struct FoggedGlassSnapshot {
    double width = 1;
    double height = 1;
    // The fog at each grid point: 1 fogged, 0 clear.
    GridView<float> fog;
    std::string picture;
    SceneColor tint;
    // How thick the mist is, 0…1.
    double thickness = 0;
    // Which way is down on the glass.
    std::pair<double, double> direction{0, 1};
    std::span<const GlassDrop> drops;
};

// A misted window pane over a picture: the pointer wipes the mist off, the mist comes back, and
// raindrops form, hang, run down the glass clearing a trail and leave beads behind. Pure
// simulation on a grid of fog values every 8 points (1 fogged, 0 clear) and a list of drops;
// FoggedGlassRenderer draws it. Main thread only.
class FoggedGlassScene final : public SnapshotScene<FoggedGlassSnapshot> {
public:
    using Drop = GlassDrop;
    // Inclusive grid indices (c0, r0, c1, r1).
    using Box = GridBox;

    static constexpr double cell = 8;
    static constexpr std::size_t maxDrops = 96;
    static constexpr int dropFrames = 30;
    static constexpr int hangFrames = 15;
    static constexpr int slowFrames = 8;
    // Where frames are dear: hanging drops still swell at this rate, and mist coming back (it
    // takes tens of seconds) moves smoothly enough at this one.
    static constexpr int leastHangFrames = 8;
    static constexpr int leastSlowFrames = 4;
    static constexpr bool wakesByItself = true;

    // The pictures the glass (and the liquify and puddle scenes) may show: id and title.
    static const std::vector<std::pair<std::string, std::string>>& pictures();
    static const SceneDescriptor& descriptor();

    FoggedGlassScene(double width, double height, const SceneOptionValues& options,
                     std::uint64_t seed, SceneClock clock = {});

    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void setGravity(const Vec3& gravity) override;
    void shake() override;
    std::optional<int> frameRateLimit() const override;
    std::optional<int> leastMotionFrameRate() const override;
    std::optional<double> wakeAfter() const override;
    FoggedGlassSnapshot snapshot() const override;

    // Replaces the clock (seconds); the next drop is scheduled afresh from its reading.
    void setClock(std::function<double()> clock);

    int columns() const { return mGrid.columns(); }
    int rows() const { return mGrid.rows(); }
    const std::vector<float>& fog() const { return mGrid.values(); }
    std::int64_t fogVersion() const { return mGrid.version(); }
    const std::optional<Box>& thinBox() const { return mThinBox; }
    const std::vector<Drop>& drops() const { return mDrops; }
    std::vector<Drop>& mutableDrops() { return mDrops; }
    std::pair<double, double> direction() const { return mDirection; }
    double nextDrop() const { return mNextDrop; }
    // The fog at the grid point nearest to a point.
    float fogAt(double x, double y) const;

    // Readers of the options.
    std::string picture() const;
    SceneColor tint() const;
    double fogAmount() const;
    double returnSeconds() const;
    double dropEvery() const;
    int dropsPerBurst() const;
    double brush() const;
    bool wipesOnMove() const;

private:
    void resized(double oldWidth, double oldHeight) override;
    bool optionChanged(const std::string& id) override;
    void buildGrid();
    void clear(double x, double y, double radius, float strength);
    void wipe(std::pair<double, double> from, std::pair<double, double> to);
    void scheduleDrop(double t, bool afterDrop);
    void spawnDrop();
    // A still drop at (x, y), `grown` of the way formed; its radius, its hang time and its wobble
    // are drawn in that order, the first two from the ranges given.
    Drop formDrop(double x, double y, std::array<double, 2> radius, std::array<double, 2> hold,
                  double grown);
    void moveDrops(double dt);
    void returnFog(double dt);
    void grow(const Box& box);

    SceneGrid<float> mGrid;
    std::optional<Box> mThinBox;
    std::vector<Drop> mDrops;
    int mBurstLeft = 0;
    SceneRandom mRandom;
    std::function<double()> mNow;
    double mNextDrop = std::numeric_limits<double>::infinity();
    std::pair<double, double> mDirection{0, 1};
    ScenePointerTrack mPointer;
    bool mWiped = false;
    double mWipedDistance = 0;
};

} // namespace tessaly
