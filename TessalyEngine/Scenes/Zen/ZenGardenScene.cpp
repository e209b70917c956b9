/*
 * Models a raked sand garden as a grid of 16-bit heights with stones set into it. Construction, a
 * shake, a resize and some options lay the whole grid afresh and then draw rings round the stones;
 * pointer strokes and clicks afterwards change just a box of cells. Grid changes end in
 * markDirty(), which widens one pending box and raises the height version, and takeDirty() hands
 * that box over once. Stones must be in place before sand is laid, because the rings follow their
 * outlines. Random draws come from one seeded generator in a fixed order, so adding or moving a
 * draw changes the garden a seed gives.
 */
#include "TessalyEngine/Scenes/Zen/ZenGardenScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"
#include "TessalyEngine/Scenes/Common/SceneOptionTable.hpp"
#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"
#include "TessalyEngine/Scenes/Zen/ZenRocks.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace tessaly {
namespace {

namespace T = SceneOptionTable;

using Option = SceneDescriptor::Option;
constexpr double kPi = std::numbers::pi;

} // namespace

// The table holds height over width, and the width is twice the radius: a ratio of 0.5 at radius
// 100 gives 100 points. The clamp keeps an odd kind inside the table's eleven rows.
double ZenStone::tall() const {
    return ZenRocks::heightOverWidth[static_cast<std::size_t>(std::clamp(kind, 0, 10))] * 2 *
           radius;
}

// Stone kinds by set; the ids must match the choices of the "stones" option. Kinds run from 0 to
// 10, and "mixed" has all of them. The order counts, since optionChanged() deals kinds out from
// the front, and the first row is the fallback for an unknown id.
const std::vector<ZenGardenScene::StoneSet>& ZenGardenScene::stoneKinds() {
    static const std::vector<StoneSet> table = {
        {"mixed", "Mixed", {2, 0, 4, 9, 6, 1, 7, 3, 8, 5, 10}},
        {"granite", "Pale Granite", {0}},
        {"rust", "Rusty Boulders", {2, 4, 1, 6, 8}},
        {"mossy", "Mossy Stones", {3, 9, 5, 10, 7}},
    };
    return table;
}

// Directions towards the sun; the ids must match the "light" option. Height over horizontal length
// sets how long shadows are: about 0.54 for morning and 1.59 for noon, so noon shadows are roughly
// a third as long. The third part must stay above zero, as the shader divides by it.
const std::vector<ZenGardenScene::Light>& ZenGardenScene::lights() {
    static const std::vector<Light> table = {
        {"morning", "Morning", {-0.75, -0.35, 0.45}},
        {"noon", "Noon", {-0.25, -0.45, 0.82}},
        {"evening", "Evening", {0.78, -0.3, 0.42}},
    };
    return table;
}

// Built once, on the first call. The option ids and choice values are the same texts that the
// getters below compare against, so renaming one here without the other silently brings in the
// getter's default.
const SceneDescriptor& ZenGardenScene::descriptor() {
    static const SceneDescriptor descriptor{
        .id = "zen-garden",
        .title = "Zen Garden",
        .blurb = "Drag to rake the sand and click to set down a stone. Click a stone to take it "
                 "away. Shake the computer to lay the sand fresh.",
        .options =
            std::vector<Option>{
                T::colour("sand", "Sand Colour", "#e2d6bd",
                          {{"#e2d6bd", "Pale"},
                           {"#b9b5ac", "Grey"},
                           {"#d9b98c", "Desert"},
                           {"#3a3835", "Black"}},
                          "Sand", true),
                T::choice("pattern", "Pattern", "lines",
                          {{"lines", "Straight Lines"}, {"waves", "Waves"}, {"smooth", "Smooth"}},
                          "Sand", false),
                T::choice("light", "Sunlight", "morning",
                          {{"morning", "Morning"}, {"noon", "Noon"}, {"evening", "Evening"}},
                          "Sand", true),
                T::amount("teeth", "Rake Teeth", "5", {{"3", "Few"}, {"5", "Some"}, {"8", "Many"}},
                          2, 9, 1, "Rake", false),
                T::choice("rakeSize", "Rake Size", "medium",
                          {{"fine", "Narrow"}, {"medium", "Medium"}, {"wide", "Wide"}}, "Rake",
                          false),
                T::choice("stones", "Stones", "mixed",
                          {{"mixed", "Mixed"},
                           {"granite", "Pale Granite"},
                           {"rust", "Rusty Boulders"},
                           {"mossy", "Mossy Stones"}},
                          "Stones", true),
                T::choice("rake", "Rake With", "drag",
                          {{"drag", "Click and Drag"}, {"move", "The Pointer"}}, std::nullopt,
                          false, true),
            },
        .presets = std::vector<SceneDescriptor::Preset>{
            {"kyoto", "Kyoto", {{"sand", "#e2d6bd"}, {"stones", "mixed"}, {"light", "morning"}}},
            {"ink", "Ink", {{"sand", "#3a3835"}, {"stones", "mossy"}, {"light", "evening"}}},
            {"desert", "Desert", {{"sand", "#d9b98c"}, {"stones", "rust"}, {"light", "noon"}}},
            {"mist", "Mist", {{"sand", "#b9b5ac"}, {"stones", "granite"}, {"light", "morning"}}},
        }};
    return descriptor;
}

