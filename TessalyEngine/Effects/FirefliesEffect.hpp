#pragma once

#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/WeatherEffect.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

// A swarm of glowing flies over the lower part of the screen. They flash in slow pulses that fall
// into step with their neighbours, and now and then settle for a few seconds on a window top, the
// Dock or the ground. Their number follows the screen width and the intensity and halves in
// heavy rain; flies no longer wanted fade out. With `calm` (the system's reduce-motion setting)
// the flashes become slow swells. Draws from the scene's context.random. Main thread only.
class FirefliesEffect final : public WeatherEffect {
public:
    struct Firefly {
        Float2 position;
        float heading = 0; // radians; pi/2 points straight down
        float speed = 0;   // points per second
        float depth = 0;   // 0...1, size of the glow
        float period = 0;  // seconds between flashes
        float phase = 0;   // 0...1 within the flash cycle
        float seed = 0;    // 0...100, offsets the wandering and speed rhythms
        float fade = 0;    // presence, rises to 1, falls to 0 when leaving
        bool leaving = false;
        float rest = 0;    // seconds left to sit on a surface; 0 while flying
        std::optional<std::uint64_t> perch; // id of the surface it sits on
        bool operator==(const Firefly&) const = default;
    };

    int particleCount() const override { return static_cast<int>(mFlies.size()); }

    void update(float dt, WeatherContext& context) override;
    // Appends a halo and a core per visible fly, in the `front` layer only.
    void emit(RenderLayer layer, const WeatherContext& context,
              std::vector<Sprite>& sprites) const override;
    void removeAllParticles() override { mFlies.clear(); }

    // Flies per point of screen width at full intensity.
    float density() const { return mDensity; }
    void setDensity(float value) { mDensity = value; }
    // Slow swells instead of flashes (reduce motion); the owner sets it with the intensity.
    bool calm() const { return mCalm; }
    void setCalm(bool value) { mCalm = value; }
    // The rain's current intensity, copied in by the scene every step.
    float rainIntensity() const { return mRainIntensity; }
    void setRainIntensity(float value) { mRainIntensity = value; }

    // How many flies the effect wants on a screen `width` points wide.
    int wantedCount(float width) const;

    // The flies, for callers that inspect or place them directly (snapshots, tests).
    std::vector<Firefly>& flies() { return mFlies; }
    const std::vector<Firefly>& flies() const { return mFlies; }

private:
    // Top of the band the flies keep to.
    float bandTop(float height) const;
    Firefly spawn(WeatherContext& context) const;
    void controlCount(WeatherContext& context);
    float syncedPhase(std::size_t index, const Firefly& fly, float dt) const;
    // Sits out its rest on its perch, or takes off when the perch is gone or the rest is over.
    void sit(Firefly& fly, float dt, WeatherContext& context) const;
    void fly(Firefly& fly, float dt, WeatherContext& context) const;

    float mDensity = 13.0f / 600.0f; // 13 flies per 600 points, about 0.0216667
    bool mCalm = false;
    float mRainIntensity = 0;
    std::vector<Firefly> mFlies;

    struct Snapshot {
        Float2 position;
        float phase = 0;
    };
    std::vector<Snapshot> mSnapshot; // reused between updates
};

} // namespace tessaly
