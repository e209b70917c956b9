/*
 * Smears a picture by keeping, for grid points 8 points apart, an offset that says where the
 * picture is to be read instead. Pointer moves go through stroke into small pushes that warp this
 * field and leave a momentum behind, which update carries on with fading strokes before melt
 * shrinks the offsets. mSmearBox bounds the cells that may be non-zero, so melting visits no
 * others and an empty box means a smooth picture. mPushed records a stroke since update last
 * began; together with the momentum and the box it decides whether the scene is at rest.
 */
#include "TessalyEngine/Scenes/Picture/LiquifyScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"
#include "TessalyEngine/Scenes/Picture/FoggedGlassScene.hpp"
#include "TessalyEngine/Scenes/Picture/GridBox.hpp"
#include "TessalyEngine/Scenes/Picture/PictureSceneOptions.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

namespace O = PictureSceneOptions;

// `settle` is the rate per second at which a glide loses speed: at 7 the speed halves about every
// 0.1 s, so a higher value stops sooner. `reach` scales the brush radius while gliding, not while
// dragging.
struct Thickness {
    const char* id;
    const char* title;
    double settle;
    double reach;
};
constexpr Thickness kThicknesses[] = {
    {"runny", "Runny", 3.5, 1.25}, {"thick", "Thick", 7, 1}, {"gel", "Gel", 14, 0.85}};

// `seconds` is the time in which an offset shrinks to about 1%; 0 turns melting off, which callers
// test with > 0.
struct Returns {
    const char* id;
    const char* title;
    double seconds;
};
constexpr Returns kReturns[] = {{"never", "Never", 0}, {"slow", "Slowly", 40}, {"fast", "Quickly", 10}};

int trunc8(double value) { return static_cast<int>(std::trunc(value / 8)); }

} // namespace

const SceneDescriptor& LiquifyScene::descriptor() {
    static const SceneDescriptor made = [] {
        SceneDescriptor d;
        d.id = "liquify";
        d.title = "Liquify";
        d.blurb = "Your picture turns into thick, glossy liquid. Drag through it to smear it, then "
                  "leave it to set. Shake the computer to smooth it out.";
        auto picture =
            O::pictureChoice("Picture", "desktop", FoggedGlassScene::pictures(), "Picture");
        // The values come from the same tables that thickness() and returnSeconds() search, so a
        // new row is offered and understood at once. The default id must agree with the fallback
        // in the reader: "thick" is {7, 1}.
        auto thickness = O::choice("thickness", "Liquid", "thick", {}, "Smearing", true);
        for (const Thickness& row : kThicknesses) thickness.values.push_back({row.id, row.title});
        auto returns = O::choice("returns", "Melts Back", "never", {}, "Smearing", false);
        for (const Returns& row : kReturns) returns.values.push_back({row.id, row.title});
        d.options = std::vector<SceneDescriptor::Option>{
            picture,
            O::amount("gloss", "Gloss", "0.6", {{"0", "Matte"}, {"0.6", "Glossy"}, {"1", "Wet"}},
                      0, 1, 0.05, "Picture", true),
            O::amount("richness", "Colour", "0.35",
                      {{"0", "As It Is"}, {"0.35", "Rich"}, {"1", "Vivid"}}, 0, 1, 0.05,
                      "Picture", true),
            thickness,
            O::amount("brush", "Brush Size", "110",
                      {{"60", "Small"}, {"110", "Medium"}, {"200", "Large"}}, 30, 320, 5,
                      "Smearing", false),
            O::choice("smear", "Smear With", "drag",
                      {{"drag", "Click and Drag"}, {"move", "The Pointer"}}, "Smearing", false),
            returns};
        d.presets = std::vector<SceneDescriptor::Preset>{
            O::preset("paint", "Oil Paint",
                      {{"thickness", "thick"}, {"gloss", "0.6"}, {"richness", "0.35"}}),
            O::preset("honey", "Honey", {{"thickness", "gel"}, {"gloss", "1"}, {"richness", "0.6"}}),
            O::preset("water", "Water",
                      {{"thickness", "runny"}, {"gloss", "0.85"}, {"richness", "0"}}),
            O::preset("matte", "Clay", {{"thickness", "gel"}, {"gloss", "0.1"}, {"richness", "0.2"}})};
        return d;
    }();
    return made;
}