// Cross-section of raked sand, repeating with period 1: a furrow of -0.8 at whole q and a ridge of
// 0.8 halfway between. At q = 0.25 it is (1 - 2 * 0.5^1.6) * 0.8, about 0.27.
double ZenGardenScene::profile(double q) {
    // Floor rather than truncation keeps the period unbroken below zero: -0.25 becomes 0.75.
    const double f = q - std::floor(q);
    return (1 - 2 * std::pow(std::abs(2 * f - 1), 1.6)) * 0.8;
}

// Stones come first, because laying the sand draws the rings round them.
ZenGardenScene::ZenGardenScene(double w, double h, const SceneOptionValues& options,
                               std::uint64_t seed, SceneClock clock)
    : SnapshotScene(descriptor(), w, h, options), mNow(standingIfNone(std::move(clock))),
      mRandom(seed) {
    placeStones();
    layFreshSand();
}

ZenGardenSnapshot ZenGardenScene::snapshot() const {
    return {.width = width(),
            .height = height(),
            .columns = mColumns,
            .rows = mRows,
            .heights = mHeights,
            .heightVersion = mHeightVersion,
            .stones = mStones,
            .light = light(),
            .sand = sand()};
}

// Falls back to the morning direction when the option is absent or names no row.
std::array<double, 3> ZenGardenScene::light() const {
    const auto value = option("light");
    for (const Light& row : lights())
        if (value && row.id == *value) return row.direction;
    return {-0.75, -0.35, 0.45};
}

SceneColor ZenGardenScene::sand() const {
    return colour("sand", "#e2d6bd");
}

std::vector<int> ZenGardenScene::stoneSet() const {
    const auto value = option("stones");
    for (const StoneSet& row : stoneKinds())
        if (value && row.id == *value) return row.kinds;
    return stoneKinds().front().kinds;
}

// Whole teeth from 2 to 9: "7.9" gives 7 and "40" gives 9. NaN is caught first, because it would
// pass through the clamp and has no valid conversion to int.
int ZenGardenScene::teeth() const {
    const auto value = SceneNumber::read(option("teeth"));
    if (!value || std::isnan(*value)) return 5;
    return static_cast<int>(std::clamp(std::trunc(*value), 2.0, 9.0));
}

// Points from one furrow to the next; any value but "fine" and "wide" counts as medium.
double ZenGardenScene::spacing() const {
    const std::string value = option("rakeSize").value_or("");
    if (value == "fine") return 7;
    if (value == "wide") return 14;
    return 10;
}

bool ZenGardenScene::rakesOnMove() const { return option("rake") == std::optional<std::string>("move"); }

// Stone sizes and gaps are written for a garden whose shorter side is 1169 points; one half that
// size gets stones half as large.
double ZenGardenScene::scale() const { return std::min(width(), height()) / 1169; }

// Packs a height from -1 to 1 into -30000 to 30000, clamping whatever lies outside so that the
// 16-bit conversion cannot overflow. Readers within this class divide by 30000 to get it back.
std::int16_t ZenGardenScene::stored(double v) {
    if (v >= 1) return 30000;
    return static_cast<std::int16_t>(std::max(v, -1.0) * 30000);
}

