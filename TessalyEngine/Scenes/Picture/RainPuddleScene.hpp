#pragma once

#include "TessalyEngine/Scenes/InteractiveScene.hpp"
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

// A sheet of water over a picture: raindrops in showers, as drizzle or as a downpour spread
// rings, the pointer draws a wake, a click drops a pebble and a shake sloshes the water. The
// water is a height field on 5-point cells stepped with a damped wave equation at 60 steps a
// second, only inside the box that holds waves. RainPuddleRenderer draws it. Main thread only.
class RainPuddleScene final : public InteractiveScene {
public:
    // Inclusive cell box (c0, r0, c1, r1).
    using Box = GridBox;
    // Seconds between showers (0: no showers), seconds a shower lasts, mean seconds between drops.
    struct Rain {
        double every = 0, lasts = 0, gap = 0;
    };

    static constexpr double cell = 5;
    static constexpr int rippleFrames = 30;
    static constexpr bool wakesByItself = true;
    static constexpr bool needsMultisampling = false;

    static const SceneDescriptor& descriptor();

    RainPuddleScene(double width, double height, const SceneOptionValues& options,
                    std::uint64_t seed, SceneClock clock = {});

    void resize(double width, double height) override;
    bool setOption(const std::string& id, const std::string& value) override;
    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void shake() override;
    std::optional<int> frameRateLimit() const override { return rippleFrames; }
    std::optional<double> wakeAfter() const override;

    // A cosine-shaped dent of `depth` and `radius` (at least 5 points) around (x, y).
    void disturb(double x, double y, float depth, double radius);
    // The height of the cell nearest to a point.
    float heightAt(double x, double y) const;
    bool hasWaves() const { return mWaveBox.has_value(); }
    // Replaces the clock (seconds).
    void setClock(std::function<double()> clock) { mNow = std::move(clock); }

    double width() const { return mWidth; }
    double height() const { return mHeight; }
    int columns() const { return mColumns; }
    int rows() const { return mRows; }
    const std::vector<float>& heights() const { return mHeights; }
    std::vector<float>& mutableHeights() { return mHeights; }
    std::int64_t heightVersion() const { return mHeightVersion; }
    std::int64_t looksVersion() const { return mLooksVersion; }
    const std::optional<Box>& waveBox() const { return mWaveBox; }
    const SceneOptionValues& options() const { return mOptions; }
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
    void buildGrid();
    void step();
    void rainFalls(double t);

    double mWidth, mHeight;
    int mColumns = 0, mRows = 0;
    std::vector<float> mHeights;
    std::vector<float> mPrevious;
    std::int64_t mHeightVersion = 0;
    std::int64_t mLooksVersion = 0;
    std::optional<Box> mWaveBox;
    SceneOptionValues mOptions;
    std::function<double()> mNow;
    SceneRandom mRandom;
    double mAccumulated = 0;
    // Offsets from the first clock reading until time() rebases them.
    mutable double mShowerEnds = 0;
    mutable double mNextShower = 3;
    mutable double mNextDrop = 0;
    std::optional<std::pair<double, double>> mPointerAt;
    bool mPressed = false;
    mutable bool mRebased = false;
};

} // namespace tessaly
