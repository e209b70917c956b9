/*
 * Keeps a swarm of flies at the wanted number, moves or seats them, and draws each visible one as
 * two discs. An update first settles the count, then copies all positions and phases into a
 * snapshot, so neighbours pull on each other's state from before the step, whatever the loop
 * order. A fly's `rest` decides between sitting and flying, and `leaving` sends it through a fade
 * before it is erased. Random numbers come from the shared context generator, so adding or moving
 * a draw changes what later effects receive.
 */
#include "TessalyEngine/Effects/FirefliesEffect.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kEdge = 60;       // flies keep this far from the sides
constexpr float kNeighbour = 120; // flies closer than this in x and y pull each other's phase
// A descending fly can land on a top less than this many points below it.
constexpr float kLandingReach = 30;

// Perches are held as ids because the surface list can be replaced between steps; null means the
// perch is gone.
const Surface* findSurface(const std::vector<Surface>& surfaces, std::uint64_t id) {
    for (const Surface& surface : surfaces)
        if (surface.id == id) return &surface;
    return nullptr;
}

} // namespace

// With the default density, 1200 points at full intensity want 1200 * 13 / 600 = 26 flies, and 13
// once the rain passes 0.5.
int FirefliesEffect::wantedCount(float width) const {
    const float m = mRainIntensity > 0.5f ? 0.5f : 1.0f;
    return static_cast<int>(std::round(width * mDensity * mIntensity * m));
}

float FirefliesEffect::bandTop(float height) const {
    return (mRainIntensity > 0.5f ? 0.5f : 0.33f) * height;
}

FirefliesEffect::Firefly FirefliesEffect::spawn(WeatherContext& context) const {
    const float width = context.size.x, height = context.size.y;
    const float band = bandTop(height);
    FastRandom& random = context.random;
    float u[8];
    for (float& value : u)
        value = random.unit();
    // In a short scene the two limits swap: at height 120 the band starts at 39.6 but height - 90
    // is 30, so both are ordered first.
    const float lo = std::min(band, height - 90), hi = std::max(band, height - 90);
    Firefly fly;
    fly.position = {kEdge + u[0] * (std::max(width - kEdge, kEdge) - kEdge), lo + u[1] * (hi - lo)};
    fly.heading = 2 * kPi * u[2];
    fly.speed = 12 + 18 * u[3];
    fly.depth = u[4];
    fly.period = 2 + 3 * u[5];
    fly.phase = u[6];
    fly.seed = 100 * u[7];
    return fly;
}

// Leaving flies do not count as present and are not called back, so a rising demand spawns new
// ones beside them. A surplus is taken from the front of the list.
void FirefliesEffect::controlCount(WeatherContext& context) {
    const int present = static_cast<int>(std::count_if(
        mFlies.begin(), mFlies.end(), [](const Firefly& fly) { return !fly.leaving; }));
    const int wanted = wantedCount(context.size.x);
    for (int i = present; i < wanted; ++i)
        mFlies.push_back(spawn(context));
    int surplus = present - wanted;
    for (Firefly& fly : mFlies) {
        if (surplus <= 0) break;
        if (fly.leaving) continue;
        fly.leaving = true;
        --surplus;
    }
}