// Chooses two to five stones and finds a place for each by trial. Some are set close to an earlier
// stone; the others go where they have the most room. The finished list replaces mStones, and the
// sand is left for the caller to lay.
void ZenGardenScene::placeStones() {
    const double S = scale();
    const double u0 = mRandom.unit();
    // Shares out one draw: 15% for two stones, 35% for three, 30% for four and 20% for five.
    const int count = u0 < 0.15 ? 2 : u0 < 0.5 ? 3 : u0 < 0.8 ? 4 : 5;
    std::vector<int> kinds = stoneSet();
    if (kinds.size() > 1)
        for (int i = static_cast<int>(kinds.size()) - 1; i >= 1; --i) {
            // A shuffle from the back: j is taken from 0 to i, so the last place is settled first
            // and kinds do not repeat until the set runs out.
            const int j = static_cast<int>(std::floor(mRandom.unit() * (i + 1)));
            std::swap(kinds[i], kinds[j]);
        }
    std::vector<Stone> placed;
    std::vector<bool> used;
    for (int n = 0; n < count; ++n) {
        const double uSize = mRandom.unit();
        // One large stone first, then a middling one, then smaller ones: at scale 1 the radii are
        // 165 to 215, 85 to 150 and 60 to 125.
        const double r = n == 0   ? S * (165 + 50 * uSize)
                         : n == 1 ? S * (85 + 65 * uSize)
                                  : S * (60 + 65 * uSize);
        // Stones that have not yet had a neighbour set against them; using each once stops a
        // cluster from growing round one stone.
        std::vector<std::size_t> free;
        for (std::size_t i = 0; i < placed.size(); ++i)
            if (!used[i]) free.push_back(i);
        bool near = false;
        // A chance of 40%, drawn only when there is a stone to stand beside.
        if (n > 0 && !free.empty()) near = mRandom.unit() < 0.4;
        std::optional<std::pair<double, double>> best;
        double bestClearance = -std::numeric_limits<double>::infinity();
        std::size_t anchorUsed = 0;
        for (int attempt = 0; attempt < 80; ++attempt) {
            // Drawn even when a near place replaces them below, so they are part of the random
            // order.
            double x = mRandom.range(0.1 * width(), 0.9 * width());
            double y = mRandom.range(0.14 * height(), 0.86 * height());
            std::size_t anchor = 0;
            if (near) {
                // The anchor is drawn from the free anchors that exist.
                const std::size_t index = std::min(
                    free.size() - 1, static_cast<std::size_t>(std::floor(mRandom.unit() * free.size())));
                anchor = free[index];
                const Stone& a = placed[anchor];
                const double theta = mRandom.range(0, 2 * kPi);
                // Distance between centres. At scale 1 with radii 100 and 200 it is 345 plus 24 to
                // 70, above the 365 that the spacing test below asks for, so the anchor itself
                // never rules the place out.
                const double gap = S * (24 + 46 * mRandom.unit()) + (r + a.radius) * 1.15;
                x = a.x + std::cos(theta) * gap;
                y = a.y + std::sin(theta) * gap;
            }
            // The whole circle has to stay inside the margins, not just its centre.
            bool valid = r + 0.1 * width() < x && x < 0.9 * width() - r && r + 0.14 * height() < y &&
                         y < 0.86 * height() - r;
            double clearance = std::numeric_limits<double>::infinity();
            for (const Stone& other : placed) {
                const double d = std::hypot(x - other.x, y - other.y);
                if (d < 20 * S + (r + other.radius) * 1.15) valid = false;
                // Room left to the nearest stone, measured between the circles.
                clearance = std::min(clearance, d - other.radius - r);
            }
            if (!valid) continue;
            // A near stone, or the very first, takes the first valid place. Any other runs through
            // all 80 tries and keeps the one with the most room.
            if (near || placed.empty()) {
                best = std::pair(x, y);
                anchorUsed = anchor;
                break;
            }
            if (!best || clearance > bestClearance) {
                best = std::pair(x, y);
                bestClearance = clearance;
            }
        }
        // No try fitted, so this stone is left out; a small garden can end up with fewer than the
        // number drawn.
        if (!best) continue;
        if (near) used[anchorUsed] = true;
        const double angle = mRandom.range(0, 2 * kPi);
        // Wraps round when the set is smaller than the count: "granite" has one kind and gives it
        // to every stone.
        placed.push_back({best->first, best->second, r, angle,
                          kinds[static_cast<std::size_t>(n) % kinds.size()]});
        // Grows with placed, so the same index means the same stone in both.
        used.push_back(false);
    }
    mStones = std::move(placed);
}

