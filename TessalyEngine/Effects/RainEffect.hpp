#pragma once

#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/WeatherEffect.hpp"
#include "TessalyEngine/Effects/RainKind.hpp"

#include <vector>

namespace tessaly {

struct Surface;

// Rain: drops that fall from above the screen as streaks, blown by the scene's wind, and end on a
// landing surface (where they splash into droplets, a crown and in heavy rain a puff of mist, and
// wear away snow) or below the bottom edge. Every random number comes from the scene's
// context.random in a fixed order, so a scene seeded alike rains alike.
// Main thread only.
class RainEffect final : public WeatherEffect {
public:
    struct Drop {
        Float2 position; // leading end of the streak
        Float2 velocity; // points per second
        float depth = 0; // 0 far ... 1 near
        float length = 0;
        bool hitsWindows = false;
        bool operator==(const Drop&) const = default;
    };
    struct Droplet {
        Float2 position;
        Float2 velocity;
        float age = 0;
        float life = 0;
        float radius = 0;
        bool operator==(const Droplet&) const = default;
    };
    struct Crown {
        Float2 position;
        float age = 0;
        float radius = 0;
        bool operator==(const Crown&) const = default;
    };
    struct Mist {
        Float2 position;
        float age = 0;
        float radius = 0;
        bool operator==(const Mist&) const = default;
    };

    static constexpr std::size_t maximumMists = 160;

    int particleCount() const override;

    void update(float dt, WeatherContext& context) override;
    // Drops nearer than depth 0.34 go to `front`, the far ones to `back`; splash droplets,
    // crowns and mist only to `front`. The context is not consulted.
    void emit(RenderLayer layer, const WeatherContext& context,
              std::vector<Sprite>& sprites) const override;
    void removeAllParticles() override;

    // Base spawn density: drops per second per point of (width + 640) at full steady rain.
    float density() const { return mDensity; }
    void setDensity(float value) { mDensity = value; }
    Float3 tint() const { return mTint; }
    void setTint(Float3 value) { mTint = value; }
    RainKind kind() const { return mKind; }
    void setKind(RainKind value) { mKind = value; }
    // The user's drop size, 0 (fine) ... 1 (thick); values outside are clamped when used.
    float dropSize() const { return mDropSize; }
    void setDropSize(float value) { mDropSize = value; }
    // Whether near drops may land on window tops (the Dock and the ground always catch rain).
    bool landsOnWindows() const { return mLandsOnWindows; }
    void setLandsOnWindows(bool value) { mLandsOnWindows = value; }

    // The particles, for callers that inspect or place them directly (snapshots, tests). List
    // order is not preserved across updates.
    std::vector<Drop>& drops() { return mDrops; }
    const std::vector<Drop>& drops() const { return mDrops; }
    std::vector<Droplet>& droplets() { return mDroplets; }
    const std::vector<Droplet>& droplets() const { return mDroplets; }
    std::vector<Crown>& crowns() { return mCrowns; }
    const std::vector<Crown>& crowns() const { return mCrowns; }
    std::vector<Mist>& mists() { return mMists; }
    const std::vector<Mist>& mists() const { return mMists; }
    // Fractional drops owed to the next update.
    float spawnDebt() const { return mSpawnDebt; }

private:
    // 0.6 for fine drops up to 1.6 for thick ones.
    float sizeScale() const;
    void spawn(WeatherContext& context);
    void splash(Float2 point, float depth, const Surface& surface, WeatherContext& context);
    void updateDrops(float dt, WeatherContext& context);
    void updateSplashes(float dt, float wind);

    float mDensity = 0.625f;
    Float3 mTint{0.77f, 0.85f, 1.0f};
    RainKind mKind = RainKind::steady;
    float mDropSize = 0.5f;
    bool mLandsOnWindows = true;
    std::vector<Drop> mDrops;
    std::vector<Droplet> mDroplets;
    std::vector<Crown> mCrowns;
    std::vector<Mist> mMists;
    float mSpawnDebt = 0;
};

} // namespace tessaly