LiquifyScene::LiquifyScene(double w, double h, const SceneOptionValues& options,
                           std::uint64_t, SceneClock clock)
    : SnapshotScene(descriptor(), w, h, options), mNow(standingIfNone(std::move(clock))) {
    buildGrid();
}

std::string LiquifyScene::picture() const { return option("picture").value_or("desktop"); }
double LiquifyScene::gloss() const { return number("gloss", 0.6); }
double LiquifyScene::richness() const { return number("richness", 0.35); }
double LiquifyScene::brush() const { return number("brush", 110); }

std::pair<double, double> LiquifyScene::thickness() const {
    const auto value = option("thickness");
    if (value)
        for (const Thickness& row : kThicknesses)
            if (*value == row.id) return {row.settle, row.reach};
    return {7, 1};
}

double LiquifyScene::returnSeconds() const {
    const auto value = option("returns");
    if (value)
        for (const Returns& row : kReturns)
            if (*value == row.id) return row.seconds;
    return 0;
}

bool LiquifyScene::smearsOnMove() const { return option("smear").value_or("") == "move"; }

void LiquifyScene::resized(double, double) {
    buildGrid();
}

LiquifySnapshot LiquifyScene::snapshot() const {
    return {.width = width(),
            .height = height(),
            .offsets = GridView<Offset>::of(mGrid),
            .picture = picture(),
            .gloss = gloss(),
            .richness = richness()};
}

// Gloss and richness only feed the snapshot, so the field stays as it is. A new melting time
// matters only if something is smeared and can now melt. Thickness, brush and smear mode are read
// afresh when next needed and report no change.
bool LiquifyScene::optionChanged(const std::string& id) {
    if (id == "picture") {
        std::fill(mGrid.values().begin(), mGrid.values().end(), Offset{0, 0});
        mSmearBox.reset();
        mGrid.changed();
        return true;
    }
    if (id == "gloss" || id == "richness") return true;
    if (id == "returns")
        return (returnSeconds() > 0 || mSmoothing) ? mSmearBox.has_value() : false;
    return false;
}

void LiquifyScene::pointer(ScenePointerKind kind, double x, double y) {
    const double t = mNow();
    if (kind == ScenePointerKind::down) mMomentum.reset();
    const auto from =
        kind == ScenePointerKind::move ? mPointer.strokeStart(smearsOnMove()) : std::nullopt;
    // The start of the stroke is taken before this call, since recording the new sample first
    // would lose the previous position and time.
    mPointer.take(kind, x, y, t);
    if (!from) return;
    // A move long after the last sample starts a new smear rather than flinging the old one.
    const double elapsed = std::max(t - from->t, 1.0 / 240);
    if (elapsed >= 0.25) {
        mMomentum.reset();
        return;
    }
    const double dx = x - from->x;
    const double dy = y - from->y;
    const double length = std::hypot(dx, dy);
    if (length > 0.01) stroke(from->x, from->y, dx, dy, brush() * 0.5);
    double vx = dx / elapsed;
    double vy = dy / elapsed;
    const double speed = std::hypot(vx, vy);
    // Scaling both components caps the speed but keeps the direction. A jump of 30 points in 1/240
    // s is 7200 points per second, capped to 2400, and the glide starts at 45% of that, 1080.
    if (speed > 2400) {
        vx *= 2400 / speed;
        vy *= 2400 / speed;
    }
    mMomentum = Momentum{x, y, vx * 0.45, vy * 0.45};
}

