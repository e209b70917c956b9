/*
 * Simulates and draws falling snow, the clumps and powder that break off piles, and a snowman.
 * Flakes and solid clumps that reach a snow line are removed and deposited into the scene's shared
 * piles, which in turn raise the line for what falls later. Snow spilled from a pile comes back in
 * as new clumps, which may land again lower down. Each update moves the clumps first, then the
 * snowman, then spawns and moves flakes, so flakes meet the piles as the earlier steps left them.
 * Drawing happens on the front layer only.
 */
#include "TessalyEngine/Effects/SnowEffect.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tessaly {

namespace {

constexpr Float2 kUpright{0, 1};
constexpr Float4 kClumpWhite{0.97f, 0.98f, 1.0f, 1.0f};

// Scales the snow a flake leaves, by the kind of surface it lands on.
float landingFactor(Surface::Kind kind) {
    switch (kind) {
    case Surface::Kind::window: return 1.3f;
    case Surface::Kind::dock: return 2.2f;
    case Surface::Kind::ground: return 1.6f;
    }
    return 1.6f;
}

// About half the flakes that reach a window top settle on it; the rest fall past in front of the
// window. The choice is a fixed hash of the flake and the surface, the same every time.
bool settlesOnWindow(std::uint64_t surfaceID, std::uint64_t flakeSeed) {
    // The repeatable answer matters when a pile shrinks and its snow line drops below a flake
    // already refused: the flake crosses the line again and is refused again.
    std::uint64_t h = ((surfaceID * 0x9e3779b9ull) ^ flakeSeed) * 0x9e3779b97f4a7c15ull;
    h ^= flakeSeed * 0xbf58476d1ce4e5b9ull;
    return SnowPiles::unitHash(h) < 0.5f;
}

// Removes element i by moving the last one into its place.
template <typename T> void swapRemove(std::vector<T>& items, std::size_t i) {
    items[i] = items.back();
    items.pop_back();
}

} // namespace

int SnowEffect::particleCount() const {
    // The snowman counts as one particle once it has visibly begun to grow.
    return static_cast<int>(mFlakes.size() + mClumps.size()) + (mSnowman.growth > 0.01f ? 1 : 0);
}

void SnowEffect::removeAllParticles() {
    mFlakes.clear();
    mClumps.clear();
    mSnowman = Snowman{};
    mSpawnDebt = 0;
}

void SnowEffect::update(float dt, WeatherContext& context) {
    updateClumps(dt, context);
    updateSnowman(dt, context);

    // The 520 matches the spawn band, which reaches 260 points past either side so that wind can
    // carry flakes in. The fraction of a flake left over waits for the next step.
    mSpawnDebt += dt * (context.size.x + 520) * mIntensity * mDensity;
    while (mSpawnDebt >= 1) {
        mSpawnDebt -= 1;
        spawnFlake(context);
    }

    // Backwards, so that a flake swapped into a freed slot has already moved, and the flakes
    // spawned above move in this step too.
    for (std::size_t i = mFlakes.size(); i-- > 0;) {
        if (!moveFlake(mFlakes[i], dt, context)) swapRemove(mFlakes, i);
    }
}

void SnowEffect::spawnFlake(WeatherContext& context) {
    FastRandom& random = context.random;
    Flake flake;
    flake.isBokeh = random.unit() < 0.06f;
    // A bokeh flake takes depth 1 without drawing a number, so the two sorts consume different
    // amounts of the random sequence.
    flake.depth = flake.isBokeh ? 1.0f : random.unit();
    const float ux = random.unit();
    const float uy = random.unit();
    flake.position = {(context.size.x + 520) * ux - 260, 32 * uy - 40};
    const float ur = random.unit();
    // Size grows with the square of depth, so large flakes are rare: the base radius is 0.9 at
    // depth 0, 1.525 at 0.5 and 3.4 at 1, each varied by up to 15%.
    flake.radius = flake.isBokeh ? 5 + 4 * ur
                                 : (0.9f + 2.5f * flake.depth * flake.depth) * (0.85f + 0.3f * ur);
    const float us = random.unit();
    const float baseSpeed = flake.isBokeh ? 170.0f : 34 + 86 * flake.depth;
    flake.fallSpeed = baseSpeed * (0.8f + 0.4f * us);
    flake.alpha = flake.isBokeh ? 0.2f : 0.4f + 0.55f * flake.depth;
    flake.swayAmplitude = 8 + 20 * flake.depth;
    flake.swayFrequency = 0.5f + random.unit();
    flake.phase = 2 * std::numbers::pi_v<float> * random.unit();
    // Kept for the flake's whole life; it decides which window tops the flake settles on.
    flake.seed = random.next();
    mFlakes.push_back(flake);
}

