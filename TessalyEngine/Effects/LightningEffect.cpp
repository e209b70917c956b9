/*
 * Simulates one lightning strike at a time and turns it into sprites. update ages the current
 * strike, counts down to the next and, when it is due, has begin store a strike rolled by make.
 * make draws the whole geometry, the stroke times and the tint from context.random at once, so
 * afterwards nothing but the age changes. flashLevel converts that age into brightness, which
 * veilAlpha and emit read on each call. The main bolt must stay at channels[0] and strokes must
 * stay in ascending order, because begin, duration and flashLevel depend on both.
 */
#include "TessalyEngine/Effects/LightningEffect.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaly {

namespace {

using Channel = LightningEffect::Channel;
using Glow = LightningEffect::Glow;
using Strike = LightningEffect::Strike;

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kTop = -12; // bolts start just above the top edge

// The enumerator's value indexes the tables below, so the order of LightningLevel must match the
// order of their entries, and a new level needs an entry in each table.
std::size_t levelIndex(LightningLevel level) { return static_cast<std::size_t>(level); }

// Seconds between strikes before rain is taken into account. The infinite entry survives the
// division and the max in meanInterval, so that level has an infinite mean wait.
float baseInterval(LightningLevel level) {
    constexpr float table[] = {kInfinity, 32, 15, 7.5f};
    return table[levelIndex(level)];
}
float levelScale(LightningLevel level) {
    constexpr float table[] = {0.65f, 0.65f, 0.85f, 1.0f};
    return table[levelIndex(level)];
}
float veilStrength(LightningLevel level) {
    constexpr float table[] = {0, 0.05f, 0.08f, 0.11f};
    return table[levelIndex(level)];
}
float rainKindFactor(RainKind kind) {
    constexpr float table[] = {0.2f, 0.7f, 1.3f, 2.0f};
    return table[static_cast<std::size_t>(kind)];
}

// U[a, b): one fresh draw.
float uniform(FastRandom& random, float a, float b) { return a + (b - a) * random.unit(); }

// Midpoint displacement: every iteration inserts between each pair of neighbours their midpoint,
// pushed sideways by up to D, and D shrinks by `decay`. k iterations on two points give 2^k + 1.
std::vector<Float2> subdivide(Float2 from, Float2 to, int iterations, float displacement,
                              float decay, FastRandom& random) {
    // Sizes go 2, 3, 5, 9 and so on, with one random draw per inserted point: 8 iterations give
    // 257 points for 255 draws. The two end points are never moved.
    std::vector<Float2> points = {from, to};
    std::vector<Float2> next;
    float d = displacement;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        next.clear();
        next.reserve(points.size() * 2 - 1);
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const Float2 a = points[i], b = points[i + 1];
            const Float2 along = b - a;
            // The floor on the length avoids a division by zero when two neighbours coincide. The
            // normal is then zero and the midpoint lands on the same spot.
            const Float2 normal = Float2{-along.y, along.x} / std::max(length(along), 0.001f);
            next.push_back(a);
            next.push_back((a + b) / 2 + normal * (2 * random.unit() - 1) * d);
        }
        next.push_back(points.back());
        std::swap(points, next);
        d *= decay;
    }
    return points;
}

// Builds side channels off `points`, recursively up to depth 2. `from`, `to`, `width`,
// `branching` and `delay` are those of the channel being branched.
struct Brancher {
    // The reference members must outlive the Brancher. It is created on the stack inside bolt or
    // its own recursion, so they do.
    Float2 from, to;
    float width, branching, delay;
    FastRandom& random;
    std::vector<Channel>& channels;

