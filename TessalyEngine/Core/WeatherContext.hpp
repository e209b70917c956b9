#pragma once

#include "TessalyEngine/Core/FastRandom.hpp"
#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/SnowPiles.hpp"
#include "TessalyEngine/Core/Surface.hpp"
#include "TessalyEngine/Core/Wind.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// Everything the effects of one weather scene share: its size and clock, the wind, the landing
// surfaces, the snow lying on them and the one generator every effect draws from. Owned by the
// scene and lent to each effect during its update; not shared between threads.
// Units: points (origin top left, y down) and seconds.
struct WeatherContext {
    // Where a falling particle meets a surface. `surface` points into `surfaces` and is valid
    // until that list changes.
    struct Hit {
        const Surface* surface = nullptr;
        float y = 0; // the surface's top there, lowered by the snow lying on it
    };

    Float2 size;      // scene width and height
    float time = 0;   // seconds simulated since the scene was made
    Wind wind;
    std::vector<Surface> surfaces;
    SnowPiles piles;
    FastRandom random{0x9E3779B97F4A7C15ull};

    // The highest surface that a particle falling straight down at column x meets while moving
    // from y = from to y = to (from <= top < to). Window tops count only when hitsWindows; the
    // Dock and the ground always do. Hidden spans catch nothing. Ties go to the earlier surface.
    std::optional<Hit> firstHit(float x, float from, float to, bool hitsWindows) const;
    // The same with a filter of kinds, and an optional `accept` that can refuse a surface.
    std::optional<Hit> firstHit(float x, float from, float to, Surface::Kinds kinds,
                                const std::function<bool(const Surface&)>& accept = {}) const;

    // The top of `surface` at x: its y, less the snow in the column under x when a pile with a
    // top above 0.05 lies there.
    float effectiveTop(const Surface& surface, float x) const;
};

} // namespace tessaly