// Advances one flake and returns false when it has landed or fallen out of view; the caller then
// removes it.
bool SnowEffect::moveFlake(Flake& flake, float dt, WeatherContext& context) const {
    const float wind = context.wind.current();
    const float oldY = flake.position.y;
    const float newY = oldY + dt * flake.fallSpeed;
    // This is a sideways speed, not an offset, so the swing in points is amplitude over frequency:
    // at depth 0.5 the amplitude is 18, and at frequency 1 the flake swings 18 points either way.
    const float sway =
        flake.swayAmplitude * std::cos(flake.phase + context.time * flake.swayFrequency);
    const float newX = flake.position.x + dt * (wind * (0.24f * flake.depth + 0.08f) + sway);

    // Bokeh flakes skip the landing test and fall in front of everything to the bottom.
    if (!flake.isBokeh) {
        // Far flakes only reach the ground; near ones the Dock and, when allowed, window tops.
        const Surface::Kinds kinds = flake.depth < 0.3f ? Surface::Kinds::ground
                                     : mLandsOnWindows  ? Surface::Kinds::all
                                                        : Surface::Kinds{Surface::Kinds::ground,
                                                                         Surface::Kinds::dock};
        // Several lines may be crossed in one long step; the search keeps the topmost, and on a
        // tie the first in the list.
        const Surface* landing = nullptr;
        float landingLine = std::numeric_limits<float>::infinity();
        for (const Surface& surface : context.surfaces) {
            // The snow line never lies below the edge, so an edge above the flake is out of reach.
            if (surface.y < oldY || !kinds.contains(surface.kind)) continue;
            if (!(surface.x0 <= newX && newX <= surface.x1) || surface.isHidden(newX)) continue;
            // The edge raised by the snow lying on it at this x.
            const float line = surface.y - context.piles.height(surface, newX);
            // The span includes its start but not its end, so a flake stopping exactly on a line
            // is caught in the next step, not missed.
            if (!(oldY <= line && line < newY) || !(line < landingLine)) continue;
            // A refusing window leaves the best line unchanged, so a lower surface can still catch
            // the flake within this step.
            if (surface.kind == Surface::Kind::window && !settlesOnWindow(surface.id, flake.seed)) {
                continue;
            }
            landing = &surface;
            landingLine = line;
        }
        if (landing) {
            // Snow grows with the flake's area: radius 2 on a window with accumulation 1 leaves 4
            // * 1.3 = 5.2, and on the Dock 8.8.
            const float amount =
                flake.radius * flake.radius * mAccumulation * landingFactor(landing->kind);
            context.piles.deposit(*landing, newX, amount, wind);
            return false;
        }
    }

    flake.position = {newX, newY};
    return newY <= context.size.y + 12;
}

void SnowEffect::updateClumps(float dt, WeatherContext& context) {
    const float wind = context.wind.current();
    const float bottom = context.size.y + 10;
    for (std::size_t i = mClumps.size(); i-- > 0;) {
        Clump& clump = mClumps[i];
        Float2 velocity;
        if (clump.isPowder) {
            // Powder has no gravity; it eases toward a drift of 30% of the wind and 40 points per
            // second downward. The cap keeps a long step from overshooting.
            velocity = clump.velocity +
                       (Float2{0.3f * wind, 40} - clump.velocity) * std::min(2 * dt, 1.0f);
        } else {
            // Solid clumps lose sideways speed to drag, stopped at zero so a long step cannot
            // reverse it, and accelerate downward.
            velocity = {clump.velocity.x * std::max(1 - 0.8f * dt, 0.0f),
                        clump.velocity.y + 900 * dt};
        }
        const float newY = clump.position.y + dt * velocity.y;
        // Powder never lands, and a clump thrown upward is tested only once its new velocity
        // points down.
        const bool falls = !clump.isPowder && velocity.y > 0;
        const bool livedOut = clump.life <= clump.age + dt;

        bool keep = false;
        if (falls) {
            const auto hit = context.firstHit(clump.position.x, clump.position.y, newY,
                                              mLandsOnWindows);
            if (hit) {
                // Landing is checked before age, so a clump that reaches a surface in its last
                // step still leaves its snow.
                context.piles.deposit(*hit->surface, clump.position.x,
                                      clump.radius * clump.radius * 0.6f, 0);
            } else {
                keep = !livedOut && clump.position.y <= bottom;
            }
        } else {
            keep = !livedOut && clump.position.y <= bottom;
        }

        // Removal puts an already advanced clump in this slot, so the loop must go on without
        // touching the reference again.
        if (!keep) {
            swapRemove(mClumps, i);
            continue;
        }
        clump.position += dt * velocity;
        clump.velocity = velocity;
        clump.age += dt;
    }
}