    // Adds branches depth first, each followed by its own children. `points` must not refer into
    // `channels`, because the push_back below can reallocate that vector while the loop still
    // reads `points`.
    void branches(const std::vector<Float2>& points, float weight, int depth) const {
        if (depth > 2) return;
        // The main channel gets more branches than its children. With branching 2.2, depth 0 gives
        // 4 to 11 branches, while deeper levels give 0 to 4 each.
        const float f = depth == 0 ? 2 + 3 * random.unit() : 2 * random.unit();
        const int n = static_cast<int>(branching * f + 0.5f);
        // Branches lean away from the overall direction of the parent, not from the jagged local
        // segment at the root, so they fan out evenly.
        const float a = std::atan2(to.y - from.y, to.x - from.x);
        const float span = length(to - from);
        const std::size_t count = points.size();
        for (int b = 0; b < n; ++b) {
            const float t = uniform(random, 0.12f, 0.75f);
            const Float2 root =
                points[std::min(static_cast<std::size_t>(t * static_cast<float>(count)), count - 1)];
            float spread = uniform(random, 0.3f, 0.75f);
            if (random.unit() < 0.5f) spread = -spread;
            // Branches that start further along are shorter: the factor is 0.94 at t = 0.12 and
            // falls to 0.625 at t = 0.75.
            const float reach = (1 - 0.5f * t) * span * uniform(random, 0.18f, 0.42f);
            // A branch never climbs.
            const Float2 tip =
                root + reach * Float2{std::cos(a + spread), std::max(std::sin(a + spread), 0.25f)};
            std::vector<Float2> branchPoints =
                subdivide(root, tip, 6, 0.22f * length(tip - root), 0.58f, random);
            // The points are copied, not moved, because the child call below still needs them.
            // Branches taper to zero width, and their weight falls by generation: 0.55, 0.30, then
            // 0.17.
            channels.push_back({branchPoints, width * 0.55f, 0, weight * 0.55f, delay});
            const Brancher child{root, tip, width * 0.55f, branching, delay, random, channels};
            child.branches(branchPoints, weight * 0.55f, depth + 1);
        }
    }
};

// Returns the main channel first, then its branches, all sharing `delay`. The main channel thins
// to 0.3 of its width instead of to a point.
std::vector<Channel> bolt(Float2 from, Float2 to, float width, float branching, float delay,
                          FastRandom& random) {
    std::vector<Channel> channels;
    std::vector<Float2> points = subdivide(from, to, 8, 0.09f * length(to - from), 0.62f, random);
    channels.push_back({points, width, width * 0.3f, 1, delay});
    const Brancher brancher{from, to, width, branching, delay, random, channels};
    brancher.branches(points, 1, 0);
    return channels;
}

// One drawing pass over the channels.
struct Pass {
    float width;
    float softness;
    float alpha;
    Float3 color;
};

} // namespace

float Strike::duration() const {
    float largestDelay = 0;
    for (const Channel& channel : channels)
        largestDelay = std::max(largestDelay, channel.delay);
    return afterglow + (strokes.empty() ? 0 : strokes.back()) + largestDelay + 0.35f;
}

// Sets the target intensity and leaves a strike in progress alone. update tests mIntensity, not
// the target, before it starts another.
void LightningEffect::setLevel(LightningLevel level) {
    mLevel = level;
    mTargetIntensity = level == LightningLevel::off ? 0 : 1;
}

// Counts glows and channel points, not sprites; emit draws several passes over the same points.
int LightningEffect::particleCount() const {
    if (!mStrike) return 0;
    std::size_t count = mStrike->glows.size();
    for (const Channel& channel : mStrike->channels)
        count += channel.points.size();
    return static_cast<int>(count);
}

std::optional<float> LightningEffect::strikeAge() const {
    if (!mStrike) return std::nullopt;
    return mStrike->age;
}

std::optional<StrikeKind> LightningEffect::strikeKind() const {
    if (!mStrike) return std::nullopt;
    return mStrike->kind;
}

float LightningEffect::meanInterval() const {
    const float rain = rainKindFactor(mRainKind) * std::max(mRainIntensity, 0.05f);
    return std::max(baseInterval(mLevel) / std::max(rain, 0.05f), minimumGap);
}

// Relative odds of each kind. pick scales its draw by their total, so an edited list need not add
// up to 1. An entry's position affects which draw selects it, not how likely it is.
std::vector<std::pair<StrikeKind, float>> LightningEffect::weights(LightningLevel level) {
    switch (level) {
    case LightningLevel::off: return {};
    case LightningLevel::low:
        return {{StrikeKind::sheet, 0.40f},
                {StrikeKind::distant, 0.35f},
                {StrikeKind::forked, 0.15f},
                {StrikeKind::crawler, 0.10f}};
    case LightningLevel::medium:
        return {{StrikeKind::forked, 0.33f}, {StrikeKind::sheet, 0.20f},
                {StrikeKind::crawler, 0.15f}, {StrikeKind::tree, 0.12f},
                {StrikeKind::distant, 0.12f}, {StrikeKind::double_, 0.08f}};
    case LightningLevel::high:
        return {{StrikeKind::forked, 0.24f}, {StrikeKind::tree, 0.20f},
                {StrikeKind::close, 0.15f},  {StrikeKind::double_, 0.12f},
                {StrikeKind::crawler, 0.12f}, {StrikeKind::sheet, 0.11f},
                {StrikeKind::distant, 0.06f}};
    }
    return {};
}

