/*
 * Simulates a puddle as a grid of heights that rain, pointer strokes, clicks and shakes dent
 * through disturb, and that step moves on as damped waves. An update first lets the due drops
 * fall, then runs the fixed steps that the elapsed time has earned, and answers from the waves and
 * the rain schedule. The current heights and those of the step before sit in two buffers that
 * share one wave box; step does no work outside it. Shower and drop times are clock readings,
 * which time shifts from their starting offsets at its first call.
 */
#include "TessalyEngine/Scenes/Picture/RainPuddleScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"
#include "TessalyEngine/Scenes/Picture/FoggedGlassScene.hpp"
#include "TessalyEngine/Scenes/Picture/GridBox.hpp"
#include "TessalyEngine/Scenes/Picture/PictureSceneOptions.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {
namespace {

namespace O = PictureSceneOptions;

struct Lasts {
    const char* id;
    const char* title;
    // Multiplies each newly computed height in step, so a value nearer 1 lets ripples last longer;
    // 1 would take the damping away.
    float keep;
};
constexpr Lasts kLasts[] = {
    {"short", "Short", 0.972f}, {"medium", "Medium", 0.984f}, {"long", "Long", 0.991f}};

struct RainRow {
    const char* id;
    const char* title;
    RainPuddleScene::Rain rain;
};
// A gap of 0 means no rain, and a gap with every at 0 means rain without a pause. Showers last 9
// seconds with a drop about every 0.14, so one brings roughly 64 drops; the downpour's 0.06 gives
// about 17 a second.
constexpr RainRow kRains[] = {{"off", "None", {0, 0, 0}},
                              {"showers", "Showers", {55, 9, 0.14}},
                              {"drizzle", "Drizzle (more memory)", {0, 0, 0.45}},
                              {"downpour", "Downpour (more memory)", {0, 0, 0.06}}};

// Turns points into a cell index, rounding toward zero: 84 gives 16 and -7 gives -1. The 5 is the
// class's cell size and has to change with it.
int trunc5(double value) { return static_cast<int>(std::trunc(value / 5)); }

} // namespace

const SceneDescriptor& RainPuddleScene::descriptor() {
    // Built once, on the first call, and shared by all scenes of this class.
    static const SceneDescriptor made = [] {
        SceneDescriptor d;
        d.id = "rain-puddle";
        d.title = "Rain Puddle";
        d.blurb = "Rain falls on a puddle over your picture. Move the pointer to make a wake and "
                  "click to drop a pebble. Shake the computer and the water sloshes.";
        auto picture = O::pictureChoice("Under the Water", "vending-machines",
                                        FoggedGlassScene::pictures(), "Water");
        auto rain = O::choice("rain", "Rain", "showers", {}, "Rain", true);
        for (const RainRow& row : kRains) rain.values.push_back({row.id, row.title});
        auto lasts = O::choice("lasts", "Ripples Last", "medium", {}, "Ripples", false);
        for (const Lasts& row : kLasts) lasts.values.push_back({row.id, row.title});
        // The defaults in this list are repeated as fallbacks in the getters below (0.75 in
        // clarity, 0.6 in shine, medium's 0.984 in keep), so a changed default has to be changed
        // in both places.
        d.options = std::vector<SceneDescriptor::Option>{
            picture,
            O::colour("tint", "Water Colour", "#1c2a3a",
                      {{"#1c2a3a", "Night"},
                       {"#8fb4c8", "Clear Water"},
                       {"#5a4630", "Muddy"},
                       {"#2f4a3a", "Pond"}},
                      "Water", true),
            O::amount("clarity", "Clarity", "0.75",
                      {{"0.3", "Murky"}, {"0.75", "Clear Water"}, {"1", "Like Glass"}}, 0, 1, 0.05,
                      "Water", true),
            O::amount("shine", "Shine", "0.6", {{"0.2", "Dull"}, {"0.6", "Shiny"}, {"1", "Mirror"}},
                      0, 1, 0.05, "Water", true),
            rain,
            O::amount("drops", "Drop Size", "1",
                      {{"0.6", "Small"}, {"1", "Medium"}, {"1.6", "Large"}}, 0.5, 2, 0.1, "Rain",
                      true),
            lasts,
            O::choice("stir", "Stir With", "move",
                      {{"move", "The Pointer"}, {"drag", "Click and Drag"}}, "Ripples", false)};
        d.presets = std::vector<SceneDescriptor::Preset>{
            O::preset("street", "Night Street",
                      {{"picture", "vending-machines"},
                       {"tint", "#1c2a3a"},
                       {"clarity", "0.75"},
                       {"shine", "0.6"}}),
            O::preset("pond", "Clear Pond",
                      {{"tint", "#8fb4c8"}, {"clarity", "1"}, {"shine", "0.4"}}),
            O::preset("storm", "After the Storm",
                      {{"tint", "#5a4630"}, {"clarity", "0.35"}, {"shine", "0.5"}}),
            O::preset("mirror", "Mirror",
                      {{"tint", "#1c2a3a"}, {"clarity", "0.85"}, {"shine", "1"}})};
        return d;
    }();
    return made;
}