void SnowEffect::updateSnowman(float dt, const WeatherContext& context) {
    if (const auto site = Snowman::site(context.surfaces)) {
        mSnowman.update(dt, mSnowmanEnabled, site->surface, site->x, context.piles,
                        mRainIntensity);
    } else {
        // With nowhere to stand the snowman shrinks instead of vanishing; a growth of 1 is gone
        // after 5 seconds.
        mSnowman.growth = std::max(mSnowman.growth - 0.2f * dt, 0.0f);
    }
}

// Turns snow lost from a pile into falling clumps and light grains, starting just above height
// `at` and pushed by `sideways`.
void SnowEffect::spill(std::span<const SnowPiles::Spill> spills, float at, float sideways,
                       WeatherContext& context) {
    FastRandom& random = context.random;
    for (const SnowPiles::Spill& spill : spills) {
        if (!(spill.amount > 0.05f)) continue;

        // Clumps until the budget is spent; each of radius r costs 1.4 r².
        float budget = 3 * spill.amount;
        // The radius cap keeps one clump from costing more than about 69% of the budget. An amount
        // of 1 gives budget 3: a clump of radius 1.21 costs 2.06, one of 0.68 costs 0.65, and the
        // 0.30 left ends the loop with two clumps.
        while (budget > 0.5f && mClumps.size() < maxClumps) {
            const float u1 = random.unit();
            const float u2 = random.unit();
            const float u3 = random.unit();
            const float u4 = random.unit();
            const float u5 = random.unit();
            const float u6 = random.unit();
            Clump clump;
            clump.radius = std::min(1.6f + 2 * u1, 0.7f * std::sqrt(budget));
            clump.position = {spill.x + 4 * u2 - 2, at - 3 * u3};
            clump.velocity = {40 * u5 - 20 + sideways * (0.6f + 0.5f * u4), 40 * u6 - 30};
            clump.life = 6;
            mClumps.push_back(clump);
            budget -= 1.4f * clump.radius * clump.radius;
        }

        // One to six grains: an amount of 1 gives 3, and 2.5 or more gives 6.
        const int grains = static_cast<int>(std::min(std::floor(2 * spill.amount) + 1, 6.0f));
        for (int k = 0; k < grains; ++k) {
            // Grains share the limit with clumps; when it is reached the rest are skipped and draw
            // no numbers.
            if (mClumps.size() >= maxClumps) continue;
            const float u1 = random.unit();
            const float u2 = random.unit();
            const float u3 = random.unit();
            const float u4 = random.unit();
            const float u5 = random.unit();
            const float u6 = random.unit();
            const float u7 = random.unit();
            Clump grain;
            grain.position = {spill.x + 8 * u1 - 4, at - 4 * u2};
            grain.velocity = {60 * u4 - 30 + sideways * (0.2f + 0.4f * u3), 40 * u5 - 40};
            grain.radius = 0.7f + 0.8f * u6;
            grain.isPowder = true;
            grain.life = 1.2f + 1.2f * u7;
            mClumps.push_back(grain);
        }
    }
}

void SnowEffect::emit(RenderLayer layer, const WeatherContext& context,
                      std::vector<Sprite>& sprites) const {
    if (layer != RenderLayer::front) return;
    mSnowman.emit(sprites);

    for (const Clump& clump : mClumps) {
        if (clump.isPowder) {
            const float half = clump.radius * 1.8f;
            Float4 color = kClumpWhite;
            // Powder fades evenly over its whole life, from 0.55 to nothing.
            color.w = (1 - clump.age / clump.life) * 0.55f;
            sprites.emplace_back(clump.position, Float2{half, half}, kUpright, SpriteShape::disc,
                                 1.0f, color);
        } else {
            const float half = clump.radius * 1.15f;
            Float4 color = kClumpWhite;
            // Solid clumps stay opaque until their last half second, then fade out.
            color.w = std::min((clump.life - clump.age) * 2, 1.0f);
            sprites.emplace_back(clump.position, Float2{half, half}, kUpright, SpriteShape::disc,
                                 0.35f, color);
        }
    }

    for (const Flake& flake : mFlakes) {
        // Bokeh flakes are drawn at 1.8 times their radius, others at 1.5.
        const float half = flake.isBokeh ? flake.radius * 1.5f * 1.2f : flake.radius * 1.5f;
        sprites.emplace_back(flake.position, Float2{half, half}, kUpright, SpriteShape::disc,
                             flake.isBokeh ? 0.9f : 0.65f, Float4{1, 1, 1, flake.alpha});
    }
}

} // namespace tessaly