// Merges the box into the pending one: columns 2 to 5 and 10 to 12 become 2 to 12, including cells
// between that did not change. Call it after writing heights, since the raised version is what
// makes the renderer upload them.
void ZenGardenScene::markDirty(const Box& box) {
    if (mDirty)
        mDirty = Box{std::min(mDirty->c0, box.c0), std::min(mDirty->r0, box.r0),
                     std::max(mDirty->c1, box.c1), std::max(mDirty->r1, box.r1)};
    else
        mDirty = box;
    ++mHeightVersion;
    mNeedsFrame = true;
}

// Turns a rectangle in points, widened by extent, into cells with both ends included and clamped
// to the grid. The far side gets one more cell because truncation rounds it down. A rectangle well
// off the grid gives an end before its start, which callers treat as empty.
ZenGardenScene::Box ZenGardenScene::boxAround(double x0, double y0, double x1, double y1,
                                              double extent) const {
    return {std::max(0, static_cast<int>(std::trunc((x0 - extent) / cell))),
            std::max(0, static_cast<int>(std::trunc((y0 - extent) / cell))),
            std::min(static_cast<int>(std::trunc((x1 + extent) / cell)) + 1, mColumns - 1),
            std::min(static_cast<int>(std::trunc((y1 + extent) / cell)) + 1, mRows - 1)};
}

// Rebuilds the grid for the current size and pattern, wiping all raking. With "smooth" the heights
// stay 0 and stones get no rings.
void ZenGardenScene::layFreshSand() {
    // One more than the rounded-up cell count, so the last samples reach the far edge: a width of
    // 100.5 cells gives 102 columns, the last standing at 101.
    mColumns = std::max(static_cast<int>(std::ceil(width() / cell)) + 1, 2);
    mRows = std::max(static_cast<int>(std::ceil(height() / cell)) + 1, 2);
    mHeights.assign(std::size_t(mColumns) * mRows, 0);
    const std::string pattern = option("pattern").value_or("lines");
    const double s = spacing();
    if (pattern == "lines" || pattern == "waves") {
        for (int r = 0; r < mRows; ++r)
            for (int c = 0; c < mColumns; ++c) {
                const double x = cell * c, y = cell * r;
                // One unit of phase is one furrow spacing. The sines bend the rows: at most 1.4
                // points for "lines", like a hand's wobble, and up to 22 points for "waves".
                const double phase =
                    pattern == "lines"
                        ? (y + 0.9 * std::sin(0.002 * y + 0.013 * x) + 0.5 * std::sin(0.047 * x + 2)) / s + 0.5
                        : (y + 16 * std::sin(0.011 * x) + 6 * std::sin(0.031 * x + 1)) / s + 0.5;
                mHeights[std::size_t(r) * mColumns + c] =
                    static_cast<std::int16_t>(profile(phase) * 30000);
            }
        // Done after the whole pattern is written, because the rings blend into the heights
        // already there.
        for (const Stone& stone : mStones) ringStone(stone);
    }
    markDirty({0, 0, mColumns - 1, mRows - 1});
}

// Rakes rings that follow the stone's outline, over a band 4.5 spacings wide, and lays the sand
// under the stone flat.
void ZenGardenScene::ringStone(const Stone& stone) {
    const double s = spacing();
    // The unit of the rock outlines; the shader scales its tiles by the same radius / 0.9, so the
    // rings fit the rock that is drawn.
    const double R = stone.radius / 0.9;
    const double W = 4.5 * s;
    // 1.42 is just over the square root of 2, so the box holds the outline's square at whatever
    // angle it is turned.
    const Box box = boxAround(stone.x, stone.y, stone.x, stone.y, W + 1.42 * R);
    if (box.c1 < box.c0 || box.r1 < box.r0) return;
    const double ca = std::cos(stone.angle), sa = std::sin(stone.angle);
    for (int r = box.r0; r <= box.r1; ++r)
        for (int c = box.c0; c <= box.c1; ++c) {
            const double dx = cell * c - stone.x, dy = cell * r - stone.y;
            // The offset is turned back by the stone's angle and scaled to outline units; the
            // distance found there is scaled back to points.
            const double d =
                R * ZenRocks::distance(stone.kind, (ca * dx + sa * dy) / R, (-sa * dx + ca * dy) / R);
            if (d >= W) continue;
            auto& h = mHeights[std::size_t(r) * mColumns + c];
            if (d < 0) {
                h = 0;
                continue;
            }
            // Full rings up to 3.5 spacings, then a fade into the old sand over the last one. At
            // spacing 10 and d = 40, w is (40 - 35) / 10 = 0.5.
            const double w = std::max((d - (W - s)) / s, 0.0);
            h = stored((1 - w) * profile(d / s + 0.5) + w * (h / 30000.0));
        }
    markDirty(box);
}

