/*
 * Simulates rain collecting on a pane: drops land, grow, run down, leave small beads and streaks
 * behind, merge and expire. An update turns the rain into whole drops through mSpawnDebt, then
 * ages and runs the drops, and merges touching ones last. Sizes combine as squared radii, so
 * growth, shedding and merging all work on area. run() can append to mDrops and merge() erases
 * from it, so references into the list must be fetched again afterwards. Random numbers come from
 * mRandom, which leaves the scene's shared sequence untouched.
 */
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace tessaly {

namespace {

using Kind = GlassDropsEffect::Kind;
using Drop = GlassDropsEffect::Drop;

struct KindTable {
    float dropsPerSecond; // new drops per second per 1200 points of width
    float run;            // how readily drops run
    float size;           // size factor of a new drop
};

KindTable table(RainKind kind) {
    switch (kind) {
    case RainKind::drizzle: return {18, 0.55f, 0.7f};
    case RainKind::steady: return {12, 1, 1};
    case RainKind::downpour: return {20, 1.45f, 1.2f};
    case RainKind::storm: return {17, 1.6f, 1.2f};
    }
    // Reached only by a value outside the listed kinds, which then behaves as steady rain.
    return {12, 1, 1};
}

constexpr Float2 kUpright{0, 1};

// Landed rain and trail beads are counted apart, because each group is held to maximumDrops on its
// own.
int countFromTrail(const std::vector<Drop>& drops, bool fromTrail) {
    return static_cast<int>(std::count_if(drops.begin(), drops.end(), [fromTrail](const Drop& d) {
        return d.fromTrail == fromTrail;
    }));
}

// The four sprites of one drop body (or one lobe of a double).
struct Body {
    Float2 center;
    Float2 halfSize;
    Float2 axis;
    float radius = 0;  // the radius the glint scales with
    float stretch = 1; // vertical stretch of a running drop, 1 at rest and for lobes
    // Whole-number part of the shape parameter; the drop's seed supplies the fraction.
    float sagLevel = 0;
};

} // namespace

float GlassDropsEffect::runFactor() const { return table(mRainKind).run; }

void GlassDropsEffect::removeAllParticles() {
    mDrops.clear();
    mSpawnDebt = 0;
}

// All ten numbers are drawn before the kind is chosen, so every drop uses up the same amount of
// the random sequence.
Drop GlassDropsEffect::makeDrop(Float2 p) {
    float u[10];
    for (float& value : u)
        value = mRandom.unit();
    const float sizeFactor =
        (0.75f + 0.6f * std::clamp(mDropSize, 0.0f, 1.0f)) * table(mRainKind).size;
    Drop drop;
    float size = 0;
    // The limits give 52 % beads, 32 % blobs, 9 % sags and 7 % doubles.
    if (u[0] < 0.52f) {
        drop.kind = Kind::bead;
        size = 0.7f + 1.1f * u[1];
        drop.aspect = 0.92f + 0.16f * u[3];
        drop.life = 6 + 8 * u[8];
    } else {
        if (u[0] < 0.84f) {
            drop.kind = Kind::blob;
            size = 2.4f + 2.6f * u[1];
        } else if (u[0] < 0.93f) {
            drop.kind = Kind::sag;
            size = 5 + 2.5f * u[1];
        } else {
            drop.kind = Kind::double_;
            size = 3 + 1.8f * u[1];
        }
        drop.aspect = 0.75f + 0.5f * u[3];
        drop.life = 12 + 14 * u[8];
    }
    drop.position = p;
    drop.radius = sizeFactor * size;
    drop.seed = u[2];
    drop.tilt = 0.7f * u[4] - 0.35f;
    drop.opacity = 0.8f + 0.4f * u[5];
    drop.highlight = {0.18f * u[6] - 0.42f, 0.16f * u[7] - 0.46f};
    // The radius at which a resting drop starts by itself: 4.6 to 7.5 in steady rain, but about
    // 8.4 to 13.6 in drizzle, where the divisor is 0.55.
    drop.threshold = (4.6f + 2.9f * u[9]) / runFactor();
    return drop;
}

void GlassDropsEffect::start(Drop& drop) {
    if (drop.running || drop.kind == Kind::streak) return;
    drop.running = true;
    drop.burst = 0.2f + 0.4f * mRandom.unit();
    drop.speed = 0;
    // Seeds the film with the starting point, so run() has a last point to measure from.
    drop.film.assign(1, drop.position);
}

void GlassDropsEffect::update(float dt, WeatherContext& context) {
    const Float2 size = context.size;
    // Steady rain at 0.5 on a 2400 point pane at full intensity gives 12 drops per second, or 0.2
    // per step at 60 steps per second; the fraction carries over.
    mSpawnDebt += dt * mIntensity * mRainIntensity * table(mRainKind).dropsPerSecond * size.x / 1200;
    spawn(size);

    const float wind = context.wind.current();
    // Backwards, so an erase shifts only drops already handled, and beads appended by run() wait
    // until the next update.
    for (std::size_t i = mDrops.size(); i-- > 0;) {
        Drop& drop = mDrops[i];
        drop.age += dt;
        const bool runs = drop.kind == Kind::blob || drop.kind == Kind::sag ||
                          drop.kind == Kind::double_;
        if (!drop.running && runs && drop.radius >= drop.threshold) start(drop);
        if (drop.running) run(i, dt, wind); // may append, so `drop` is not used past here
        const Drop& after = mDrops[i];
        if (after.age >= after.life || after.radius < 0.4f ||
            after.position.y - after.radius > size.y)
            mDrops.erase(mDrops.begin() + static_cast<std::ptrdiff_t>(i));
    }
    merge();
}

void GlassDropsEffect::spawn(Float2 size) {
    int rainDrops = countFromTrail(mDrops, false);
    while (mSpawnDebt >= 1) {
        mSpawnDebt -= 1;
        // The debt is paid even when the pane is full, so no backlog bursts out once there is
        // room.
        if (rainDrops >= maximumDrops) continue;
        rainDrops += 1;
        const float x = 8 + mRandom.unit() * (size.x - 16);
        const float y = 8 + mRandom.unit() * (size.y - 16);
        absorbOrAdd({x, y});
    }
}

// Takes the first drop in list order that lies within reach, which need not be the nearest.
void GlassDropsEffect::absorbOrAdd(Float2 p) {
    const auto near = std::find_if(mDrops.begin(), mDrops.end(), [p](const Drop& drop) {
        return drop.kind != Kind::streak && distance(drop.position, p) < drop.radius + 2;
    });
    if (near == mDrops.end()) {
        mDrops.push_back(makeDrop(p));
        return;
    }
    // Rain landing on a drop grows it rather than making a second one.
    Drop& drop = *near;
    // Adds 0.8 to 2 to the squared radius: a drop of radius 2 grows to between 2.19 and 2.45.
    drop.radius = std::sqrt(drop.radius * drop.radius + 0.8f + 1.2f * mRandom.unit());
    // Only blobs, sags and doubles start by size, so this change lets a grown bead run later.
    if (drop.kind == Kind::bead && drop.radius > 2) drop.kind = Kind::blob;
    drop.age = std::min(drop.age, 2.0f);
    if (mRandom.unit() < 0.3f * runFactor()) start(drop);
}

// Moves one running drop in fits and starts. A positive `burst` is time left to slide; below zero
// it counts how long the drop has been held.
void GlassDropsEffect::run(std::size_t i, float dt, float wind) {
    Drop& drop = mDrops[i];
    const float burst = drop.burst - dt;
    // A hold ends at a limit between 0.08 and 0.45 s, redrawn every step. The next slide lasts
    // longer for bigger drops, 0.25 to 0.9 s at radius 5. The local `burst` is still negative
    // here, so sliding begins with the next step.
    if (burst < -(0.08f + 0.37f * mRandom.unit()))
        drop.burst = (drop.radius / 5) * (0.25f + 0.65f * mRandom.unit());
    else
        drop.burst = burst;

    float target = 0, rate = 10; // held
    if (burst > 0) {
        // Radius 5 aims for 170 points per second, varied by 15 % either way. The lower rate makes
        // a drop gather speed more gently than it stops.
        target = (26 * drop.radius + 40) * (0.85f + 0.3f * mRandom.unit());
        rate = 6;
    }
    drop.speed += std::min(dt * rate, 1.0f) * (target - drop.speed);
    drop.drift += std::min(2 * dt, 1.0f) * ((2 * mRandom.unit() - 1) * 30 - drop.drift);
    // Drift is scaled by the falling speed, so a held drop does not wander sideways; only the wind
    // still nudges it.
    drop.position += Float2{0.02f * wind + drop.drift * drop.speed / 120, drop.speed} * dt;
    // A running drop does not expire while it runs.
    drop.age = std::min(drop.age, 3.0f);

    if (!drop.film.empty() && distance(drop.position, drop.film.back()) > 3) {
        if (drop.film.size() >= maximumFilmPoints) drop.film.erase(drop.film.begin());
        drop.film.push_back(drop.position);
    }

    drop.beadDebt += drop.speed * dt;
    // beadDebt is the distance fallen since the last bead, which drops after 10 to 22 points.
    // While the trail quota is full it keeps growing, so a bead follows as soon as there is room.
    if (drop.beadDebt > 10 + 12 * mRandom.unit() &&
        countFromTrail(mDrops, true) < maximumDrops) {
        const float squared =
            std::max(drop.radius * drop.radius - (0.15f + 0.25f * mRandom.unit()), 0.5f);
        drop.radius = std::sqrt(squared);
        drop.beadDebt = 0;
        // Far enough up the wake to escape merging straight back: at radius 5 the bead sits 6.5
        // above the centre, while merging reaches at most 0.8 * (5 + 1.1) = 4.88.
        const Float2 point{drop.position.x - (1.6f * mRandom.unit() - 0.8f),
                           drop.position.y - 1.3f * drop.radius};
        Drop bead = makeDrop(point);
        bead.kind = mRandom.unit() < 0.25f ? Kind::streak : Kind::bead;
        bead.radius = 0.45f + 0.65f * mRandom.unit();
        bead.life = 4 + 5 * mRandom.unit();
        bead.fromTrail = true;
        mDrops.push_back(std::move(bead)); // invalidates `drop`
    }

    Drop& shed = mDrops[i];
    // A drop worn down by its trail comes to rest. The lowest starting threshold is 4.6 / 1.6 =
    // 2.875, so it must grow before size alone sets it off again.
    if (shed.radius < 2.2f) {
        shed.running = false;
        shed.speed = 0;
        shed.film.clear();
    }
}

void GlassDropsEffect::merge() {
    if (mDrops.size() < 2) return;
    for (std::size_t i = 0; i < mDrops.size(); ++i) {
        std::size_t j = i + 1;
        while (j < mDrops.size()) {
            const Drop& a = mDrops[i];
            const Drop& b = mDrops[j];
            // Below 1, the factor demands a real overlap rather than mere contact.
            const float reach = 0.8f * (a.radius + b.radius);
            const bool apart = (a.radius < 1.2f && b.radius < 1.2f) || a.kind == Kind::streak ||
                               b.kind == Kind::streak ||
                               // cheap reject well clear of the exact test below
                               std::abs(b.position.x - a.position.x) > reach * 1.001f + 0.001f ||
                               distance(a.position, b.position) >= reach;
            if (apart) {
                ++j;
                continue;
            }
            const float areaA = a.radius * a.radius;
            const float areaB = b.radius * b.radius;
            // A running drop carries on through a larger resting one; a running drop j is caught
            // by a larger resting drop i; equal areas keep drop i.
            Drop merged = (areaB > areaA && (!a.running || b.running)) ? b : a;
            // The centre is weighted by area, so radii 3 and 4 give a radius of 5 placed 16/25 of
            // the way towards the larger drop.
            merged.position = (a.position * areaA + b.position * areaB) / (areaA + areaB);
            merged.radius = std::sqrt(areaA + areaB);
            merged.age = std::min(a.age, b.age);
            merged.life = std::max(a.life, b.life);
            // Two resting drops of similar size keep a two-lobed look, unless the one kept is a
            // sag.
            if (!merged.running && merged.kind != Kind::sag &&
                std::abs(a.radius - b.radius) < 1.2f)
                merged.kind = Kind::double_;
            else if (merged.kind == Kind::bead)
                merged.kind = Kind::blob;
            mDrops[i] = std::move(merged);
            // j stays put, as the next drop has moved into its place and is tested against the
            // grown survivor. Drops passed over earlier get their turn in the next update.
            mDrops.erase(mDrops.begin() + static_cast<std::ptrdiff_t>(j));
            Drop& survivor = mDrops[i];
            if (!survivor.running && mRandom.unit() < 0.25f * runFactor()) start(survivor);
        }
    }
}

void GlassDropsEffect::emit(RenderLayer layer, const WeatherContext&,
                           std::vector<Sprite>& sprites) const {
    if (layer != RenderLayer::front) return;
    for (const Drop& drop : mDrops)
        emitDrop(drop, sprites);
}

void GlassDropsEffect::emitDrop(const Drop& drop, std::vector<Sprite>& sprites) const {
    // Drops fade out over their last two seconds.
    const float a = std::min(drop.opacity, 1.15f) * std::min((drop.life - drop.age) / 2, 1.0f);
    if (!(a > 0)) return;
    const float r = drop.radius;

    if (drop.running && drop.film.size() >= 2) {
        const float n = static_cast<float>(drop.film.size());
        for (std::size_t k = 0; k + 1 < drop.film.size(); ++k) {
            const Float2 p = drop.film[k], q = drop.film[k + 1];
            const float d = distance(p, q);
            // Skipping very short segments also keeps the division by d well defined.
            if (!(d > 0.3f)) continue;
            // The film thickens and brightens towards the drop: four points give three segments
            // with shares 0.25, 0.5 and 0.75.
            const float share = static_cast<float>(k + 1) / n;
            sprites.emplace_back((p + q) * 0.5f,
                                 Float2{std::max(0.22f * r * share, 0.45f), 0.5f * d + 0.6f},
                                 (q - p) / d, SpriteShape::line, 0.8f,
                                 Float4{0.85f, 0.9f, 1.0f, 0.09f * a * share});
        }
    }

    switch (drop.kind) {
    case Kind::bead:
        // Beads never refract.
        sprites.emplace_back(drop.position + Float2{0, 0.3f * r}, Float2{r, r}, kUpright,
                             SpriteShape::disc, 0.6f, Float4{0.02f, 0.03f, 0.06f, 0.16f * a});
        {
            // The light disc goes over the dark one, shifted up and left, with a minimum size so
            // that tiny beads still show.
            const float light = std::max(0.55f * r, 0.45f);
            sprites.emplace_back(drop.position - Float2{0.2f * r, 0.2f * r}, Float2{light, light},
                                 kUpright, SpriteShape::disc, 0.5f, Float4{1, 1, 1, 0.5f * a});
        }
        return;
    case Kind::streak:
        sprites.emplace_back(drop.position, Float2{std::max(0.4f * r, 0.4f), 2.2f * r}, kUpright,
                             SpriteShape::line, 0.6f, Float4{0.9f, 0.94f, 1.0f, 0.22f * a});
        return;
    default: break;
    }

    // A running drop hangs straight down; its tilt shows only at rest.
    const Float2 axis =
        drop.running ? kUpright : Float2{-std::sin(drop.tilt), std::cos(drop.tilt)};
    const float squash = std::max(drop.aspect, 0.6f);
    std::array<Body, 2> bodies;
    std::size_t bodyCount = 0;
    if (drop.kind == Kind::double_) {
        // The lobes sit 0.45 radii either side of the centre along the tilt, each smaller than the
        // whole.
        const Float2 o = Float2{std::cos(drop.tilt), std::sin(drop.tilt)} * (0.45f * r);
        const struct {
            Float2 center;
            float scale, sagLevel;
        } lobes[] = {{drop.position - o, 0.72f, 0}, {drop.position + o, 0.68f, 1}};
        for (const auto& lobe : lobes) {
            const float lobeRadius = lobe.scale * r;
            bodies[bodyCount++] = {lobe.center,
                                   {lobeRadius * drop.aspect, lobeRadius / squash},
                                   axis, lobeRadius, 1, lobe.sagLevel};
        }
    } else {
        // Stretch grows with speed and stops at 1.9, reached at 99 points per second.
        const float stretch = drop.running ? 1 + std::min(drop.speed / 110, 0.9f) : 1;
        const float sagLevel = drop.kind == Kind::sag ? 4 : (drop.running ? 3 : 1);
        bodies[bodyCount++] = {drop.position, {r * drop.aspect, r * stretch / squash}, axis, r,
                               stretch, sagLevel};
    }

    // Capped below 1 so the seed cannot lift the parameter to the next sag level: a sag with seed
    // 0.5 passes 4.5.
    const float seed = std::min(drop.seed, 0.999f);
    for (const Body& body : std::span(bodies.data(), bodyCount)) {
        const float parameter = body.sagLevel + seed;
        // Lens and tinted body are alternatives; shadow, light and glint are then laid over either
        // one in that order.
        if (mRefraction)
            sprites.emplace_back(body.center, body.halfSize, body.axis, SpriteShape::dropLens,
                                 parameter, Float4{1, 1, 1, 0.94f * std::min(a, 1.0f)});
        else
            sprites.emplace_back(body.center, body.halfSize, body.axis, SpriteShape::dropBody,
                                 parameter, Float4{0.86f, 0.91f, 1.0f, 0.07f * a});
        sprites.emplace_back(body.center, body.halfSize, body.axis, SpriteShape::dropShadow,
                             parameter, Float4{0.02f, 0.03f, 0.07f, 0.28f * a});
        sprites.emplace_back(body.center, body.halfSize, body.axis, SpriteShape::dropLight,
                             parameter, Float4{1, 1, 1, 0.2f * a});
        const float L = body.radius;
        // The vertical offset follows the stretch, so the glint keeps its place on an elongated
        // drop.
        sprites.emplace_back(
            body.center + Float2{L * drop.highlight.x, body.stretch * L * drop.highlight.y},
            Float2{std::max(L * (0.16f + 0.08f * drop.seed), 0.5f), std::max(0.15f * L, 0.45f)},
            kUpright, SpriteShape::disc, 0.35f, Float4{1, 1, 1, 0.88f * std::min(a, 1.0f)});
    }
}

} // namespace tessaly
