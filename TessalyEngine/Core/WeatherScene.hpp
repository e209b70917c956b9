#pragma once

#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/Sprite.hpp"
#include "TessalyEngine/Core/Surface.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

class WeatherEffect;
class RainEffect;
class SnowEffect;
class FirefliesEffect;
class LightningEffect;
class GlassDropsEffect;
class Snowballs;

// The whole weather simulation of one screen (or one preview, or one off-screen picture): rain,
// snow, fireflies, lightning and drops on the glass, the snowballs, and the shared context with
// the wind, the landing surfaces, the snow piles and the one seeded generator.
//
// The owner calls step() once per frame, then collectSprites() for everything to draw, and hands
// in new landing surfaces with setSurfaces() whenever windows, the Dock or the screen change.
// The scene knows nothing of windows, GPUs or clocks: time arrives only as step arguments, so the
// same seed and the same calls give the same sprites, bit for bit. Main thread only (the thread
// of the owner's frame loop).
class WeatherScene final {
public:
    // Seconds for a suspended scene to fade from opacity 1 to 0.
    static constexpr float suspendFade = 0.35f;
    // Points per second of window movement above which snow is shaken off hard.
    static constexpr float shakeSpeed = 1400;

    // One of each effect and disabled snowballs, all in their default state; the context gets
    // `size`, the default wind and FastRandom(seed).
    WeatherScene(Float2 size, std::uint64_t seed);
    ~WeatherScene();
    WeatherScene(const WeatherScene&) = delete;
    WeatherScene& operator=(const WeatherScene&) = delete;

    WeatherContext& context() { return mContext; }
    const WeatherContext& context() const { return mContext; }

    RainEffect& rain() { return *mRain; }
    const RainEffect& rain() const { return *mRain; }
    SnowEffect& snow() { return *mSnow; }
    const SnowEffect& snow() const { return *mSnow; }
    FirefliesEffect& fireflies() { return *mFireflies; }
    const FirefliesEffect& fireflies() const { return *mFireflies; }
    LightningEffect& lightning() { return *mLightning; }
    const LightningEffect& lightning() const { return *mLightning; }
    GlassDropsEffect& glass() { return *mGlass; }
    const GlassDropsEffect& glass() const { return *mGlass; }
    Snowballs& snowballs() { return *mSnowballs; }
    const Snowballs& snowballs() const { return *mSnowballs; }

    // The update and draw order: rain, snow, fireflies, lightning, glass drops, then any added.
    const std::vector<std::shared_ptr<WeatherEffect>>& effects() const { return mEffects; }
    // Appends one more effect, updated, emitted and counted after the built-in ones.
    void add(std::shared_ptr<WeatherEffect> effect);

    // Live particles of every effect; snow piles and snowballs are not counted.
    int particleCount() const;

    // Advances the simulation by dt seconds, at most 1/30 s per call.
    void step(float dt);
    // Replaces the contents of `sprites` (keeping its capacity) with this frame's sprites: the
    // effects' back pass, the snow piles, the snowballs, the effects' front pass. While the scene
    // fades out every alpha is scaled by its opacity.
    void collectSprites(std::vector<Sprite>& sprites) const;
    // New landing surfaces. Snow falls off windows that closed, changed width, or moved fast
    // enough; piles of surfaces that are gone are dropped.
    void setSurfaces(std::vector<Surface> surfaces);
    // True when the scene needs no frames: nothing moves, no snow lies and nothing is asked for.
    bool isIdle() const;

    bool isSuspended() const { return mSuspended; }
    // Suspending zeroes every effect's intensity and fades the scene out over `suspendFade`
    // seconds of steps, then removes every particle and the snow piles (snowballs stay).
    // Resuming restores full opacity at once; intensities ease up again from 0.
    void setSuspended(bool suspended);
    float opacity() const { return mOpacity; }

private:
    void copyRainIntoOthers();
    void easeAndUpdateEffects(float dt);
    void popSnowballs();
    void shedSnow(const Surface& old, const std::vector<Surface>& surfaces, float interval);
    void spill(const std::vector<SnowPiles::Spill>& spills, float at, float sideways);

    WeatherContext mContext;
    std::shared_ptr<RainEffect> mRain;
    std::shared_ptr<SnowEffect> mSnow;
    std::shared_ptr<FirefliesEffect> mFireflies;
    std::shared_ptr<LightningEffect> mLightning;
    std::shared_ptr<GlassDropsEffect> mGlass;
    std::unique_ptr<Snowballs> mSnowballs;
    std::vector<std::shared_ptr<WeatherEffect>> mEffects;
    bool mSuspended = false;
    float mOpacity = 1;
    std::optional<float> mSurfacesTime;
};

} // namespace tessaly
