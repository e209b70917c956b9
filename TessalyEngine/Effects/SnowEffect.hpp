#pragma once

#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/SnowPiles.hpp"
#include "TessalyEngine/Core/WeatherEffect.hpp"
#include "TessalyEngine/Effects/Snowman.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tessaly {

// The snow of one screen: flakes drifting down (a share of them large and out of focus) that land
// on window tops, the Dock and the screen bottom and build the snow piles; clumps and powder
// thrown up whenever snow leaves a pile; and the snowman that grows from the lying snow.
// Draws only in the front pass. Every random draw comes from the context's generator, in a fixed
// order, so a seeded scene snows alike every time. Main thread only.
class SnowEffect final : public WeatherEffect {
public:
    struct Flake {
        Float2 position;          // screen points, y down
        float depth = 0;          // 0 far ... 1 nearest the viewer
        float radius = 0;         // points
        float fallSpeed = 0;      // points per second
        float alpha = 0;
        float swayAmplitude = 0;  // points per second
        float swayFrequency = 0;  // radians per second
        float phase = 0;          // radians
        bool isBokeh = false;     // large, soft, out of focus; never lands
        std::uint64_t seed = 0;   // fixed per flake: decides its luck on window tops
        bool operator==(const Flake&) const = default;
    };

    struct Clump {
        Float2 position;
        Float2 velocity;          // points per second, y down
        float radius = 0;
        bool isPowder = false;    // fine powder that drifts and fades instead of landing
        float age = 0;            // seconds
        float life = 0;           // seconds
        bool operator==(const Clump&) const = default;
    };

    // At most this many clumps and powder grains fly at once; spilled snow beyond it is dropped.
    static constexpr std::size_t maxClumps = 900;

    // Flakes and clumps, plus one while the snowman stands (growth above 0.01), so a scene with a
    // melting snowman is not idle.
    int particleCount() const override;

    void update(float dt, WeatherContext& context) override;
    void emit(RenderLayer layer, const WeatherContext& context,
              std::vector<Sprite>& sprites) const override;
    // Clears flakes, clumps and the snowman; the settings stay.
    void removeAllParticles() override;

    // Turns snow that left a pile into clumps and powder starting at screen height `at`, flying
    // sideways by an extra `sideways` points per second. Spills of 0.05 or less make nothing.
    void spill(std::span<const SnowPiles::Spill> spills, float at, float sideways,
               WeatherContext& context);

    // Flakes per second per point of spawn width at intensity 1.
    float density() const { return mDensity; }
    void setDensity(float value) { mDensity = value; }
    // How much snow a landing flake adds.
    float accumulation() const { return mAccumulation; }
    void setAccumulation(float value) { mAccumulation = value; }
    // Whether flakes and clumps may land on window tops.
    bool landsOnWindows() const { return mLandsOnWindows; }
    void setLandsOnWindows(bool value) { mLandsOnWindows = value; }
    // The rain's intensity, copied in by the scene every step; it melts the snowman.
    float rainIntensity() const { return mRainIntensity; }
    void setRainIntensity(float value) { mRainIntensity = value; }
    // Whether the snowman may grow.
    bool snowmanEnabled() const { return mSnowmanEnabled; }
    void setSnowmanEnabled(bool value) { mSnowmanEnabled = value; }

    // The particles, open to the scene's owner and to tests that set up a situation.
    std::vector<Flake>& flakes() { return mFlakes; }
    const std::vector<Flake>& flakes() const { return mFlakes; }
    std::vector<Clump>& clumps() { return mClumps; }
    const std::vector<Clump>& clumps() const { return mClumps; }
    Snowman& snowman() { return mSnowman; }
    const Snowman& snowman() const { return mSnowman; }
    // Fractional flakes owed to the next step.
    float spawnDebt() const { return mSpawnDebt; }

private:
    void spawnFlake(WeatherContext& context);
    // Moves one flake; false when it landed or left the screen.
    bool moveFlake(Flake& flake, float dt, WeatherContext& context) const;
    void updateClumps(float dt, WeatherContext& context);
    void updateSnowman(float dt, const WeatherContext& context);

    float mDensity = 0.087f;
    float mAccumulation = 0.4f;
    bool mLandsOnWindows = true;
    float mRainIntensity = 0;
    std::vector<Flake> mFlakes;
    std::vector<Clump> mClumps;
    bool mSnowmanEnabled = false;
    Snowman mSnowman;
    float mSpawnDebt = 0;
};

} // namespace tessaly
