#pragma once

#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/Picture/GridBox.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {

// A misted window pane over a picture: the pointer wipes the mist off, the mist comes back, and
// raindrops form, hang, run down the glass clearing a trail and leave beads behind. Pure
// simulation on a grid of fog values every 8 points (1 fogged, 0 clear) and a list of drops;
// FoggedGlassRenderer draws it. Main thread only.
class FoggedGlassScene final : public InteractiveScene {
public:
    struct Drop {
        double x = 0, y = 0;
        double radius = 0;
        double speed = 0;
        // Seconds it still hangs; 0 or less: running; infinity: a bead that stays.
        double hold = 0;
        double grown = 0;
        double wobble = 0;
        bool isBead() const { return hold == std::numeric_limits<double>::infinity(); }
        bool operator==(const Drop&) const = default;
    };
    // Inclusive grid indices (c0, r0, c1, r1).
    using Box = GridBox;

    static constexpr double cell = 8;
    static constexpr std::size_t maxDrops = 96;
    static constexpr int dropFrames = 30;
    static constexpr int hangFrames = 15;
    static constexpr int slowFrames = 8;
    static constexpr bool wakesByItself = true;

    // The pictures the glass (and the liquify and puddle scenes) may show: id and title.
    static const std::vector<std::pair<std::string, std::string>>& pictures();
    static const SceneDescriptor& descriptor();

    FoggedGlassScene(double width, double height, const SceneOptionValues& options,
                     std::uint64_t seed, SceneClock clock = {});

    void resize(double width, double height) override;
    bool setOption(const std::string& id, const std::string& value) override;
    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void setGravity(const Vec3& gravity) override;
    void shake() override;
    std::optional<int> frameRateLimit() const override;
    std::optional<double> wakeAfter() const override;

    // Replaces the clock (seconds); the next drop is scheduled afresh from its reading.
    void setClock(std::function<double()> clock);

    double width() const { return mWidth; }
    double height() const { return mHeight; }
    int columns() const { return mColumns; }
    int rows() const { return mRows; }
    const std::vector<float>& fog() const { return mFog; }
    std::int64_t fogVersion() const { return mFogVersion; }
    const std::optional<Box>& thinBox() const { return mThinBox; }
    const std::vector<Drop>& drops() const { return mDrops; }
    std::vector<Drop>& mutableDrops() { return mDrops; }
    const SceneOptionValues& options() const { return mOptions; }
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
    void buildGrid();
    void clear(double x, double y, double radius, float strength);
    void wipe(std::pair<double, double> from, std::pair<double, double> to);
    void scheduleDrop(double t, bool afterDrop);
    void spawnDrop();
    void moveDrops(double dt);
    void returnFog(double dt);
    void grow(const Box& box);

    double mWidth, mHeight;
    int mColumns = 0, mRows = 0;
    std::vector<float> mFog;
    std::int64_t mFogVersion = 0;
    std::optional<Box> mThinBox;
    std::vector<Drop> mDrops;
    SceneOptionValues mOptions;
    int mBurstLeft = 0;
    SceneRandom mRandom;
    std::function<double()> mNow;
    double mNextDrop = std::numeric_limits<double>::infinity();
    std::pair<double, double> mDirection{0, 1};
    std::optional<std::pair<double, double>> mPointerAt;
    bool mPressed = false;
    bool mWiped = false;
    double mWipedDistance = 0;
};

} // namespace tessaly
