#pragma once

#include "TessalyEngine/Scenes/Common/SnapshotScene.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {

// One firefly of the meadow, in points.
struct Firefly {
    double x = 0, y = 0;
    double vx = 0, vy = 0;
    double homeX = 0, homeY = 0;
    double glow = 0.2;
    double period = 0;
    double phase = 0;
    double restGlow = 0;
    double angle = 0;
    double orbit = 0;
    double spin = 1;
    bool asleep = true;
    double awakeUntil = 0;
    double wanderX = 0, wanderY = 0;
    double nextWander = 0;
    bool operator==(const Firefly&) const = default;
};

// What the firefly-meadow renderer draws from.
struct FireflyMeadowSnapshot {
    double width = 1;
    double height = 1;
    std::string picture;
    SceneColor light;
    double glowSize = 1;
    // How dark the meadow is, 0…0.9.
    double night = 0;
    std::span<const Firefly> flies;
};

// Fireflies in a meadow picture: each sleeps with a faint glow at a home in the grass (the band
// below 80 % of the height); awake ones drift, blink, gather around the pointer or shy away from
// it, burst away from a click, jump at a shake, and fly home after a while. Now and then a few
// take off by themselves. Pure simulation; FireflyMeadowRenderer draws it. Main thread only.
class FireflyMeadowScene final : public SnapshotScene<FireflyMeadowSnapshot> {
public:
    using Fly = Firefly;

    static constexpr std::size_t maxFlies = 160;
    static constexpr double grassLine = 0.8;
    static constexpr int frames = 30;
    // Where frames are dear: the flies drift and their glow swells and fades slowly enough for
    // this rate.
    static constexpr int leastFrames = 12;
    static constexpr bool wakesByItself = true;

    static const std::vector<std::pair<std::string, std::string>>& pictures();
    static const SceneDescriptor& descriptor();

    FireflyMeadowScene(double width, double height, const SceneOptionValues& options,
                       std::uint64_t seed, SceneClock clock = {});

    void pointer(ScenePointerKind kind, double x, double y) override;
    bool update(double elapsed) override;
    bool isAtRest() const override;
    void shake() override;
    std::optional<int> frameRateLimit() const override { return frames; }
    std::optional<int> leastMotionFrameRate() const override { return leastFrames; }
    std::optional<double> wakeAfter() const override;
    FireflyMeadowSnapshot snapshot() const override;

    // Replaces the clock (seconds). Times set before its first reading are offsets from it.
    void setClock(std::function<double()> clock) { mNow = std::move(clock); }

    const std::vector<Fly>& flies() const { return mFlies; }
    std::vector<Fly>& mutableFlies() { return mFlies; }
    std::int64_t looksVersion() const { return mLooksVersion; }
    // The next outing's clock time (an offset before the clock was first read).
    double nextOuting() const { return mNextOuting; }

    int count() const;
    SceneColor light() const;
    double glowSize() const;
    double night() const;
    std::string picture() const;
    bool flees() const;
    // Seconds between outings (0: none) and the share of flies kept out.
    std::pair<double, double> wandering() const;
    int flying() const;

private:
    void resized(double oldWidth, double oldHeight) override;
    bool optionChanged(const std::string& id) override;
    double time();
    // The next outing on the clock's scale at clock reading t, rebased or not.
    double outingAt(double t) const { return mRebased ? mNextOuting : mNextOuting + t; }
    void makeFlies(std::size_t count);
    Fly makeFly();
    void pickWander(Fly& fly, double t);
    void scheduleOuting(double t);
    void move(Fly& fly, double dt, double t, bool following);
    bool restsAt(double t) const;

    std::vector<Fly> mFlies;
    std::int64_t mLooksVersion = 0;
    std::function<double()> mNow;
    SceneRandom mRandom;
    std::optional<std::pair<double, double>> mPointerAt;
    double mPointerMovedAt = -std::numeric_limits<double>::infinity();
    double mScatteredUntil = -std::numeric_limits<double>::infinity();
    // An offset until the first clock reading rebases it (with the flies' times).
    double mNextOuting = 0;
    bool mRebased = false;
};

} // namespace tessaly
