/*
 * Finds where something falling at a fixed x first lands, counting the snow already lying there.
 * Both firstHit overloads hand their own filter to one shared search, which asks effectiveTop for
 * each accepted surface's raised edge and keeps the smallest y in range. A Hit is built from a
 * pointer into the context's surfaces, so changing that list can leave it dangling.
 */
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <cmath>
#include <limits>

namespace tessaly {

namespace {

// The range includes from but not to: for steps 90 to 100 and 100 to 110, a top at 100 is reported
// once, by the second.
template <typename Accept>
std::optional<WeatherContext::Hit> findFirstHit(const WeatherContext& context, float x, float from,
                                                float to, Accept&& accept) {
    float bestTop = std::numeric_limits<float>::infinity();
    const Surface* best = nullptr;
    for (const Surface& surface : context.surfaces) {
        if (!(surface.x0 <= x && x <= surface.x1)) continue;
        if (!accept(surface)) continue;
        const float top = context.effectiveTop(surface, x);
        // A strict comparison keeps the first of equal tops, and never takes an infinite or NaN
        // top, since nothing is below the starting best of +infinity.
        if (from <= top && top < to && top < bestTop) {
            bestTop = top;
            best = &surface;
        }
    }
    if (!best) return std::nullopt;
    return WeatherContext::Hit{best, bestTop};
}

} // namespace

float WeatherContext::effectiveTop(const Surface& surface, float x) const {
    const auto found = piles.piles.find(surface.id);
    if (found == piles.piles.end() || !(found->second.top > 0.05f)) return surface.y;
    const auto& heights = found->second.heights;
    const float column = std::floor((x - surface.x0) / SnowPiles::columnWidth);
    // Checked before the cast, because converting a negative or NaN float to size_t is undefined.
    if (!(column >= 0 && column < static_cast<float>(heights.size()))) return surface.y;
    // With x0 100 and x 107 the column is 2; a height of 4 there lifts y 900 to 896.
    return surface.y - heights[static_cast<std::size_t>(column)];
}

std::optional<WeatherContext::Hit> WeatherContext::firstHit(float x, float from, float to,
                                                            bool hitsWindows) const {
    return findFirstHit(*this, x, from, to, [&](const Surface& surface) {
        if (!hitsWindows && surface.kind == Surface::Kind::window) return false;
        return !surface.isHidden(x);
    });
}

std::optional<WeatherContext::Hit>
WeatherContext::firstHit(float x, float from, float to, Surface::Kinds kinds,
                         const std::function<bool(const Surface&)>& accept) const {
    return findFirstHit(*this, x, from, to, [&](const Surface& surface) {
        if (!kinds.contains(surface.kind)) return false;
        if (surface.isHidden(x)) return false;
        return !accept || accept(surface);
    });
}

} // namespace tessaly