// Walks the list, subtracting weights until the draw is used up. At medium, a draw of 0.6 leaves
// 0.27 after forked, 0.07 after sheet and -0.08 after crawler, so crawler is chosen.
StrikeKind LightningEffect::pick(FastRandom& random) const {
    const auto list = weights(mLevel);
    float total = 0;
    for (const auto& entry : list)
        total += entry.second;
    float r = random.unit() * total;
    for (const auto& [kind, weight] : list) {
        r -= weight;
        if (r <= 0) return kind;
    }
    // Rounding can leave a sliver above 0 after the last entry.
    return list.empty() ? StrikeKind::forked : list.back().first;
}

void LightningEffect::update(float dt, WeatherContext& context) {
    // Ageing comes before the qualification test, so a strike that has begun still plays to its
    // end when the rain stops or the level is switched off.
    if (mStrike) {
        const float age = mStrike->age + dt;
        if (age > mStrike->duration())
            mStrike.reset();
        else
            mStrike->age = age;
    }
    const bool qualifies =
        mLevel != LightningLevel::off && mIntensity > 0.01f && mRainIntensity > 0.2f;
    if (!qualifies) return; // the countdown stands still
    // The countdown keeps falling below zero while a strike or the minimum gap holds it up, so the
    // next strike begins on the first step that clears both.
    mUntilNext -= dt;
    if (mUntilNext > 0 || mStrike || context.time - mLastStrike < minimumGap) return;
    begin(pick(context.random), context);
    // An exponential wait, cut off at about 3.9 mean intervals and never below the gap.
    const float u = std::max(context.random.unit(), 0.02f);
    // Assigned rather than added, so overdue time is not carried into the next wait. With a mean
    // of 20 seconds, u = 0.5 gives about 13.9 seconds.
    mUntilNext = std::max(-std::log(u) * meanInterval(), minimumGap);
}

// Stores the strike before calling onStrike, so a callback that queries the effect already sees
// the new strike.
void LightningEffect::begin(StrikeKind kind, WeatherContext& context) {
    mStrike = make(kind, context);
    mLastStrike = context.time;
    if (!onStrike) return;
    const float w = context.size.x;
    float p = w / 2;
    if (!mStrike->channels.empty() && !mStrike->channels[0].points.empty())
        p = mStrike->channels[0].points[0].x;
    else if (!mStrike->glows.empty())
        p = mStrike->glows[0].center.x;
    // Reports the horizontal position as a fraction of the width: 100 on a 400-point screen gives
    // 0.25. A sheet glow can be centred off screen, which the clamp handles, and the width test
    // avoids dividing by zero.
    const float x = std::clamp(w > 1 ? p / w : p, 0.0f, 1.0f);
    onStrike(StrikeEvent{kind, mLevel, x});
}