// Tests the true outlines rather than circles; a positive pad also counts points that lie less
// than that far outside.
bool ZenGardenScene::insideStone(double x, double y, double pad) const {
    for (const Stone& stone : mStones) {
        const double R = stone.radius / 0.9;
        const double dx = x - stone.x, dy = y - stone.y;
        const double ca = std::cos(stone.angle), sa = std::sin(stone.angle);
        if (R * ZenRocks::distance(stone.kind, (ca * dx + sa * dy) / R, (-sa * dx + ca * dy) / R) <
            pad)
            return true;
    }
    return false;
}

// Draws the furrows of one straight stroke from a to b, in whichever direction it runs, and blends
// its sides and its start into the sand already there.
void ZenGardenScene::rake(double ax, double ay, double bx, double by) {
    const double L = std::hypot(bx - ax, by - ay);
    // Such a short step has no dependable direction, and a length of zero would divide by zero
    // below.
    if (L <= 0.3) return;
    const double s = spacing();
    const int n = teeth();
    // With five teeth at spacing 10, half is 25, back is 12 and E is 40, which covers the stroke
    // and both fades.
    const double back = 1.2 * s, half = n * s / 2, E = back + half + 3;
    const Box box = boxAround(std::min(ax, bx), std::min(ay, by), std::max(ax, bx),
                              std::max(ay, by), E);
    if (box.c1 < box.c0 || box.r1 < box.r0) return;
    const double ux = (bx - ax) / L, uy = (by - ay) / L;
    for (int r = box.r0; r <= box.r1; ++r)
        for (int c = box.c0; c <= box.c1; ++c) {
            const double px = cell * c, py = cell * r;
            // The cell's place in the stroke's own axes: along from the start, across from the
            // middle line.
            const double along = ux * (px - ax) + uy * (py - ay);
            const double across = ux * (py - ay) - uy * (px - ax);
            // The stroke stops sharply at the pointer, where the next one takes over, but reaches
            // a little behind its start.
            if (along < -back || along > L || std::abs(across) > half + 3) continue;
            if (insideStone(px, py, 3)) continue;
            // Share of old sand to keep: it rises from 0 to 1 over 3 points beyond the outer
            // teeth, and over the stretch behind the start, so joined strokes show no seam.
            double e = std::abs(across) > half ? (std::abs(across) - half) / 3 : 0;
            if (along < 0) e = std::max(e, -along / back);
            auto& h = mHeights[std::size_t(r) * mColumns + c];
            // The offset of a half puts ridges on both edges and a furrow at each tooth: five
            // teeth at spacing 10 cut at -20, -10, 0, 10 and 20.
            h = stored((1 - e) * profile((across + half) / s + 0.5) + e * (h / 30000.0));
        }
    markDirty(box);
}

// Takes away the first stone whose outline holds the point, or else sets a new one there. Returns
// false only when the garden is full; removal is tried first, so a full garden can still lose a
// stone.
bool ZenGardenScene::toggleStone(double x, double y) {
    for (std::size_t i = 0; i < mStones.size(); ++i) {
        // A copy, because the stone is erased before its outline is used to smooth the sand.
        const Stone stone = mStones[i];
        const double R = stone.radius / 0.9;
        const double ca = std::cos(stone.angle), sa = std::sin(stone.angle);
        const auto distanceAt = [&](double px, double py) {
            const double dx = px - stone.x, dy = py - stone.y;
            return R * ZenRocks::distance(stone.kind, (ca * dx + sa * dy) / R,
                                          (-sa * dx + ca * dy) / R);
        };
        if (distanceAt(x, y) >= 0) continue;
        mStones.erase(mStones.begin() + static_cast<std::ptrdiff_t>(i));
        const Box box = boxAround(stone.x, stone.y, stone.x, stone.y, 1.42 * R + 2);
        for (int r = box.r0; r <= box.r1; ++r)
            for (int c = box.c0; c <= box.c1; ++c)
                if (distanceAt(cell * c, cell * r) < 2) mHeights[std::size_t(r) * mColumns + c] = 0;
        markDirty(box);
        return true;
    }
    if (static_cast<int>(mStones.size()) >= maxStones) return false;
    const double S = scale();
    const auto kinds = stoneSet();
    const int count = static_cast<int>(kinds.size());
    Stone stone{.x = x, .y = y};
    stone.radius = S * mRandom.range(62, 128);
    stone.angle = mRandom.range(0, 2 * kPi);
    // The min guards the last index in case the product reaches count.
    stone.kind = kinds[std::min(count - 1, static_cast<int>(std::floor(mRandom.unit() * count)))];
    mStones.push_back(stone);
    ringStone(stone);
    return true;
}