void FirefliesEffect::update(float dt, WeatherContext& context) {
    controlCount(context);
    mSnapshot.clear();
    for (const Firefly& fly : mFlies)
        mSnapshot.push_back({fly.position, fly.phase});

    const float width = context.size.x, height = context.size.y;
    // Runs backwards so that erasing a fly shifts only those already handled; index i still
    // matches its snapshot entry.
    for (std::size_t i = mFlies.size(); i-- > 0;) {
        Firefly& fly = mFlies[i];
        const float target = fly.leaving ? 0 : 1;
        fly.fade += std::min(1.5f * dt, 1.0f) * (target - fly.fade);
        // The easing only approaches 0, so a small remainder ends the fade, about 2.6 s after full
        // presence.
        if (fly.leaving && fly.fade < 0.02f) {
            mFlies.erase(mFlies.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Taken before the move, so this fly's position is as old as its neighbours' in the
        // snapshot.
        const float phase = syncedPhase(i, fly, dt);
        if (fly.rest > 0)
            sit(fly, dt, context);
        else
            this->fly(fly, dt, context);
        // min of max rather than std::clamp: a scene narrower than 4 points is still defined.
        fly.position.x = std::min(std::max(fly.position.x, 2.0f), width - 2);
        fly.position.y = std::min(std::max(fly.position.y, 2.0f), height - 2);
        fly.phase = phase - std::floor(phase);
    }
}

float FirefliesEffect::syncedPhase(std::size_t index, const Firefly& fly, float dt) const {
    float phase = fly.phase + dt / fly.period;
    for (std::size_t j = 0; j < mSnapshot.size(); ++j) {
        if (j == index) continue;
        const Snapshot& other = mSnapshot[j];
        if (!(std::abs(other.position.x - fly.position.x) < kNeighbour &&
              std::abs(other.position.y - fly.position.y) < kNeighbour))
            continue;
        // Pull towards the neighbour's phase along the shorter way round the cycle.
        const float d = other.phase - phase;
        // Rounding d takes whole cycles out: from phase 0.05 towards 0.95, d = 0.9 becomes -0.1, a
        // small step back through 0.
        phase += dt * 0.25f * (d - std::round(d));
    }
    return phase;
}

void FirefliesEffect::sit(Firefly& fly, float dt, WeatherContext& context) const {
    fly.rest -= dt;
    const Surface* surface = fly.perch ? findSurface(context.surfaces, *fly.perch) : nullptr;
    if (surface && surface->x0 <= fly.position.x && fly.position.x <= surface->x1 && fly.rest > 0) {
        // Set anew every step, so the fly follows a window moving up or down and the snow rising
        // or melting beneath it.
        fly.position.y =
            surface->y - context.piles.height(*surface, fly.position.x) - 2;
        return;
    }
    // Its perch is gone or over: it takes off upwards, moving from the next step.
    fly.perch.reset();
    fly.rest = 0;
    // Straight up, give or take 0.6 radians.
    fly.heading = -kPi / 2 + 1.2f * context.random.unit() - 0.6f;
}

void FirefliesEffect::fly(Firefly& fly, float dt, WeatherContext& context) const {
    const float t = context.time;
    const float width = context.size.x, height = context.size.y;
    fly.heading += 0.9f * dt * (std::sin(0.7f * t + fly.seed) + std::sin(0.23f * t + 2.1f * fly.seed));

    const float band = bandTop(height);
    const float sx = fly.position.x > width - kEdge ? -1.0f : (fly.position.x < kEdge ? 1.0f : 0.0f);
    const float sy = fly.position.y > height - 30 ? -1.0f : (fly.position.y < band ? 1.0f : 0.0f);
    if (sx != 0 || sy != 0) {
        // The sine and cosine wrap the turn into half a circle either way: with a target of pi and
        // a heading of -3, 6.14 becomes -0.14, so the fly takes the short way round.
        const float difference = std::atan2(sy, sx) - fly.heading;
        fly.heading += std::min(2 * dt, 1.0f) *
                       std::atan2(std::sin(difference), std::cos(difference));
    }

    const float v = fly.speed * (0.8f + 0.2f * std::sin(1.3f * t + fly.seed));
    fly.position.x += dt * (0.03f * context.wind.current() + v * std::cos(fly.heading));
    fly.position.y += dt * v * std::sin(fly.heading);

    if (!(std::sin(fly.heading) > 0)) return; // only a fly heading down may land
    for (const Surface& surface : context.surfaces) {
        const float x = fly.position.x;
        if (!(surface.x0 < x && x < surface.x1)) continue;
        const float top = surface.y - context.piles.height(surface, x);
        const float below = top - fly.position.y;
        if (!(below > 0 && below < kLandingReach)) continue;
        // About one landing per two seconds within reach: at 60 steps per second the chance is
        // 0.0083 per step and surface.
        if (context.random.unit() < 0.5f * dt) {
            fly.rest = 3 + 5 * context.random.unit();
            fly.position.y = top - 2;
            fly.perch = surface.id;
            return;
        }
    }
}

void FirefliesEffect::emit(RenderLayer layer, const WeatherContext&,
                           std::vector<Sprite>& sprites) const {
    if (layer != RenderLayer::front) return;
    const float rise = mCalm ? 0.6f : 0.15f;
    const float decay = mCalm ? 0.9f : 0.45f;
    constexpr Float2 upright{0, 1};
    for (const Firefly& fly : mFlies) {
        const float c = fly.phase * fly.period;
        // A linear rise, then an exponential decay over c seconds since the flash began. Two
        // seconds in, a normal flash is down to about 0.07 while a calm one still glows at 0.25.
        const float glow = 0.05f + 0.95f * (c < rise ? c / rise : std::exp(-(c - rise) / decay));
        float a = fly.fade * glow;
        if (a <= 0.003f) continue;
        a = std::min(a, 1.0f);
        const float halo = 9 + 7 * fly.depth;
        sprites.emplace_back(fly.position, Float2{halo, halo}, upright, SpriteShape::disc, 1.0f,
                             Float4{0.8f, 1.0f, 0.35f, 0.35f * a});
        const float core = 1.6f * (1.2f + fly.depth);
        sprites.emplace_back(fly.position, Float2{core, core}, upright, SpriteShape::disc, 0.7f,
                             Float4{1.0f, 0.98f, 0.7f, a});
    }
}

} // namespace tessaly
