#pragma once

#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/Picture/GridBox.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {

// The picture as thick, glossy liquid: strokes smear it, a flicked stroke glides on, and the
// smear stays or melts back; a shake smooths it out. Pure simulation on a grid of offsets every 8
// points saying where the picture is read from; LiquifyRenderer draws it. Main thread only.
class LiquifyScene final : public InteractiveScene {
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

    void resize(double width, double height) override;
    bool setOption(const std::string& id, const std::string& value) override;
    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void shake() override;
    std::optional<int> frameRateLimit() const override;

    // The same as a shake: melts the smear away in about 1.2 s.
    void smoothOut();
    // One push of the liquid under a disc of `radius` around (x, y) by (dx, dy).
    void pushOnce(double x, double y, double dx, double dy, double radius);
    void setClock(std::function<double()> clock) { mNow = std::move(clock); }

    double width() const { return mWidth; }
    double height() const { return mHeight; }
    int columns() const { return mColumns; }
    int rows() const { return mRows; }
    const std::vector<Offset>& offsets() const { return mOffsets; }
    std::vector<Offset>& mutableOffsets() { return mOffsets; }
    std::int64_t offsetVersion() const { return mOffsetVersion; }
    const std::optional<Box>& smearBox() const { return mSmearBox; }
    const std::optional<Momentum>& momentum() const { return mMomentum; }
    bool smoothing() const { return mSmoothing; }
    const SceneOptionValues& options() const { return mOptions; }

    std::string picture() const;
    double gloss() const;
    double richness() const;
    double brush() const;
    // How fast a glide slows down (per second) and how wide it spreads.
    std::pair<double, double> thickness() const;
    double returnSeconds() const;
    bool smearsOnMove() const;

private:
    struct PointerAt {
        double x, y, t;
    };
    void buildGrid();
    void melt(double dt);
    void stroke(double x, double y, double dx, double dy, double radius);

    double mWidth, mHeight;
    int mColumns = 0, mRows = 0;
    std::vector<Offset> mOffsets;
    std::vector<Offset> mScratch;
    std::int64_t mOffsetVersion = 0;
    std::optional<Box> mSmearBox;
    SceneOptionValues mOptions;
    std::function<double()> mNow;
    std::optional<PointerAt> mPointerAt;
    bool mPressed = false;
    std::optional<Momentum> mMomentum;
    bool mPushed = false;
    bool mSmoothing = false;
};

} // namespace tessaly