// Builds a complete strike without touching the effect's own state. Adding, removing or reordering
// a draw changes every later result from the shared generator, so the sequence of draws is part of
// the behaviour.
Strike LightningEffect::make(StrikeKind kind, WeatherContext& context) const {
    FastRandom& random = context.random;
    const float w = context.size.x, h = context.size.y;
    const float s = levelScale(mLevel);

    Strike strike;
    strike.kind = kind;
    const float tintDraw = random.unit();
    // One draw drives both channels in opposite directions, from (0.80, 0.88) to (0.86, 0.80), so
    // the tint slides from bluish towards violet.
    strike.tint = {0.8f + 0.06f * tintDraw, 0.88f - 0.08f * tintDraw, 1};
    strike.strokes = {0};

    // Re-strikes after the first flash; none under reduce motion.
    const auto addRestrikes = [&](int n) {
        // Both times are offsets from the start of the strike, and their ranges do not overlap,
        // which keeps strokes ascending.
        if (mCalm || n < 1) return;
        strike.strokes.push_back(uniform(random, 0.06f, 0.10f));
        if (n >= 2) strike.strokes.push_back(uniform(random, 0.18f, 0.28f));
    };

    switch (kind) {
    case StrikeKind::forked:
    case StrikeKind::tree:
    case StrikeKind::close:
    case StrikeKind::double_: {
        const bool close = kind == StrikeKind::close;
        const float startX = w * uniform(random, 0.12f, 0.88f);
        const Float2 start{startX, kTop};
        const float endX = start.x + w * uniform(random, -0.22f, 0.22f);
        // Weaker levels end higher up: a scale of 0.65 gives 0.93 of the drawn height. Close bolts
        // ignore the level here and in width, branching and brightness.
        const float f = close ? 1 : 0.8f + 0.2f * s;
        const float endY = h * uniform(random, 0.62f, 0.90f) * f;
        const Float2 end{endX, endY};
        const float width = close ? 4.2f : 1.6f + s;
        const float branching =
            kind == StrikeKind::tree ? 2.2f : (close ? 1.2f : 0.7f + 0.4f * s);
        strike.channels = bolt(start, end, width, branching, 0, random);
        strike.brightness = close ? 1.0f : 0.75f + 0.25f * s;
        strike.bloom = close ? 2.0f : 1.0f;
        // The 0.45 lies above the 0.3 threshold in flashLevel and so switches on the lingering
        // glow; 0.15 leaves it off.
        strike.afterglow = close ? (mCalm ? 0.15f : 0.45f) : 0.15f;
        if (kind == StrikeKind::double_) {
            // A second, later bolt beside the first.
            float d = uniform(random, 60, 220);
            if (!(random.unit() >= 0.5f)) d = -d;
            const Float2 start2{start.x + d, kTop};
            // Under reduce motion both bolts flash together, and no delay is drawn. Otherwise the
            // delay makes the second bolt act as the second flash, so this kind adds no
            // re-strikes.
            const float delay2 = mCalm ? 0 : uniform(random, 0.12f, 0.25f);
            const float end2X = start2.x + w * uniform(random, -0.15f, 0.15f);
            const float end2Y = end.y * uniform(random, 0.85f, 1.0f);
            std::vector<Channel> second = bolt(start2, {end2X, end2Y}, (1.6f + s) * 0.85f,
                                               (0.7f + 0.4f * s) * 0.8f, delay2, random);
            // Appending keeps the first bolt at channels[0], whose start begin reports.
            strike.channels.insert(strike.channels.end(), std::make_move_iterator(second.begin()),
                                   std::make_move_iterator(second.end()));
        } else {
            // Asks for one or two re-strikes. The argument is evaluated first, so this draw is
            // spent even when addRestrikes returns at once under reduce motion.
            addRestrikes(1 + static_cast<int>(2 * random.unit()));
        }
        break;
    }
    // A nearly level channel running rightwards near the top, with 3 to 6 short branches hanging
    // from it.
    case StrikeKind::crawler: {
        const float startX = w * uniform(random, 0.05f, 0.5f);
        const float startY = uniform(random, 18, 110);
        const Float2 start{startX, startY};
        const float dx = w * uniform(random, 0.3f, 0.6f);
        const float dy = uniform(random, -30, 30);
        const Float2 end = start + Float2{dx, dy};
        std::vector<Float2> points =
            subdivide(start, end, 7, 0.12f * length(end - start), 0.58f, random);
        strike.channels.push_back({points, 0.4f + 1.8f * s, 0.5f, 0.85f, 0});
        const int sideBranches = 3 + static_cast<int>(4 * random.unit());
        for (int i = 0; i < sideBranches; ++i) {
            // Fetched anew on each pass because the push_back below may reallocate channels and
            // leave an older reference dangling.
            const std::vector<Float2>& main = strike.channels[0].points;
            // With 129 points the index runs from 12 to 116, so it stays inside the vector and
            // clear of both ends.
            const float at = uniform(random, 0.1f, 0.9f) * static_cast<float>(main.size());
            const Float2 root = main[static_cast<std::size_t>(at)];
            const float tx = uniform(random, -30, 30);
            const float ty = uniform(random, 25, 80);
            const Float2 tip = root + Float2{tx, ty};
            std::vector<Float2> branch =
                subdivide(root, tip, 5, 0.25f * length(tip - root), 0.58f, random);
            strike.channels.push_back({std::move(branch), 0.9f, 0, 0.45f, 0});
        }
        strike.brightness = (0.8f + 0.2f * s) * 0.75f;
        strike.bloom = 1.2f;
        strike.afterglow = 0.2f;
        addRestrikes(static_cast<int>(2 * random.unit()));
        break;
    }
    // A short, dim bolt close to the left or right edge, starting partway down the screen. It has
    // a single stroke, and veilAlpha gives it no veil.
    case StrikeKind::distant: {
        const bool left = random.unit() < 0.5f;
        const float x = left ? w * uniform(random, 0.05f, 0.25f) : w * uniform(random, 0.75f, 0.95f);
        const Float2 start{x, h * uniform(random, 0.4f, 0.55f)};
        const float endX = start.x + uniform(random, -30, 30);
        const float endY = start.y + uniform(random, 70, 160);
        strike.channels = bolt(start, {endX, endY}, 1.3f, 0.5f, 0, random);
        // Reducing red and green but not blue makes the bolt slightly bluer.
        strike.tint.x *= 0.95f;
        strike.tint.y *= 0.95f;
        strike.brightness = 0.62f;
        strike.bloom = 0.6f;
        strike.afterglow = 0.1f;
        break;
    }
    // No channels, just 4 to 7 overlapping glows around a common centre near the top. Their
    // separate delays make the light ripple across the cloud instead of appearing at once.
    case StrikeKind::sheet: {
        const float cx = w * uniform(random, 0.15f, 0.85f);
        const int count = 4 + static_cast<int>(4 * random.unit());
        for (int i = 0; i < count; ++i) {
            Glow glow;
            const float gx = uniform(random, -260, 260);
            const float gy = uniform(random, -60, 90);
            glow.center = {cx + gx, gy};
            const float rx = uniform(random, 140, 320);
            const float ry = uniform(random, 70, 160);
            glow.radius = {rx, ry};
            glow.delay = uniform(random, 0, 0.25f);
            strike.glows.push_back(glow);
        }
        if (!mCalm) {
            strike.strokes.push_back(uniform(random, 0.12f, 0.20f));
            if (random.unit() < 0.5f) strike.strokes.push_back(uniform(random, 0.30f, 0.42f));
        }
        strike.brightness = 0.7f + 0.3f * s;
        strike.bloom = 1.0f;
        strike.afterglow = 0.25f;
        break;
    }
    }
    return strike;
}