// Splits the path into equal pushes of at most a fifth of the radius. With radius 55 the limit is
// 11, so a drag of 30 points becomes 3 pushes of 10. The falloff in pushOnce changes by at most
// about 1.54 per radius, so one such push shifts neighbouring points by at most 0.31 points per
// point and cannot fold the picture over itself.
void LiquifyScene::stroke(double x, double y, double dx, double dy, double radius) {
    const double length = std::hypot(dx, dy);
    const int n = static_cast<int>(std::ceil(length / (0.2 * radius)));
    const int g = std::max(n, 1);
    for (int i = 1; i <= g; ++i)
        pushOnce(x + dx * (i - 1) / g, y + dy * (i - 1) / g, dx / g, dy / g, radius);
    mPushed = true;
}

bool LiquifyScene::update(double elapsed) {
    mPushed = false;
    // After a stall the glide and the melting advance by at most 0.1 s instead of leaping.
    const double dt = std::min(elapsed, 0.1);
    if (mMomentum) {
        const double decay = std::exp(-thickness().first * dt);
        mMomentum->vx *= decay;
        mMomentum->vy *= decay;
        // Exponential decay never reaches zero, so a glide slower than 6 points per second is
        // ended to let the scene rest.
        if (std::hypot(mMomentum->vx, mMomentum->vy) < 6) {
            mMomentum.reset();
        } else {
            const double gx = mMomentum->vx * dt;
            const double gy = mMomentum->vy * dt;
            if (std::hypot(gx, gy) > 0.01)
                stroke(mMomentum->x, mMomentum->y, gx, gy, brush() * 0.5 * thickness().second);
            // Moved after the stroke, which has to start where the last one ended.
            mMomentum->x += gx;
            mMomentum->y += gy;
        }
    }
    melt(dt);
    if (mPushed || mMomentum) return true;
    if (returnSeconds() > 0 || mSmoothing) return mSmearBox.has_value();
    return false;
}

bool LiquifyScene::isAtRest() const {
    if (mPushed || mMomentum) return false;
    if (returnSeconds() > 0 || mSmoothing) return !mSmearBox.has_value();
    return true;
}

void LiquifyScene::shake() { smoothOut(); }

// The glide is dropped as well, or it would smear anew while the picture is being smoothed.
void LiquifyScene::smoothOut() {
    if (!mSmearBox) return;
    mSmoothing = true;
    mMomentum.reset();
}

std::optional<int> LiquifyScene::frameRateLimit() const {
    if (mPushed || mMomentum) return std::nullopt;
    return meltFrames;
}

// The box holds indices into the old grid, so it is cleared with the offsets; a resize therefore
// discards the smear. mScratch must match the grid's size because pushOnce indexes both alike.
void LiquifyScene::buildGrid() {
    mGrid.lay(width(), height(), cell, 2, Offset{0, 0});
    mScratch = mGrid.values();
    mSmearBox.reset();
    mMomentum.reset();
}

