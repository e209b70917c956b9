#pragma once

#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/WeatherEffect.hpp"
#include "TessalyEngine/Effects/LightningLevel.hpp"
#include "TessalyEngine/Effects/RainKind.hpp"
#include "TessalyEngine/Effects/StrikeEvent.hpp"
#include "TessalyEngine/Effects/StrikeKind.hpp"

#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

struct FastRandom;

// Lightning while it rains hard enough: strikes at random intervals, each a branching bolt (or a
// sheet of cloud glows) with a flash envelope, re-strikes and afterglow, and a faint veil over the
// scene. Each strike is reported once through onStrike.
//
// Photosensitivity limits hold by construction: a strike has at most `maxFlashesPerSecond` flash
// onsets (each stroke counted once per distinct channel delay, once for sheet lightning) and
// scheduled strikes are at least `minimumGap` seconds apart. With `calm` (reduce motion) there
// is no veil, no re-strike, no second or third sheet stroke, a double's bolts fire together and
// flashes decay slowly.
//
// Positions are scene points (origin top left, y down), times scene seconds. Every random number
// comes from the scene's context.random. Main thread only; onStrike is called synchronously.
class LightningEffect final : public WeatherEffect {
public:
    struct Channel {
        std::vector<Float2> points; // polyline from root to tip
        float width = 0;            // at the root
        float tipWidth = 0;
        float weight = 0;           // brightness factor
        float delay = 0;            // seconds the channel's flashes lag the strokes
        bool operator==(const Channel&) const = default;
    };
    struct Glow {
        Float2 center;
        Float2 radius; // horizontal and vertical half extent
        float delay = 0;
        bool operator==(const Glow&) const = default;
    };
    struct Strike {
        StrikeKind kind = StrikeKind::forked;
        std::vector<Channel> channels; // the first is the main channel
        std::vector<Glow> glows;       // sheet lightning only
        std::vector<float> strokes;    // flash onsets after the start; always begins with 0
        Float3 tint;
        float brightness = 0;
        float bloom = 0;     // scale of the two outer glow passes
        float afterglow = 0; // length of the slow tail, seconds
        float age = 0;

        // Seconds until the strike has faded out.
        float duration() const;
        bool operator==(const Strike&) const = default;
    };

    static constexpr float minimumGap = 6;
    static constexpr int maxFlashesPerSecond = 3;

    // Channel points plus glows of the strike on screen; 0 without one.
    int particleCount() const override;

    // Ages the strike on screen, then counts down to and begins scheduled strikes.
    void update(float dt, WeatherContext& context) override;
    // `back`: the veil and the cloud glows; `front`: the bolt channels.
    void emit(RenderLayer layer, const WeatherContext& context,
              std::vector<Sprite>& sprites) const override;
    // Drops the strike on screen; the schedule is untouched.
    void removeAllParticles() override { mStrike.reset(); }

    LightningLevel level() const { return mLevel; }
    // Also sets the target intensity: 0 for off, else 1.
    void setLevel(LightningLevel level);
    bool calm() const { return mCalm; }
    void setCalm(bool value) { mCalm = value; }
    // The rain's current intensity and kind, copied in by the scene every step.
    float rainIntensity() const { return mRainIntensity; }
    void setRainIntensity(float value) { mRainIntensity = value; }
    RainKind rainKind() const { return mRainKind; }
    void setRainKind(RainKind value) { mRainKind = value; }
    std::function<void(const StrikeEvent&)> onStrike;

    // Starts a strike of `kind` now, replacing the one on screen, however recent the last was.
    void begin(StrikeKind kind, WeatherContext& context);
    // Builds a strike of `kind` with age 0 for the scene's size, drawing from context.random.
    Strike make(StrikeKind kind, WeatherContext& context) const;

    const std::optional<Strike>& strike() const { return mStrike; }
    std::optional<float> strikeAge() const;
    std::optional<StrikeKind> strikeKind() const;
    // Seconds left before the next scheduled strike may begin (may run below zero while waiting
    // for the gap or for the strike on screen to end).
    float untilNext() const { return mUntilNext; }
    // Scene time at which the last strike began; minus infinity before the first.
    float lastStrike() const { return mLastStrike; }

    // Mean wait between scheduled strikes for the level, rain kind and rain intensity (never
    // below minimumGap; infinite when off).
    float meanInterval() const;
    // The strike kinds a level draws from, with their weights (each list sums to 1).
    static std::vector<std::pair<StrikeKind, float>> weights(LightningLevel level);
    // Brightness of a strike's flashes, 0...1, for a channel or glow lagging by `delay`.
    float flashLevel(const Strike& strike, float delay) const;
    // Alpha of the veil that brightens the scene during the strike on screen.
    float veilAlpha() const;

private:
    StrikeKind pick(FastRandom& random) const;

    LightningLevel mLevel = LightningLevel::off;
    bool mCalm = false;
    float mRainIntensity = 0;
    RainKind mRainKind = RainKind::steady;
    std::optional<Strike> mStrike;
    float mUntilNext = 4;
    float mLastStrike = -std::numeric_limits<float>::infinity();
};

} // namespace tessaly
