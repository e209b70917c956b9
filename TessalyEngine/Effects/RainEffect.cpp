/*
 * Simulates and draws rain: each update turns elapsed time into new drops, moves all drops, then
 * advances the short-lived particles left by those that landed. A drop falls until it meets a
 * surface or leaves the bottom of the screen; on a surface its position and depth shape the
 * splash, and the snow pile there is worn down. The multipliers are looked up from the current
 * kind in each step, so a change of kind also bends and restyles rain already falling. Drawing
 * only reads the lists.
 */
#include "TessalyEngine/Effects/RainEffect.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kMarginX = 320; // drops start up to this far beside the screen
constexpr float kGravity = 1500;
constexpr float kMistLife = 0.9f;
constexpr float kCrownLife = 0.2f;
constexpr float kFarDepth = 0.34f; // drops nearer than this are drawn in front
constexpr Float3 kSplashColor{0.9f, 0.94f, 1.0f};

// Removes element i by moving the last one into its place: O(1), order not kept.
template <typename T> void swapRemove(std::vector<T>& list, std::size_t i) {
    list[i] = list.back();
    list.pop_back();
}

Float4 withAlpha(Float3 color, float alpha) { return {color.x, color.y, color.z, alpha}; }

} // namespace

int RainEffect::particleCount() const {
    return static_cast<int>(mDrops.size() + mDroplets.size() + mCrowns.size() + mMists.size());
}

float RainEffect::sizeScale() const { return 0.6f + std::clamp(mDropSize, 0.0f, 1.0f); }

void RainEffect::removeAllParticles() {
    mDrops.clear();
    mDroplets.clear();
    mCrowns.clear();
    mMists.clear();
    mSpawnDebt = 0;
}

void RainEffect::update(float dt, WeatherContext& context) {
    const RainStyle rainStyle = style(mKind);
    // The fraction left after spawning is carried over, so the rate does not depend on the step
    // length. At full steady rain, density 0.625 and width 1440 give 0.625 * 2080 = 1300 drops per
    // second; a step of 1/60 s adds about 21.67, so from zero debt 21 drops spawn and 0.67 is
    // kept.
    mSpawnDebt += dt * mIntensity * mDensity * rainStyle.density * (context.size.x + 2 * kMarginX);
    while (mSpawnDebt >= 1) {
        mSpawnDebt -= 1;
        spawn(context);
    }
    updateDrops(dt, context);
    // Runs after the drops, so droplets, crowns and mist made by this step's landings also age in
    // this step.
    updateSplashes(dt, context.wind.current());
}

void RainEffect::updateDrops(float dt, WeatherContext& context) {
    const RainStyle rainStyle = style(mKind);
    // Share of the gap to the target sideways speed closed in this step. The cap at 1 makes a long
    // step land on the target instead of overshooting it.
    const float k = std::min(3 * dt, 1.0f);
    const float wind = context.wind.current();
    const float height = context.size.y;
    // Backwards, because removal moves the last drop into slot i: that drop has already been
    // handled, so none is skipped or moved twice.
    for (std::size_t i = mDrops.size(); i-- > 0;) {
        Drop& drop = mDrops[i];
        float vx = drop.velocity.x;
        const float vy = drop.velocity.y;
        // The target matches the sideways speed given at spawn, so a drop changes course only when
        // the wind or the kind changes. The fall speed stays constant.
        vx += k * (rainStyle.slant * vy + wind * (0.6f + 0.4f * drop.depth) - vx);
        const float y = drop.position.y + vy * dt;
        const float x = drop.position.x + vx * dt;
        // Tests the whole vertical span covered in this step, at the new x, so a fast drop cannot
        // jump over a surface between two steps.
        const auto hit = context.firstHit(x, drop.position.y, y,
                                          drop.hitsWindows && mLandsOnWindows);
        if (hit) {
            // The splash adds to the other three lists only, so the reference into the drop list
            // stays valid; the drop must be removed after this call, not before.
            splash({x, hit->y}, drop.depth, *hit->surface, context);
            swapRemove(mDrops, i);
        } else if (y - drop.length > height) {
            // The position is the leading end, so the streak's length must have passed the bottom
            // edge too.
            swapRemove(mDrops, i);
        } else {
            drop.position = {x, y};
            drop.velocity = {vx, vy};
        }
    }
}