RainPuddleScene::RainPuddleScene(double w, double h, const SceneOptionValues& options,
                                 std::uint64_t seed, SceneClock clock)
    : SnapshotScene(descriptor(), w, h, options), mNow(standingIfNone(std::move(clock))), mRandom(seed) {
    buildGrid();
}

std::string RainPuddleScene::picture() const {
    return option("picture").value_or("vending-machines");
}

SceneColor RainPuddleScene::tint() const {
    return colour("tint", "#1c2a3a");
}

double RainPuddleScene::clarity() const { return number("clarity", 0.75); }
double RainPuddleScene::shine() const { return number("shine", 0.6); }

float RainPuddleScene::keep() const {
    const auto value = option("lasts");
    if (value)
        for (const Lasts& row : kLasts)
            if (*value == row.id) return row.keep;
    // An absent or unknown value counts as medium; the number has to match that row of kLasts.
    return 0.984f;
}

RainPuddleScene::Rain RainPuddleScene::rain() const {
    const auto value = option("rain");
    if (value)
        for (const RainRow& row : kRains)
            if (*value == row.id) return row.rain;
    return {55, 9, 0.14};
}

// Anything but "drag", an absent value included, stirs on plain moves.
bool RainPuddleScene::stirsOnMove() const { return option("stir").value_or("") != "drag"; }

double RainPuddleScene::time() const {
    const double t = mNow();
    // The starting values are offsets, so the first reading turns them into clock times: with a
    // clock at 100 the first shower is due at 103. The flag keeps a second call from adding the
    // clock again. The fields are mutable because const methods such as isAtRest may be the first
    // to ask.
    if (!mRebased) {
        mRebased = true;
        mShowerEnds += t;
        mNextShower += t;
        mNextDrop += t;
    }
    return t;
}

void RainPuddleScene::resized(double, double) {
    buildGrid();
}

RainPuddleSnapshot RainPuddleScene::snapshot() const {
    return {.width = width(),
            .height = height(),
            .heights = GridView<float>::of(mGrid),
            .picture = picture(),
            .tint = tint(),
            .clarity = clarity(),
            .shine = shine()};
}

bool RainPuddleScene::optionChanged(const std::string& id) {
    if (id == "picture" || id == "tint" || id == "clarity" || id == "shine") {
        // These four change only how the water is drawn, so the waves stay as they are and only
        // the version moves on.
        ++mLooksVersion;
        return true;
    }
    if (id == "rain") {
        // Read before the assignments below: a first call to time adds the clock to these fields,
        // which would double the times if they were already set. Making the next shower due now
        // lets a new choice show at once instead of after the old wait.
        const double t = time();
        mShowerEnds = 0;
        mNextShower = t;
        mNextDrop = t;
        if (mWaveBox) return true;
        return rain().gap > 0;
    }
    // The remaining options are read where they are used (the damping in step, the stirring in
    // pointer, the drop size in rainFalls), so nothing has to be reset.
    return false;
}

void RainPuddleScene::pointer(ScenePointerKind kind, double x, double y) {
    if (kind == ScenePointerKind::down) disturb(x, y, 1.2f, 16);
    if (kind == ScenePointerKind::move)
        if (const auto from = mPointer.strokeStart(stirsOnMove())) {
            const double ox = from->x, oy = from->y;
            const double f = std::hypot(x - ox, y - oy);
            // Jitter of half a point or less makes no wake, and neither does a jump of 400 points
            // or more, which would otherwise cut a line across the puddle.
            if (f > 0.5 && f < 400) {
                const int n = std::max(1, static_cast<int>(std::ceil(f / 10)));
                // Up to three dents get the full depth each; a longer stroke shares three depths
                // among all its dents, so a fast pointer doesn't pour in ever more energy. A
                // 40-point move makes 4 dents: 0.38 is capped at 0.32, and 0.32 / 4 * 3 gives 0.24
                // each.
                const float depth = static_cast<float>(std::min(0.008 * f + 0.06, 0.32) / n *
                                                       std::min(n, 3));
                for (int i = 1; i <= n; ++i)
                    disturb(ox + (x - ox) * i / n, oy + (y - oy) * i / n, depth, 12);
            }
        }
    // Comes last, so that strokeStart above is asked before the track takes in this event.
    mPointer.take(kind, x, y);
}

