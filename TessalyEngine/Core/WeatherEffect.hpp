#pragma once

#include "TessalyEngine/Core/RenderLayer.hpp"
#include "TessalyEngine/Core/Sprite.hpp"

#include <vector>

namespace tessaly {

struct WeatherContext;

// One weather effect of a scene (rain, snow, fireflies, lightning, glass drops). The scene holds
// its effects by shared_ptr, eases `intensity` towards `targetIntensity` every step, then calls
// update() with its one context, and per frame emit() once for each RenderLayer.
// Main thread only (the thread of the owner's frame loop).
class WeatherEffect {
public:
    virtual ~WeatherEffect() = default;

    // The intensity the owner asks for, 0...1.
    virtual float targetIntensity() const { return mTargetIntensity; }
    virtual void setTargetIntensity(float value) { mTargetIntensity = value; }
    // The current intensity, eased by the scene towards the target.
    virtual float intensity() const { return mIntensity; }
    virtual void setIntensity(float value) { mIntensity = value; }
    // Live particles held by the effect; the scene's idle test reads it.
    virtual int particleCount() const = 0;

    // Advances by dt seconds. The effect may draw from context.random, read the surfaces and
    // change the snow piles.
    virtual void update(float dt, WeatherContext& context) = 0;
    // Appends the effect's sprites for `layer` to `sprites`.
    virtual void emit(RenderLayer layer, const WeatherContext& context,
                      std::vector<Sprite>& sprites) const = 0;
    // Drops every particle at once.
    virtual void removeAllParticles() = 0;

protected:
    float mTargetIntensity = 0;
    float mIntensity = 0;
};

} // namespace tessaly
