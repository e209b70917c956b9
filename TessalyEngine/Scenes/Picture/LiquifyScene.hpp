#pragma once

#include "TessalyEngine/Scenes/Common/SceneGrid.hpp"
#include "TessalyEngine/Scenes/Common/ScenePointerTrack.hpp"
#include "TessalyEngine/Scenes/Common/SnapshotScene.hpp"
#include "TessalyEngine/Scenes/Picture/GridBox.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {

// What the liquify renderer draws from.
struct LiquifySnapshot {
    double width = 1;
    double height = 1;
    // Where each grid point reads the picture from, as an offset in points.
    GridView<std::array<float, 2>> offsets;
    std::string picture;
    double gloss = 0;
    double richness = 0;
};

// The picture as thick, glossy liquid: strokes smear it, a flicked stroke glides on, and the
// smear stays or melts back; a shake smooths it out. Pure simulation on a grid of offsets every 8
// points saying where the picture is read from; LiquifyRenderer draws it. Main thread only.
class LiquifyScene final : public SnapshotScene<LiquifySnapshot> {
public:
    using Offset = std::array<float, 2>;
    // Inclusive grid indices (c0, r0, c1, r1).
    using Box = GridBox;
    struct Momentum {
        double x = 0, y = 0, vx = 0, vy = 0;
    };

    static constexpr double cell = 8;
    static constexpr int meltFrames = 10;
    static constexpr bool needsMultisampling = false;

    static const SceneDescriptor& descriptor();

    LiquifyScene(double width, double height, const SceneOptionValues& options,
                 std::uint64_t seed, SceneClock clock = {});

    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void shake() override;
    std::optional<int> frameRateLimit() const override;
    LiquifySnapshot snapshot() const override;

    // The same as a shake: melts the smear away in about 1.2 s.
    void smoothOut();
    // One push of the liquid under a disc of `radius` around (x, y) by (dx, dy).
    void pushOnce(double x, double y, double dx, double dy, double radius);
    void setClock(std::function<double()> clock) { mNow = std::move(clock); }

    int columns() const { return mGrid.columns(); }
    int rows() const { return mGrid.rows(); }
    const std::vector<Offset>& offsets() const { return mGrid.values(); }
    std::vector<Offset>& mutableOffsets() { return mGrid.values(); }
    std::int64_t offsetVersion() const { return mGrid.version(); }
    const std::optional<Box>& smearBox() const { return mSmearBox; }
    const std::optional<Momentum>& momentum() const { return mMomentum; }
    bool smoothing() const { return mSmoothing; }

    std::string picture() const;
    double gloss() const;
    double richness() const;
    double brush() const;
    // How fast a glide slows down (per second) and how wide it spreads.
    std::pair<double, double> thickness() const;
    double returnSeconds() const;
    bool smearsOnMove() const;

private:
    void resized(double oldWidth, double oldHeight) override;
    bool optionChanged(const std::string& id) override;
    void buildGrid();
    void melt(double dt);
    void stroke(double x, double y, double dx, double dy, double radius);

    SceneGrid<Offset> mGrid;
    std::vector<Offset> mScratch;
    std::optional<Box> mSmearBox;
    std::function<double()> mNow;
    ScenePointerTrack mPointer;
    std::optional<Momentum> mMomentum;
    bool mPushed = false;
    bool mSmoothing = false;
};

} // namespace tessaly
