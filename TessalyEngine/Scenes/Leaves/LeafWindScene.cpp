/*
 * Simulates leaves that lie on, slide over and fly above the ground, each held as a position, a
 * height z, velocities and a spin. The constructor scatters them from the seed, and update() then
 * advances them through step(), which pushes leaves under a passing gust and hands each leaf to
 * move(). Pointer strokes, clicks, shakes and option changes alter the same leaves directly
 * between updates and set mNeedsFrame, so that a scene at rest is drawn again. Gust times share
 * one clock, which has to be read through clock() because the first reading shifts the schedule
 * made in the constructor.
 */
#include "TessalyEngine/Scenes/Leaves/LeafWindScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"
#include "TessalyEngine/Scenes/Common/SceneOptionTable.hpp"
#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tessaly {
namespace {

namespace T = SceneOptionTable;

using Option = SceneDescriptor::Option;
constexpr double kPi = std::numbers::pi;

} // namespace

// The ids must match the values of the "season" option, and the first row is what seasonIndex()
// falls back to. The two numbers bound the size drawn for a leaf, and the list holds the kinds it
// is picked from.
const std::vector<LeafWindScene::Season>& LeafWindScene::seasons() {
    static const std::vector<Season> table = {
        {"maple", "Autumn Maple", 100, 150, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"elm", "Golden Elm", 80, 115, {8, 9, 10, 11, 12, 13}},
        {"mixed", "Mixed Leaves", 85, 140, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    return table;
}

// Option ids and values are compared as plain strings in seasonIndex(), groundIndex(),
// gustEvery(), sweepsOnMove() and optionChanged(), so renaming one here means renaming it there
// too.
const SceneDescriptor& LeafWindScene::descriptor() {
    static const SceneDescriptor descriptor{
        .id = "leaf-wind",
        .title = "Leaves in the Wind",
        .blurb = "Sweep the leaves with the pointer and click to blow them into the air. Now and "
                 "then a gust carries them off.",
        .options =
            std::vector<Option>{
                T::choice(
                    "season", "Leaves", "maple",
                    {{"maple", "Autumn Maple"}, {"elm", "Golden Elm"}, {"mixed", "Mixed Leaves"}},
                    "Leaves", true),
                T::amount("count", "How Many", "130",
                          {{"70", "A Few"}, {"130", "Some"}, {"220", "Lots"}}, 30, 300, 10,
                          "Leaves", true),
                T::choice("ground", "Ground", "stone",
                          {{"stone", "Stone Path"}, {"wood", "Wooden Deck"}}, "Ground", true),
                T::choice("wind", "Wind", "breeze",
                          {{"still", "Still"}, {"breeze", "Now and Then"}, {"gusty", "Gusty"}},
                          "Wind", false),
                T::choice("sweep", "Sweep With", "move",
                          {{"move", "The Pointer"}, {"drag", "Click and Drag"}}, std::nullopt,
                          false, true),
            },
        .presets = std::vector<SceneDescriptor::Preset>{
            {"park", "Park Path", {{"season", "maple"}, {"ground", "stone"}, {"wind", "breeze"}}},
            {"porch", "Porch", {{"season", "maple"}, {"ground", "wood"}, {"wind", "breeze"}}},
            {"elm", "Golden Elm", {{"season", "elm"}, {"ground", "wood"}, {"wind", "breeze"}}},
            {"mixed",
             "Mixed Leaves",
             {{"season", "mixed"}, {"ground", "stone"}, {"wind", "gusty"}}},
        }};
    return descriptor;
}

LeafWindScene::LeafWindScene(double w, double h, const SceneOptionValues& options,
                             std::uint64_t seed, SceneClock clock)
    : SnapshotScene(descriptor(), w, h, options), mNow(standingIfNone(std::move(clock))),
      mRandom(seed) {
    // Three heaps are placed first, kept away from the edges, and clustered leaves are dealt to
    // them in turn by i % 3.
    double centres[3][2];
    for (auto& centre : centres) {
        centre[0] = mRandom.range(0.15 * width(), 0.85 * width());
        centre[1] = mRandom.range(0.35 * height(), 0.9 * height());
    }
    const int n = count();
    for (int i = 0; i < n; ++i) {
        // All three numbers are drawn whichever branch follows, so each leaf takes the same share
        // of the random sequence. About 60% of the leaves go to a heap and the others are spread
        // evenly.
        const double u1 = mRandom.unit(), u2 = mRandom.unit(), u3 = mRandom.unit();
        double x, y;
        if (u1 < 0.6) {
            const double theta = 2 * kPi * u2;
            // A normally distributed distance (Box-Muller) makes heaps dense in the middle. With a
            // shorter side of 1000 the spread is 140, widened to 196 across by the factor 1.4. The
            // floor of 1e-9 keeps the logarithm finite when u3 is 0.
            const double r =
                std::min(width(), height()) * 0.14 * std::sqrt(-2 * std::log(std::max(u3, 1e-9)));
            x = centres[i % 3][0] + std::cos(theta) * r * 1.4;
            y = centres[i % 3][1] + std::sin(theta) * r;
        } else {
            x = u2 * width();
            y = u3 * height();
        }
        mLeaves.push_back(makeLeaf(x, y));
    }
    mNeedsFrame = true;
    // Scheduled as if the clock stood at 0; the first clock() call adds the real time.
    scheduleGust(0);
}

LeafWindSnapshot LeafWindScene::snapshot() const {
    return {.width = width(), .height = height(), .ground = groundIndex(), .leaves = mLeaves};
}

// A missing, unreadable or NaN value gives 130, the option's own default. Clamping happens before
// the cast, so a huge value cannot overflow the int; 12.9 gives 12.
int LeafWindScene::count() const {
    const auto value = SceneNumber::read(option("count"));
    if (!value || std::isnan(*value)) return 130;
    return static_cast<int>(std::clamp(std::trunc(*value), 1.0, double(maxLeaves)));
}

int LeafWindScene::seasonIndex() const {
    const auto value = option("season");
    const auto& table = seasons();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (value && table[i].id == *value) return static_cast<int>(i);
    return 0;
}

// The index follows the order of LeafWindRenderer::grounds: 0 is stone, 1 is wood.
int LeafWindScene::groundIndex() const {
    return option("ground") == std::optional<std::string>("wood") ? 1 : 0;
}

// Mean seconds between gusts, where 0 means no gusts. Any value other than "still" or "gusty"
// counts as "breeze".
double LeafWindScene::gustEvery() const {
    const auto value = option("wind").value_or("");
    if (value == "still") return 0;
    if (value == "gusty") return 12;
    return 40;
}

bool LeafWindScene::sweepsOnMove() const {
    return option("sweep") != std::optional<std::string>("drag");
}

int LeafWindScene::flying() const {
    return static_cast<int>(std::count_if(mLeaves.begin(), mLeaves.end(),
                                          [](const Leaf& l) { return l.z > 0; }));
}

int LeafWindScene::moving() const {
    return static_cast<int>(std::count_if(mLeaves.begin(), mLeaves.end(),
                                          [](const Leaf& l) { return !l.isAtRest(); }));
}

// The first call moves the gust time from zero-based to clock time, exactly once, even though the
// method is const. An infinite gust time stays infinite.
double LeafWindScene::clock() const {
    const double t = mNow();
    if (!mRebased) {
        mRebased = true;
        mNextGust += t;
    }
    return t;
}

bool LeafWindScene::gustDue() const { return gustEvery() > 0 && clock() >= mNextGust; }

// The wait varies by 30% either way: 28 to 52 s for "breeze", 8.4 to 15.6 s for "gusty". Without
// wind the time is infinite, so no comparison with the clock reaches it.
void LeafWindScene::scheduleGust(double from) {
    const double every = gustEvery();
    if (every > 0)
        mNextGust = from + every * mRandom.range(0.7, 1.3);
    else
        mNextGust = std::numeric_limits<double>::infinity();
}

void LeafWindScene::pickKindAndSize(Leaf& leaf) {
    const Season& s = seasons()[seasonIndex()];
    const int n = static_cast<int>(s.kinds.size());
    // The min() keeps the index in the list should the product round up to n. With the six elm
    // kinds, a draw of 0.5 gives index 3, kind 11.
    leaf.kind = s.kinds[std::min(n - 1, static_cast<int>(std::floor(mRandom.unit() * n)))];
    leaf.size = mRandom.range(s.smallest, s.largest);
    // In the mixed season kinds above 7 are drawn smaller: 85 to 140 becomes about 66 to 109.
    if (s.id == "mixed" && leaf.kind > 7) leaf.size *= 0.78;
}

// The order of the draws decides what a seed looks like. Kind and size follow the rules of
// pickKindAndSize(), but angle and flipSpeed are drawn between them, so calling that method here
// would change every seeded layout.
LeafWindScene::Leaf LeafWindScene::makeLeaf(double x, double y) {
    Leaf leaf{.x = x, .y = y};
    const double u1 = mRandom.unit();
    const double t = mRandom.range(-0.6, 0.6);
    // About 85% lie face up, tilted by up to 0.6 rad; the others are turned over by half a turn.
    leaf.flip = u1 < 0.85 ? t : t + kPi;
    const Season& s = seasons()[seasonIndex()];
    const int n = static_cast<int>(s.kinds.size());
    leaf.kind = s.kinds[std::min(n - 1, static_cast<int>(std::floor(mRandom.unit() * n)))];
    leaf.angle = mRandom.range(0, 2 * kPi);
    leaf.flipSpeed = mRandom.range(3, 7);
    leaf.size = mRandom.range(s.smallest, s.largest);
    if (s.id == "mixed" && leaf.kind > 7) leaf.size *= 0.78;
    leaf.hue = mRandom.unit();
    leaf.phase = mRandom.unit();
    return leaf;
}

bool LeafWindScene::update(double elapsed) {
    mNeedsFrame = false;
    const double now = clock();
    // The leaves move in steps of at most 1/30 s, so that frames drawn less often (a gust drawn
    // at a paced rate) show the same motion at the same speed; a longer gap (a stalled loop) is
    // passed over rather than caught up.
    const int steps = std::clamp(int(std::ceil(elapsed * 30 - 1e-9)), 1, mostSteps);
    // For example, 0.05 s becomes two steps of 0.025 s, the last ending at `now`. The 1e-9 above
    // keeps a frame of exactly 1/30 s from rounding up to two steps.
    const double dt = std::min(elapsed, steps / 30.0) / steps;
    for (int i = steps - 1; i >= 0; --i)
        step(dt, now - i * dt);
    // A gust under way counts as motion even while all leaves lie still, as its front may not have
    // reached one yet.
    if (mNeedsFrame || mGust || gustDue()) return true;
    return std::any_of(mLeaves.begin(), mLeaves.end(), [](const Leaf& l) { return !l.isAtRest(); });
}

void LeafWindScene::step(double dt, double t) {
    if (!mGust && gustEvery() > 0 && t >= mNextGust) {
        const double u1 = mRandom.unit(), u2 = mRandom.unit();
        // The wind blows within 0.5 rad of level, to the right or to the left.
        const double theta = (u1 - 0.5) + (u2 < 0.5 ? 0 : kPi);
        const double dx = std::cos(theta), dy = std::sin(theta);
        // The front starts half a diagonal plus 160 upwind of the centre, so it enters from
        // outside the scene whatever its direction.
        const double reach = 0.5 * std::sqrt(width() * width() + height() * height()) + 160;
        mGust = Gust{width() / 2 - dx * reach, height() / 2 - dy * reach, dx, dy, t};
        scheduleGust(t);
    }
    if (mGust) {
        // Copied because mGust may be reset just below, while the loop still needs the gust.
        const Gust g = *mGust;
        const double a = (t - g.start) * 520;
        // The far corner is at most a diagonal plus 160 from the start and the pushing band is 160
        // deep, so by 480 it has left the scene with room to spare.
        if (a > std::sqrt(width() * width() + height() * height()) + 480) mGust.reset();
        for (Leaf& leaf : mLeaves) {
            // How far the front has passed the leaf, measured along the wind. The push rises and
            // falls as a half sine over 160 units, strongest at 80; a still leaf feels it for
            // about 0.3 s.
            const double s = a - (g.dx * (leaf.x - g.x) + g.dy * (leaf.y - g.y));
            if (!(s > 0 && s < 160)) continue;
            const double bump = std::sin(kPi * s / 160);
            const double k = 0.6 + 0.8 * leaf.phase;
            leaf.vx += dt * g.dx * 900 * bump * k;
            leaf.vy += dt * g.dy * 900 * bump * k + dt * bump * 120 * std::sin(3 * t + 9 * leaf.phase);
            // Only leaves on the ground with a high phase are lifted. The lift of 1040 * bump
            // beats the pull of 420 in move() once bump exceeds about 0.4; below that the leaf
            // lands again in the same step.
            if (leaf.z == 0 && leaf.phase > 0.7) leaf.vz += dt * bump * 260 * 4;
            leaf.spin += dt * bump * (leaf.phase - 0.5) * 6;
        }
    }
    for (Leaf& leaf : mLeaves)
        move(leaf, dt, t);
}

void LeafWindScene::move(Leaf& leaf, double dt, double t) {
    if (leaf.isAtRest()) return;
    if (leaf.z > 0 || leaf.vz > 0) {
        // Falling speed is capped by tilt: 45 when the leaf is flat, up to 100 when it is edge-on.
        leaf.vz = std::max(leaf.vz - 420 * dt, -(45 + 55 * (1 - std::abs(std::cos(leaf.flip)))));
        leaf.flip += dt * leaf.flipSpeed;
        leaf.vx = std::exp(-0.9 * dt) * (leaf.vx + dt * 70 * std::sin(2.3 * t + 11 * leaf.phase));
        leaf.vy = std::exp(-0.9 * dt) * (leaf.vy + dt * 50 * std::cos(1.9 * t + 7 * leaf.phase));
        leaf.spin *= std::exp(-0.5 * dt);
        leaf.z += dt * leaf.vz;
        if (leaf.z <= 0) {
            leaf.z = 0;
            leaf.vz = 0;
            leaf.vx *= 0.4;
            leaf.vy *= 0.4;
            // Landing keeps the side that was facing up but settles the tilt to within 0.5 rad of
            // flat.
            const double e = mRandom.unit() - 0.5;
            leaf.flip = std::cos(leaf.flip) >= 0 ? e : e + kPi;
        }
    } else {
        const double s = std::sqrt(leaf.vx * leaf.vx + leaf.vy * leaf.vy);
        // Sliding loses speed both in proportion and by a fixed amount. At 100 units/s a step of
        // 1/30 s leaves about 82.7.
        const double r = std::exp(-5 * dt) * s - 60 * dt;
        if (r < 0) {
            leaf.vx = leaf.vy = 0;
        } else if (s > 0) {
            leaf.vx *= r / s;
            leaf.vy *= r / s;
        }
        leaf.spin *= std::exp(-6 * dt);
        // Decay alone would only approach zero, so small speeds and spins are cut off to let the
        // leaf come to rest and the scene stop drawing.
        if (r < 2) leaf.vx = leaf.vy = 0;
        if (std::abs(leaf.spin) < 0.05) leaf.spin = 0;
    }
    leaf.x += dt * leaf.vx;
    leaf.y += dt * leaf.vy;
    leaf.angle += dt * leaf.spin;
    // A leaf leaves by 0.6 of its size before it comes back at the opposite edge, the same
    // distance outside, which hides most of the jump.
    const double m = 0.6 * leaf.size;
    if (leaf.x < -m)
        leaf.x += width() + 2 * m;
    else if (leaf.x > width() + m)
        leaf.x -= width() + 2 * m;
    if (leaf.y < -m)
        leaf.y += height() + 2 * m;
    else if (leaf.y > height() + m)
        leaf.y -= height() + 2 * m;
}

bool LeafWindScene::isAtRest() const {
    if (mNeedsFrame || mGust || gustDue()) return false;
    return std::all_of(mLeaves.begin(), mLeaves.end(), [](const Leaf& l) { return l.isAtRest(); });
}

// No value means no gust will come. The floor of 0.05 s keeps an overdue gust from asking for a
// zero or negative wait.
std::optional<double> LeafWindScene::wakeAfter() const {
    if (gustEvery() <= 0) return std::nullopt;
    const double t = clock();
    return std::max(mNextGust - t, 0.05);
}

void LeafWindScene::pointer(ScenePointerKind kind, double x, double y) {
    // The stroke's start is fetched before take() records the new point, since the sweep covers
    // the stretch between them. Steps of 0.5 or less and jumps of 400 or more push nothing, and
    // the time floor of 1/240 s avoids dividing by zero.
    const double t = clock();
    if (kind == ScenePointerKind::move)
        if (const auto from = mPointer.strokeStart(sweepsOnMove())) {
            const double dx = x - from->x, dy = y - from->y;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d > 0.5 && d < 400)
                sweep(from->x, from->y, dx, dy, std::max(t - from->t, 1.0 / 240));
        }
    mPointer.take(kind, x, y, t);
    if (kind == ScenePointerKind::down) blow(x, y);
}

void LeafWindScene::sweep(double ax, double ay, double dx, double dy, double seconds) {
    if (mLeaves.empty()) return;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double along = std::max(length, 0.001);
    const double ux = dx / along, uy = dy / along;
    const double v = std::min(length / seconds, 3000.0);
    const double pushX = ux * v * 0.6, pushY = uy * v * 0.6;
    // Faster strokes reach wider: 60 when slow, 120 at the speed cap of 3000.
    const double reach = std::min(60 + 0.02 * v, 130.0);
    bool touched = false;
    for (Leaf& leaf : mLeaves) {
        const double px = leaf.x - ax, py = leaf.y - ay;
        // Finds the nearest point on the stroke, clamped to its ends, so leaves between two
        // pointer events are not skipped.
        const double a = std::clamp(ux * px + uy * py, 0.0, along);
        const double ox = px - ux * a, oy = py - uy * a;
        const double d = std::sqrt(ox * ox + oy * oy);
        if (!(d < reach && leaf.z < 40)) continue;
        touched = true;
        const double f = 1 - d / reach;
        const double nx = d > 0.1 ? ox / d : 0, ny = d > 0.1 ? oy / d : 0;
        // The leaf is drawn towards the push speed rather than having it added, so repeated
        // strokes do not build up speed without limit. A small outward nudge is left out within
        // 0.1 of the stroke, where it has no clear direction.
        leaf.vx += f * 40 * nx + f * (pushX - leaf.vx) * 0.7;
        leaf.vy += f * 40 * ny + f * (pushY - leaf.vy) * 0.7;
        leaf.spin += f * (leaf.phase - 0.5) * 8;
        // Takes the larger lift instead of the sum. At v = 1000 and f = 0.5 it is 40.
        if (v > 700 && leaf.phase > 0.6 && leaf.z == 0) leaf.vz = std::max(leaf.vz, 0.08 * v * f);
    }
    if (touched) mNeedsFrame = true;
}

void LeafWindScene::blow(double cx, double cy) {
    for (Leaf& leaf : mLeaves) {
        double d = std::hypot(leaf.x - cx, leaf.y - cy);
        if (d >= 210) continue;
        // Keeps the division below defined for a leaf right under the click. At 105 units f is
        // 0.5, giving 250 outward and 126 to 306 upward.
        d = std::max(d, 1.0);
        const double f = 1 - d / 210;
        leaf.vx += (leaf.x - cx) / d * (380 * f + 60);
        leaf.vy += (leaf.y - cy) / d * (380 * f + 60);
        leaf.vz += (f + 0.4) * mRandom.range(140, 340);
        leaf.spin += f * mRandom.range(-6, 6);
    }
    mNeedsFrame = true;
}

void LeafWindScene::shake() {
    for (Leaf& leaf : mLeaves) {
        // The upward kick of at least 100 outweighs the most gravity takes in one step (14), so
        // leaves lying on the ground do take off.
        leaf.vz += mRandom.range(100, 320);
        leaf.vx += mRandom.range(-120, 120);
        leaf.vy += mRandom.range(-120, 120);
        leaf.spin += mRandom.range(-5, 5);
    }
    mNeedsFrame = true;
}

bool LeafWindScene::optionChanged(const std::string& id) {
    if (id == "season") {
        // Leaves keep their place and motion; only kind and size are drawn anew.
        for (Leaf& leaf : mLeaves) pickKindAndSize(leaf);
        ++mLooksVersion;
        mNeedsFrame = true;
        return true;
    }
    if (id == "count") {
        const std::size_t n = static_cast<std::size_t>(count());
        // Surplus leaves go from the end of the list, and added ones start 80 to 300 up so that
        // they fall into the scene.
        if (mLeaves.size() > n) mLeaves.resize(n);
        while (mLeaves.size() < n) {
            const double x = mRandom.range(0, width());
            const double y = mRandom.range(0, height());
            Leaf leaf = makeLeaf(x, y);
            leaf.z = mRandom.range(80, 300);
            mLeaves.push_back(leaf);
        }
        mNeedsFrame = true;
        return true;
    }
    if (id == "ground") {
        ++mLooksVersion;
        mNeedsFrame = true;
        return true;
    }
    if (id == "wind") {
        // Only the next gust is rescheduled; one already blowing runs its course.
        scheduleGust(clock());
        return false;
    }
    return false;
}

// Expects width() and height() to hold the new size already and the old ones to be nonzero.
// Positions scale with the scene, leaf sizes do not.
void LeafWindScene::resized(double oldWidth, double oldHeight) {
    for (Leaf& leaf : mLeaves) {
        leaf.x *= width() / oldWidth;
        leaf.y *= height() / oldHeight;
    }
    mNeedsFrame = true;
}

} // namespace tessaly