// Brightness from 0 to 1 for a part that lags the strike by `delay`. Each stroke jumps to its peak
// and decays as a fast plus a slow exponential, and the brightest stroke wins instead of adding
// up. With strokes at 0 and 0.08, age 0.1 and normal motion, they give 0.32 and 0.61, so the
// result is 0.61.
float LightningEffect::flashLevel(const Strike& strike, float delay) const {
    if (strike.strokes.empty()) return 0;
    const float fast = mCalm ? 5.0f : 16.0f;
    const float slow = mCalm ? 2.5f : 4.5f;
    float level = 0;
    // Declared outside the loop because the afterglow below needs the last stroke's value. While
    // that is still negative, the afterglow has not begun.
    float tau = 0;
    for (std::size_t i = 0; i < strike.strokes.size(); ++i) {
        tau = strike.age - strike.strokes[i] - delay;
        if (tau < 0) continue;
        // Successive strokes peak at 1, 0.78 and 0.56.
        const float fade = 1 - 0.22f * static_cast<float>(i);
        level = std::max(level,
                         fade * (0.72f * std::exp(-fast * tau) + 0.28f * std::exp(-slow * tau)));
    }
    // tau is now that of the last stroke.
    if (strike.afterglow > 0.3f && tau > 0)
        level = std::max(level, 0.22f * std::exp(-tau / strike.afterglow));
    return std::min(level, 1.0f);
}

