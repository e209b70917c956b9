#pragma once

#include "TessalyEngine/Scenes/Common/ScenePointerTrack.hpp"
#include "TessalyEngine/Scenes/Common/SnapshotScene.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaly {

// One leaf of the leaf-wind scene, in points above and across the ground.
struct WindLeaf {
    double x = 0, y = 0, z = 0;
    double vx = 0, vy = 0, vz = 0;
    double angle = 0;
    double spin = 0;
    double flip = 0;
    double flipSpeed = 0;
    double size = 0;
    int kind = 0;
    double hue = 0;
    double phase = 0;

    bool isAtRest() const { return z == 0 && vx == 0 && vy == 0 && vz == 0 && spin == 0; }
    bool operator==(const WindLeaf&) const = default;
};

// What the leaf-wind renderer draws from.
struct LeafWindSnapshot {
    double width = 1;
    double height = 1;
    // 0 for the stone path, 1 for the wooden deck.
    int ground = 0;
    std::span<const WindLeaf> leaves;
};

// "leaf-wind": dry leaves lying on a stone path or a wooden deck, seen from above. The pointer
// sweeps them aside, a click blows them into the air, and now and then a gust carries them off.
// Leaves live in three dimensions (a height above the ground and a tumble besides their place
// and turn); in the air they flutter down, on the ground they slide to a stop. Main thread only.
class LeafWindScene final : public SnapshotScene<LeafWindSnapshot>,
                            public std::enable_shared_from_this<LeafWindScene> {
public:
    using Leaf = WindLeaf;
    struct Season {
        std::string id;
        std::string title;
        double smallest;
        double largest;
        std::vector<int> kinds;
    };
    struct Gust {
        double x, y, dx, dy, start;
        bool operator==(const Gust&) const = default;
    };

    static constexpr int maxLeaves = 300;
    static constexpr bool wakesByItself = true;
    // The least frames a second a gust is drawn at when a CPU rasteriser draws it and nobody
    // watches closely (the leaves still move at their own speed, see update()).
    static constexpr int leastGustFrames = 10;
    // The most steps of 1/30 s one update moves the leaves by.
    static constexpr int mostSteps = 3;

    static const SceneDescriptor& descriptor();
    static const std::vector<Season>& seasons();

    LeafWindScene(double width, double height, const SceneOptionValues& options,
                  std::uint64_t seed, SceneClock clock = {});

    // InteractiveScene.
    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    std::optional<int> leastMotionFrameRate() const override { return leastGustFrames; }
    bool isAtRest() const override;
    void shake() override;
    std::optional<double> wakeAfter() const override;
    LeafWindSnapshot snapshot() const override;

    // The two pointer actions.
    void sweep(double ax, double ay, double dx, double dy, double seconds);
    void blow(double x, double y);

    const std::vector<Leaf>& leaves() const { return mLeaves; }
    std::vector<Leaf>& leaves() { return mLeaves; }
    int looksVersion() const { return mLooksVersion; }
    bool needsFrame() const { return mNeedsFrame; }
    const std::optional<Gust>& gust() const { return mGust; }
    double nextGust() const { return mNextGust; }
    // The scene's clock (seconds); replaceable.
    void setNow(std::function<double()> now) { mNow = std::move(now); }

    int count() const;
    int seasonIndex() const;
    int groundIndex() const;
    double gustEvery() const;
    bool sweepsOnMove() const;
    int flying() const;
    int moving() const;

private:
    double clock() const;
    bool gustDue() const;
    void scheduleGust(double from);
    Leaf makeLeaf(double x, double y);
    void pickKindAndSize(Leaf& leaf);
    void step(double dt, double t);
    void move(Leaf& leaf, double dt, double t);
    void resized(double oldWidth, double oldHeight) override;
    bool optionChanged(const std::string& id) override;

    std::vector<Leaf> mLeaves;
    int mLooksVersion = 0;
    std::function<double()> mNow;
    SceneRandom mRandom;
    bool mNeedsFrame = true;
    ScenePointerTrack mPointer;
    std::optional<Gust> mGust;
    // Moved onto the clock at its first reading (both are touched by const readers of the clock).
    mutable double mNextGust = 0;
    mutable bool mRebased = false;
};

} // namespace tessaly