bool RainPuddleScene::update(double elapsed) {
    // Rain comes before the steps, so drops that land now already spread in this update.
    rainFalls(time());
    // The water keeps time at any rate it is drawn at down to a few frames a second; after a
    // longer pause (a stall) it takes four steps instead of racing to catch up.
    constexpr double kLongestFrame = 0.25;
    if (elapsed > kLongestFrame) {
        for (int i = 0; i < 4; ++i) step();
        mAccumulated = 0;
    } else {
        // The remainder under a sixtieth carries over to the next update. A frame of 1/30 second
        // earns about two steps, and a negative elapsed time counts as none.
        mAccumulated += std::max(elapsed, 0.0);
        while (mAccumulated >= 1.0 / 60) {
            mAccumulated -= 1.0 / 60;
            step();
        }
    }
    // From here on the cases are those of isAtRest with the opposite answers; a change to one
    // belongs in the other too.
    if (mWaveBox) return true;
    const Rain r = rain();
    if (r.gap <= 0) return false;
    if (r.every == 0) return true;
    const double t = time();
    if (t < mShowerEnds) return true;
    return t >= mNextShower;
}

bool RainPuddleScene::isAtRest() const {
    if (mWaveBox) return false;
    const Rain r = rain();
    if (r.gap <= 0) return true;
    if (r.every == 0) return false;
    const double t = time();
    if (t < mShowerEnds) return false;
    return t < mNextShower;
}

void RainPuddleScene::shake() {
    for (int i = 0; i < 14; ++i) {
        // The draws are separate statements because C++ leaves the order of evaluating call
        // arguments open; this way a seed gives the same splashes everywhere.
        const double x = mRandom.range(0, width());
        const double y = mRandom.range(0, height());
        const double depth = mRandom.range(0.8, 1.4);
        const double radius = mRandom.range(14, 30);
        disturb(x, y, static_cast<float>(depth), radius);
    }
}

std::optional<int> RainPuddleScene::leastMotionFrameRate() const {
    const Rain r = rain();
    // Applies to showers only: with a shower ending at 20, the rate stays at leastRippleFrames
    // until 21 and then falls to leastCalmingFrames.
    if (r.every > 0 && r.gap > 0 && !(time() < mShowerEnds + 1)) return leastCalmingFrames;
    return leastRippleFrames;
}

std::optional<double> RainPuddleScene::wakeAfter() const {
    const Rain r = rain();
    // Only showers have a dry spell to sleep through. An overdue shower still gives 0.05 seconds,
    // never zero or a negative wait.
    if (r.gap > 0 && r.every > 0) return std::max(mNextShower - time(), 0.05);
    return std::nullopt;
}

float RainPuddleScene::heightAt(double x, double y) const {
    return mGrid.nearest(x, y);
}

void RainPuddleScene::buildGrid() {
    mGrid.lay(width(), height(), cell, 3, 0.0f);
    // step swaps the two buffers and indexes both alike, so they must have the same size. Laying
    // the grid again, as a resize does, drops all waves.
    mPrevious = mGrid.values();
    mWaveBox.reset();
}

void RainPuddleScene::disturb(double x, double y, float depth, double radius) {
    const double r = std::max(radius, 5.0);
    // The outermost cells are left out because step reads all four neighbours of a cell. For x =
    // 100 and r = 16 the columns run from 16 to 24, and the test on t drops those outside the
    // circle.
    const int c0 = std::max(trunc5(x - r), 1);
    const int c1 = std::min(trunc5(x + r) + 1, mGrid.columns() - 2);
    const int r0 = std::max(trunc5(y - r), 1);
    const int r1 = std::min(trunc5(y + r) + 1, mGrid.rows() - 2);
    if (c1 < c0 || r1 < r0) return;
    for (int i = r0; i <= r1; ++i) {
        for (int j = c0; j <= c1; ++j) {
            const double t = std::hypot(5.0 * j - x, 5.0 * i - y) / r;
            if (!(t < 1)) continue;
            float& h = mGrid.values()[static_cast<std::size_t>(i * mGrid.columns() + j)];
            // Full depth in the middle, half of it at half the radius and nothing at the rim, so
            // the dent has no hard edge.
            const float dent =
                depth * static_cast<float>(0.5 + 0.5 * std::cos(std::numbers::pi * t));
            // Dents push the water down and add up, but no deeper than -1.6: two pebbles of 1.2 on
            // one spot of still water stop there instead of at -2.4.
            h = std::max(h - dent, -1.6f);
        }
    }
    widen(mWaveBox, {c0, r0, c1, r1});
    mGrid.changed();
}