// Moves what is shown near (x, y) by (dx, dy), fading to nothing at the radius. Each cell looks
// back by its share m of the push and stores old(p - m) - m, so earlier smears are carried along.
// On a smooth picture a push of 10 to the right stores -10 at the centre: the pixel now reads from
// 10 points further left.
void LiquifyScene::pushOnce(double x, double y, double dx, double dy, double radius) {
    const double reach = radius + 16;
    const int c0 = std::max(trunc8(x - reach), 0);
    const int c1 = std::min(trunc8(x + reach) + 1, mGrid.columns() - 1);
    const int r0 = std::max(trunc8(y - reach), 0);
    const int r1 = std::min(trunc8(y + reach) + 1, mGrid.rows() - 1);
    if (c1 < c0 || r1 < r0) return;
    // Cells look back by up to the push length and blend with the next cell, so the copied area
    // exceeds the written one: a push of 10 gives ceil(1.25) + 2 = 4 cells. Reading from the copy
    // keeps cells already rewritten in this pass out of their neighbours' results.
    const int pad = static_cast<int>(std::ceil(std::max(std::abs(dx), std::abs(dy)) / 8)) + 2;
    const int pc0 = std::max(c0 - pad, 0), pc1 = std::min(c1 + pad, mGrid.columns() - 1);
    const int pr0 = std::max(r0 - pad, 0), pr1 = std::min(r1 + pad, mGrid.rows() - 1);
    for (int r = pr0; r <= pr1; ++r) {
        const auto begin = mGrid.values().begin() + r * mGrid.columns();
        std::copy(begin + pc0, begin + pc1 + 1, mScratch.begin() + r * mGrid.columns() + pc0);
    }
    const float lastColumn = static_cast<float>(mGrid.columns() - 1);
    const float lastRow = static_cast<float>(mGrid.rows() - 1);
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const double k = std::hypot(8.0 * c - x, 8.0 * r - y) / radius;
            if (!(k < 1)) continue;
            const double w = (1 - k * k) * (1 - k * k);
            const float mx = static_cast<float>(dx * w);
            const float my = static_cast<float>(dy * w);
            const float sx = std::clamp((8.0f * c - mx) / 8.0f, 0.0f, lastColumn);
            const float sy = std::clamp((8.0f * r - my) / 8.0f, 0.0f, lastRow);
            const int ix = static_cast<int>(sx);
            const int iy = static_cast<int>(sy);
            const int jx = std::min(ix + 1, mGrid.columns() - 1);
            const int jy = std::min(iy + 1, mGrid.rows() - 1);
            const float fx = sx - ix;
            const float fy = sy - iy;
            auto at = [&](int cc, int rr) { return mScratch[static_cast<std::size_t>(rr * mGrid.columns() + cc)]; };
            Offset old;
            for (int axis = 0; axis < 2; ++axis) {
                const float top = at(ix, iy)[axis] * (1 - fx) + at(jx, iy)[axis] * fx;
                const float bottom = at(ix, jy)[axis] * (1 - fx) + at(jx, jy)[axis] * fx;
                old[axis] = top * (1 - fy) + bottom * fy;
            }
            mGrid.values()[static_cast<std::size_t>(r * mGrid.columns() + c)] = {old[0] - mx, old[1] - my};
        }
    }
    widen(mSmearBox, {c0, r0, c1, r1});
    mGrid.changed();
}

// Scales the offsets in the box by exp(-4.6 * dt / seconds), so about 1% is left after `seconds`
// whatever the frame rate: 100 points become 1 after 40 s. Smoothing out takes 1.2 s and overrides
// the option, even "never".
void LiquifyScene::melt(double dt) {
    const bool runs = (returnSeconds() > 0 || mSmoothing) && mSmearBox;
    if (runs) {
        const double seconds = mSmoothing ? 1.2 : returnSeconds();
        const float factor = static_cast<float>(std::exp(-4.6 * dt / seconds));
        const Box box = *mSmearBox;
        std::optional<Box> still;
        for (int r = box[1]; r <= box[3]; ++r) {
            for (int c = box[0]; c <= box[2]; ++c) {
                auto& offset = mGrid.values()[static_cast<std::size_t>(r * mGrid.columns() + c)];
                offset[0] *= factor;
                offset[1] *= factor;
                // Snapping small offsets to zero lets the box shrink and finally vanish. The limit
                // lies below the shader's 0.3, so a snapped cell had already lost its lighting.
                if (std::abs(offset[0]) + std::abs(offset[1]) < 0.25f) offset = {0, 0};
                if (offset[0] != 0 || offset[1] != 0) {
                    widen(still, {c, r, c, r});
                }
            }
        }
        mSmearBox = still;
        mGrid.changed();
    }
    // Smoothing ends once nothing is smeared, so later smears follow the option again.
    if (!runs || !mSmearBox) mSmoothing = false;
}

} // namespace tessaly