// Turns pointer events into strokes and clicks. A press becomes a stroke once it has moved more
// than 4 points; released before that and within 0.6 seconds, it toggles a stone.
void ZenGardenScene::pointer(ScenePointerKind kind, double x, double y) {
    const double t = mNow();
    const auto& press = mPointer.press();
    switch (kind) {
    case ScenePointerKind::move:
        // Without an earlier position there is nothing to draw a line from.
        if (!mPointer.last()) break;
        if (press && !mRaking) {
            if (std::hypot(x - press->x, y - press->y) > 4) {
                mRaking = true;
                // Starts at the press, so the first few points of the drag are raked too.
                rake(press->x, press->y, x, y);
                mRakedAt = t;
            }
        } else if (const auto from = mPointer.strokeStart(rakesOnMove());
                   from && std::hypot(x - from->x, y - from->y) < 400) {
            // Jumps of 400 points or more are skipped, so a pointer that reappears far away leaves
            // no long scar.
            rake(from->x, from->y, x, y);
            mRakedAt = t;
        }
        break;
    case ScenePointerKind::up:
        // Uses the place of the press, not of the release, so a slight slip still hits the stone
        // aimed at.
        if (press && !mRaking && t - press->t < 0.6) toggleStone(press->x, press->y);
        mRaking = false;
        break;
    case ScenePointerKind::down:
    case ScenePointerKind::leave:
        mRaking = false;
        break;
    }
    // Comes last: the cases above need the press and position from before this event.
    mPointer.take(kind, x, y, t);
}

// Reports motion for a quarter of a second after the last raking, and clears the request for a
// single frame.
bool ZenGardenScene::update(double) {
    mNeedsFrame = false;
    return mNow() - mRakedAt < 0.25;
}

bool ZenGardenScene::isAtRest() const { return !(mNeedsFrame || mNow() - mRakedAt < 0.25); }

// Goes on with the same random sequence, so the new layout differs from the last one yet still
// follows from the seed.
void ZenGardenScene::shake() {
    placeStones();
    ++mLooksVersion;
    layFreshSand();
}

// Hands the pending box over and forgets it; the caller becomes responsible for those cells.
std::optional<ZenGardenScene::Box> ZenGardenScene::takeDirty() { return std::exchange(mDirty, std::nullopt); }

// Reads the nearest grid point, without blending; places off the garden give the height at its
// edge.
float ZenGardenScene::heightAt(double x, double y) const {
    const int c = std::clamp(static_cast<int>(std::round(x / cell)), 0, mColumns - 1);
    const int r = std::clamp(static_cast<int>(std::round(y / cell)), 0, mRows - 1);
    return static_cast<float>(mHeights[std::size_t(r) * mColumns + c] / 30000.0);
}

// Returns whether the change was acted on here. Options such as the teeth and the rake mode are
// read when a stroke is made, so they need no work now.
bool ZenGardenScene::optionChanged(const std::string& id) {
    if (id == "pattern" || id == "rakeSize") {
        layFreshSand();
        return true;
    }
    if (id == "stones") {
        const auto kinds = stoneSet();
        // The stones keep their place, size and angle and change only in kind. Outlines differ
        // between kinds, which is why the sand is laid again.
        for (std::size_t i = 0; i < mStones.size(); ++i) mStones[i].kind = kinds[i % kinds.size()];
        layFreshSand();
        ++mLooksVersion;
        return true;
    }
    if (id == "sand" || id == "light") {
        ++mLooksVersion;
        // The heights stay the same, so a frame has to be asked for without markDirty().
        mNeedsFrame = true;
        return true;
    }
    return false;
}

// Moves stones in proportion and leaves their radii alone: x = 200 in a width of 800 becomes 250
// in 1000. The old sizes must not be zero. The grid has new dimensions, so raking is lost.
void ZenGardenScene::resized(double oldWidth, double oldHeight) {
    for (Stone& stone : mStones) {
        stone.x *= width() / oldWidth;
        stone.y *= height() / oldHeight;
    }
    layFreshSand();
}

} // namespace tessaly