// Opacity of the full-screen flash. It uses the current level, not the one at the start of the
// strike, and zero delay, so the second bolt of a double does not light it again.
float LightningEffect::veilAlpha() const {
    if (!mStrike || mCalm || mStrike->kind == StrikeKind::distant) return 0;
    const float scale = mStrike->kind == StrikeKind::close ? 1.0f : 0.8f;
    return scale * veilStrength(mLevel) * flashLevel(*mStrike, 0);
}

void LightningEffect::emit(RenderLayer layer, const WeatherContext& context,
                           std::vector<Sprite>& sprites) const {
    if (!mStrike) return;
    const Strike& strike = *mStrike;
    constexpr Float2 upright{0, 1};

    // The back layer gets the veil and the sheet glows; the channels go to the other layer.
    if (layer == RenderLayer::back) {
        const float w = context.size.x, h = context.size.y;
        const float veil = veilAlpha();
        if (veil > 0.003f)
            sprites.emplace_back(Float2{w / 2, h / 2}, Float2{w / 2 + 2, h / 2 + 2}, upright,
                                 SpriteShape::box, 0.0f, Float4{0.78f, 0.82f, 1.0f, veil});
        for (const Glow& glow : strike.glows) {
            const float b = strike.brightness * flashLevel(strike, glow.delay);
            // Written as a negated comparison, so a NaN brightness is skipped too.
            if (!(b > 0.01f)) continue;
            sprites.emplace_back(glow.center, glow.radius, upright, SpriteShape::disc, 1.0f,
                                 Float4{strike.tint.x, strike.tint.y, strike.tint.z,
                                        std::min(0.3f * b, 0.3f)});
        }
        return;
    }

    // Two wide blooms, a tinted body and a white core, appended from widest to narrowest. Width is
    // in points for the blooms but a multiple of the channel's width for the other two.
    const Pass passes[] = {
        {strike.bloom * 16, 1.0f, 0.09f, {0.55f, 0.55f, 1.0f}},
        {strike.bloom * 7, 1.0f, 0.2f, {0.7f, 0.72f, 1.0f}},
        {3.0f, 0.6f, 0.55f, strike.tint},
        {1.3f, 0.2f, 1.0f, {1, 1, 1}},
    };
    for (const Channel& channel : strike.channels) {
        if (channel.points.size() < 2) continue;
        const float a = channel.weight * strike.brightness * flashLevel(strike, channel.delay);
        if (a <= 0.01f) continue;
        const std::size_t last = channel.points.size() - 1;
        for (const Pass& pass : passes) {
            // The smallest bloom in make, 0.6, gives 4.2 for the second pass, just above this
            // limit. A bloom below about 0.57 would turn that pass into a narrow one.
            const bool wide = pass.width > 4;
            const std::size_t step = wide ? 3 : 1; // the blooms take one sprite per three points
            for (std::size_t i = 0;;) {
                // Clamping to the last point lets a shorter final piece close the channel. With
                // 257 points and a step of 3, the last sprite spans 255 to 256.
                const std::size_t j = std::min(i + step, last);
                const Float2 p = channel.points[i], q = channel.points[j];
                const float segment = length(q - p);
                // Skips coincident points, since the direction below divides by this length.
                if (segment >= 0.01f) {
                    const float t = static_cast<float>(i) / static_cast<float>(last);
                    const float widthAt = channel.width + (channel.tipWidth - channel.width) * t;
                    float half = 0, alpha = 0;
                    if (wide) {
                        // The bloom narrows less than the channel: a tip of zero width still keeps
                        // half the pass width.
                        half = pass.width * (0.5f * widthAt / std::max(channel.width, 0.01f) + 0.5f);
                        alpha = std::min(a * pass.alpha, 1.0f);
                    } else {
                        // The floor keeps branch tips, which taper to zero width, from vanishing.
                        half = std::max(pass.width * widthAt * 0.5f, 0.35f);
                        alpha = std::min(a * pass.alpha * (1 - 0.45f * t), 1.0f);
                    }
                    // Lengthening each sprite by `half` at both ends makes neighbours overlap,
                    // which closes the gaps at bends.
                    sprites.emplace_back((p + q) / 2, Float2{half, segment / 2 + half},
                                         (q - p) / segment, SpriteShape::line, pass.softness,
                                         Float4{pass.color.x, pass.color.y, pass.color.z, alpha});
                }
                if (!(i + step < last)) break;
                i = j;
            }
        }
    }
}

} // namespace tessaly