void RainEffect::updateSplashes(float dt, float wind) {
    for (std::size_t i = mDroplets.size(); i-- > 0;) {
        Droplet& droplet = mDroplets[i];
        droplet.velocity.y += kGravity * dt;
        droplet.age += dt;
        droplet.position += droplet.velocity * dt;
        if (droplet.age >= droplet.life) swapRemove(mDroplets, i);
    }
    for (std::size_t i = mMists.size(); i-- > 0;) {
        Mist& mist = mMists[i];
        mist.age += dt;
        // Mist takes 15% of the wind and rises 6 points per second, since y points down.
        mist.position += Float2{0.15f * wind * dt, -6 * dt};
        if (mist.age >= kMistLife) swapRemove(mMists, i);
    }
    for (std::size_t i = mCrowns.size(); i-- > 0;) {
        mCrowns[i].age += dt;
        if (mCrowns[i].age >= kCrownLife) swapRemove(mCrowns, i);
    }
}

void RainEffect::spawn(WeatherContext& context) {
    const RainStyle rainStyle = style(mKind);
    const float s = sizeScale();
    FastRandom& random = context.random;
    // One draw per statement keeps their order fixed; inside a single arithmetic expression the
    // order of evaluation would be unspecified, and a seeded scene could differ.
    const float u1 = random.unit();
    const float u2 = random.unit();
    const float u3 = random.unit();
    const float u4 = random.unit();
    const float u5 = random.unit();
    // Nearer drops fall faster because u1 is also the depth. Steady rain with drop size 0.5 and u1
    // = u2 = 0.5 gives 1350 * 1.0 * 1.0 = 1350 points per second, and with u5 = 0.5 a streak about
    // 28 points long.
    const float speed = rainStyle.speed * (850 + 1000 * u1) * (0.9f + 0.2f * (s - 0.6f)) *
                        (0.9f + 0.2f * u2);
    Drop drop;
    drop.position = {u3 * (context.size.x + 2 * kMarginX) - kMarginX, u4 * 140 - 160};
    drop.velocity = {context.wind.current() * (0.6f + 0.4f * u1) + rainStyle.slant * speed, speed};
    drop.depth = u1;
    drop.length = rainStyle.length * speed * 0.021f * (0.7f + 0.6f * u5);
    drop.hitsWindows = u1 > 0.5f;
    mDrops.push_back(drop);
}