void RainPuddleScene::step() {
    if (!mWaveBox) return;
    const auto [b0, b1, b2, b3] = *mWaveBox;
    // A wave reaches one cell further per step, so the box grows by one on each side, short of the
    // border cells, which are never stepped.
    const int c0 = std::max(b0 - 1, 1), r0 = std::max(b1 - 1, 1);
    const int c1 = std::min(b2 + 1, mGrid.columns() - 2), r1 = std::min(b3 + 1, mGrid.rows() - 2);
    if (c1 < c0 || r1 < r0) {
        mWaveBox.reset();
        return;
    }
    const float keepFactor = keep();
    float largest = 0;
    const int columns = mGrid.columns();
    for (int i = r0; i <= r1; ++i) {
        for (int j = c0; j <= c1; ++j) {
            const std::size_t k = static_cast<std::size_t>(i * columns + j);
            // Half the sum of the four neighbours minus the cell's own height one step ago, then
            // damped. A lone dent of -1 in still water with 0.984 gives -0.492 in each neighbour
            // and 0 in its own cell.
            const float next = keepFactor * ((mGrid.values()[k - 1] + mGrid.values()[k + 1] +
                                              mGrid.values()[k - columns] + mGrid.values()[k + columns]) *
                                                 0.5f -
                                             mPrevious[k]);
            // Overwriting in place works because the old value is read only for its own cell; the
            // neighbours come from the other buffer. The swap below then makes this buffer the
            // current one.
            mPrevious[k] = next;
            largest = std::max(largest, std::abs(next));
        }
    }
    std::swap(mGrid.values(), mPrevious);
    mGrid.changed();
    if (largest >= 0.004f) {
        mWaveBox = Box{c0, r0, c1, r1};
        return;
    }
    // Too faint to matter, so both buffers are set to zero. Remains left in either would come back
    // to life once a later dent's box covered them.
    for (int i = r0 - 1; i <= std::min(r1 + 1, mGrid.rows() - 1); ++i) {
        for (int j = c0 - 1; j <= std::min(c1 + 1, mGrid.columns() - 1); ++j) {
            const std::size_t k = static_cast<std::size_t>(i * columns + j);
            mGrid.values()[k] = 0;
            mPrevious[k] = 0;
        }
    }
    mWaveBox.reset();
}

void RainPuddleScene::rainFalls(double t) {
    const Rain r = rain();
    if (r.gap <= 0) return;
    if (r.every > 0) {
        // The next shower is timed from the start of this one: 55 seconds varied by a fifth puts
        // it 44 to 66 seconds later.
        if (t >= mNextShower) {
            mShowerEnds = t + r.lasts;
            mNextShower = t + r.every * mRandom.range(0.8, 1.2);
        }
        // Showers alone stop between showers; drizzle and downpour never do.
        if (!(t < mShowerEnds)) return;
    }
    // After a dry spell or a stall the missed drops are skipped; otherwise the loop below would
    // let them all fall at once.
    if (mNextDrop < t - 0.3) mNextDrop = t;
    if (mNextDrop > t) return;
    const double size = number("drops", 1);
    while (mNextDrop <= t) {
        const double x = mRandom.range(0, width());
        const double y = mRandom.range(0, height());
        // Depth stops growing at size 1.4 while the radius goes on: size 2 gives depths of 0.49 to
        // 0.84 and radii of 14 to 22.
        const double depth = std::min(size, 1.4) * mRandom.range(0.35, 0.6);
        const double radius = size * mRandom.range(7, 11);
        disturb(x, y, static_cast<float>(depth), radius);
        // The factor averages 1, so the gap stays the mean. The loop ends only because the gap is
        // above 0, which the check at the top ensures.
        mNextDrop += r.gap * mRandom.range(0.4, 1.6);
    }
}

} // namespace tessaly
