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
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {

// What the rain-puddle renderer draws from.
struct RainPuddleSnapshot {
    double width = 1;
    double height = 1;
    // The water's height at each grid point.
    GridView<float> heights;
    std::string picture;
    SceneColor tint;
    double clarity = 0;
    double shine = 0;
};

// A sheet of water over a picture: raindrops in showers, as drizzle or as a downpour spread
// rings, the pointer draws a wake, a click drops a pebble and a shake sloshes the water. The
// water is a height field on 5-point cells stepped with a damped wave equation at 60 steps a
// second, only inside the box that holds waves. RainPuddleRenderer draws it. Main thread only.
class RainPuddleScene final : public SnapshotScene<RainPuddleSnapshot> {
public:
    // Inclusive cell box (c0, r0, c1, r1).
    using Box = GridBox;
    // Seconds between showers (0: no showers), seconds a shower lasts, mean seconds between drops.
    struct Rain {
        double every = 0, lasts = 0, gap = 0;
    };

    static constexpr double cell = 5;
    static constexpr int rippleFrames = 30;
    // Where frames are dear (a CPU rasteriser, nobody near): rings spreading from raindrops still
    // read as rings at this rate, and the fading rings of a shower whose drops stopped a second
    // ago at this one.
    static constexpr int leastRippleFrames = 10;
    static constexpr int leastCalmingFrames = 6;
    static constexpr bool wakesByItself = true;
    static constexpr bool needsMultisampling = false;

    static const SceneDescriptor& descriptor();

    RainPuddleScene(double width, double height, const SceneOptionValues& options,
                    std::uint64_t seed, SceneClock clock = {});

    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void shake() override;
    std::optional<int> frameRateLimit() const override { return rippleFrames; }
    std::optional<int> leastMotionFrameRate() const override;
    std::optional<double> wakeAfter() const override;
    RainPuddleSnapshot snapshot() const override;

    // A cosine-shaped dent of `depth` and `radius` (at least 5 points) around (x, y).
    void disturb(double x, double y, float depth, double radius);
    // The height of the cell nearest to a point.
    float heightAt(double x, double y) const;
    bool hasWaves() const { return mWaveBox.has_value(); }
    // Replaces the clock (seconds).
    void setClock(std::function<double()> clock) { mNow = std::move(clock); }

    int columns() const { return mGrid.columns(); }
    int rows() const { return mGrid.rows(); }
    const std::vector<float>& heights() const { return mGrid.values(); }
    std::vector<float>& mutableHeights() { return mGrid.values(); }
    std::int64_t heightVersion() const { return mGrid.version(); }
    std::int64_t looksVersion() const { return mLooksVersion; }
    const std::optional<Box>& waveBox() const { return mWaveBox; }
    double showerEnds() const { return mShowerEnds; }
    double nextShower() const { return mNextShower; }

    std::string picture() const;
    SceneColor tint() const;
    double clarity() const;
    double shine() const;
    float keep() const;
    Rain rain() const;
    bool stirsOnMove() const;

private:
    double time() const;
    void resized(double oldWidth, double oldHeight) override;
    bool optionChanged(const std::string& id) override;
    void buildGrid();
    void step();
    void rainFalls(double t);

    SceneGrid<float> mGrid;
    std::vector<float> mPrevious;
    std::int64_t mLooksVersion = 0;
    std::optional<Box> mWaveBox;
    std::function<double()> mNow;
    SceneRandom mRandom;
    double mAccumulated = 0;
    // Offsets from the first clock reading until time() rebases them.
    mutable double mShowerEnds = 0;
    mutable double mNextShower = 3;
    mutable double mNextDrop = 0;
    ScenePointerTrack mPointer;
    mutable bool mRebased = false;
};

} // namespace tessaly