void RainEffect::splash(Float2 point, float depth, const Surface& surface,
                        WeatherContext& context) {
    const RainStyle rainStyle = style(mKind);
    const float s = sizeScale();
    // Drives splash chance, droplet count and speed, and crown size. Each use has its own cap, so
    // thick drops in a downpour (1.6 * 1.6 = 2.56) do not scale everything without limit.
    const float k = rainStyle.splash * s;
    const float wind = context.wind.current();
    FastRandom& random = context.random;
    if (random.unit() < std::min(k + 0.25f, 1.0f)) {
        // Adding 0.5 before the floor rounds to nearest. With k = 1.1, depth 1 and a draw of 0.5,
        // 1.1 * 3.5 + 0.5 = 4.35 gives 4 droplets; a drizzle splash can give none and still leave
        // a crown.
        const float count = std::floor(std::min(k, 1.8f) * (2 + 3 * random.unit() * depth) + 0.5f);
        for (int n = 0; n < static_cast<int>(count); ++n) {
            const float ua = random.unit();
            const float ub = random.unit();
            const float uc = random.unit();
            const float ud = random.unit();
            // Straight up, give or take one radian; up is negative because y points down.
            const float angle = -kPi / 2 + (2 * ua - 1);
            const float speed =
                (0.8f + 0.2f * std::min(k, 2.0f)) * (0.6f + 0.4f * depth) * (90 + 210 * ub);
            mDroplets.push_back({.position = point,
                                 .velocity = {std::cos(angle) * speed + 0.12f * wind,
                                              std::sin(angle) * speed},
                                 .age = 0,
                                 .life = 0.2f + 0.25f * uc,
                                 .radius = (0.8f + 0.5f * (s - 0.6f)) * (0.6f + 0.8f * ud)});
        }
        const float crownRadius =
            std::min(k, 2.0f) * (0.6f + 0.4f * depth) * (3 + 4 * random.unit());
        mCrowns.push_back({.position = point, .age = 0, .radius = crownRadius});
        const bool raisesMist = mKind == RainKind::downpour || mKind == RainKind::storm;
        // The draw comes last in the condition, so kinds without mist, or a full mist list,
        // consume no random number here.
        if (raisesMist && mMists.size() < maximumMists && random.unit() < rainStyle.mist * 0.35f) {
            const float radius = 10 + 12 * random.unit();
            mMists.push_back({.position = {point.x, point.y - 4}, .age = 0, .radius = radius});
        }
    }
    // Rain wears snow away where it lands, whether it splashed or not.
    context.piles.erode(surface, point.x, 0.35f);
}

void RainEffect::emit(RenderLayer layer, const WeatherContext&,
                      std::vector<Sprite>& sprites) const {
    const RainStyle rainStyle = style(mKind);
    const float s = sizeScale();
    const bool front = layer == RenderLayer::front;
    for (const Drop& drop : mDrops) {
        // Keeps the near drops on the front layer and the far ones on the back, so each drop is
        // drawn on one of the two.
        if ((drop.depth >= kFarDepth) != front) continue;
        const Float2 dir = normalize(drop.velocity);
        // The sprite is centred, so it is moved back from the leading end by half the streak.
        sprites.emplace_back(
            drop.position - dir * (drop.length / 2),
            Float2{rainStyle.width * (0.7f + 0.8f * drop.depth) * s * 0.5f, drop.length / 2}, dir,
            SpriteShape::streak, 1.0f,
            withAlpha(mTint, std::min(rainStyle.opacity * (0.14f + 0.32f * drop.depth), 0.6f)));
    }
    if (!front) return;
    constexpr Float2 upright{0, 1};
    for (const Mist& mist : mMists) {
        const float t = mist.age / kMistLife;
        // The puff grows while its alpha follows half a sine wave: zero at birth, 0.1 at mid-life,
        // zero again at the end.
        sprites.emplace_back(mist.position, Float2{0.6f + t, 0.35f + 0.4f * t} * mist.radius,
                             upright, SpriteShape::disc, 1.0f,
                             withAlpha(kSplashColor, 0.1f * std::sin(kPi * t)));
    }
    for (const Droplet& droplet : mDroplets) {
        sprites.emplace_back(droplet.position, Float2{droplet.radius, droplet.radius}, upright,
                             SpriteShape::disc, 0.5f,
                             withAlpha(kSplashColor, 0.75f * (1 - droplet.age / droplet.life)));
    }
    for (const Crown& crown : mCrowns) {
        const float t = crown.age / kCrownLife;
        // The ring widens from 0.4 to 1.4 times its radius while fading out, and is flattened to
        // 22% height to look like a circle lying on the surface.
        const float r = crown.radius * (t + 0.4f);
        sprites.emplace_back(Float2{crown.position.x, crown.position.y - 0.5f},
                             Float2{r, 0.22f * r}, upright, SpriteShape::ring, 0.0f,
                             withAlpha(kSplashColor, 0.5f * (1 - t)));
    }
}

} // namespace tessaly
