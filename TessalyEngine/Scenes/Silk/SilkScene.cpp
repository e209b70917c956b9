/*
 * Simulates a cloth that strokes, clicks and timed breaths disturb, and gathers its state with the
 * look options into a snapshot for drawing. Strokes and breaths go through push, which adds speed
 * to nearby grid nodes and widens mBox, the rectangle of nodes to simulate; clicks and shakes add
 * ripples, which are stored only as a place, a start time and a strength. Both set mMoving, and
 * update then steps the springs in mBox, shrinks it to the nodes still moving and drops old
 * ripples until nothing is left. Time comes from mNow, except for the spring step, which uses the
 * elapsed time given to update.
 */
#include "TessalyEngine/Scenes/Silk/SilkScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"
#include "TessalyEngine/Scenes/Common/SceneOptionTable.hpp"
#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

namespace T = SceneOptionTable;

using Option = SceneDescriptor::Option;
using OptionKind = SceneDescriptor::Option::Kind;

// Serves as a table entry, as the default of the colours option and as the last resort in
// palette(), which dereferences the parsed result without a check. It therefore has to remain a
// list that SceneColor::palette accepts.
constexpr const char* kNeon = "#060b2e,#0d2a9c,#2a63ff,#6d3cff,#c23cf0,#ff6fc8";

// Drops the fraction towards zero, so 7.9 gives 7 and -7.9 gives -7. Infinities and NaN give 0,
// and the clamp keeps huge values inside the range of int, where the cast is defined.
int truncated(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::clamp(std::trunc(value), -1e9, 1e9));
}

// Mean seconds between breaths; zero stands for no breathing, which is also the result for a
// missing or unknown value.
double breathPeriod(const std::optional<std::string>& value) {
    return value && *value == "slow" ? 30 : 0;
}

} // namespace

// The colour string doubles as the option value, so options() and presets() both build their
// entries from this table and stay in step with it.
const std::vector<SilkScene::Palette>& SilkScene::palettes() {
    static const std::vector<Palette> table = {
        {"neon", "Neon", kNeon},
        {"sunset", "Sunset", "#1d0a26,#5a1a4f,#b8325e,#f0605a,#ff9a55,#ffd38a"},
        {"ocean", "Ocean", "#021a22,#04404f,#07707d,#11a3a8,#38d2cf,#a6f4ec"},
        {"graphite", "Graphite", "#0c0d10,#22252b,#3c4048,#5d626c,#8c919b,#c9ccd2"},
        {"aurora", "Aurora", "#03141a,#06423d,#0f8a6a,#1f9fd0,#5b5df0,#a77bff"},
    };
    return table;
}

std::vector<SceneDescriptor::Option> SilkScene::options(std::array<int, 3> layers,
                                                        const std::string& interaction) {
    std::vector<Option::Value> paletteValues;
    for (const Palette& p : palettes()) paletteValues.push_back({p.colours, p.title});
    // The middle choice is rounded to a whole layer, halves upwards: a range of 3 to 8 gives 5.5
    // and so offers 6.
    const double mid = std::round((layers[0] + layers[1]) / 2.0);
    return {
        T::of(OptionKind::palette, "colours", "Colours", kNeon, paletteValues, "Colours", false),
        T::choice("appearance", "Appearance", "dark", {{"dark", "Dark"}, {"light", "Light"}},
                  "Colours", false),
        T::amount("layers", "Layers", Option::format(layers[2]),
                  {{Option::format(layers[0]), "Few"},
                   {Option::format(mid), "Some"},
                   {Option::format(layers[1]), "Many"}},
                  double(layers[0]), double(layers[1]), 1, "Shapes", true),
        T::amount("rim", "Edge Light", "0.6", {{"0", "None"}, {"0.6", "Soft"}, {"1", "Bright"}}, 0,
                  1, 0.05, "Shapes", true),
        T::amount("shadow", "Shadows", "0.6", {{"0.2", "Faint"}, {"0.6", "Soft"}, {"1", "Deep"}}, 0,
                  1, 0.05, "Shapes", true),
        T::amount("shape", "Arrangement", "1", {}, 1, 9999, 1, "Shapes", true, true),
        T::amount("interaction", "Response", interaction,
                  {{"0.3", "Subtle"}, {interaction, "Soft"}, {"1", "Lively"}}, 0, 1, 0.05, "Touch",
                  false),
        T::choice("breathes", "Breathes", "never",
                  {{"never", "Never"}, {"slow", "Slowly (more memory)"}}, "Touch", false),
    };
}

// A preset carries only the colours option.
std::vector<SceneDescriptor::Preset> SilkScene::presets() {
    std::vector<SceneDescriptor::Preset> list;
    for (const Palette& p : palettes()) list.push_back({p.id, p.title, {{"colours", p.colours}}});
    return list;
}

// The seed is ignored: the geometry is drawn from the traits' salt and the shape option, so equal
// options and sizes give equal layers. Only the address of the traits is kept, so they have to
// outlive the scene.
SilkScene::SilkScene(const Traits& traits, double width, double height,
                     const SceneOptionValues& options, std::uint64_t, SceneClock clock)
    : SnapshotScene(traits.descriptor(), width, height, options), mTraits(&traits),
      mNow(standingIfNone(std::move(clock))) {
    buildGrid();
    scheduleBreath(mNow());
}

void SilkScene::setNow(std::function<double()> now) {
    mNow = std::move(now);
    scheduleBreath(mNow());
}

// The layers member is a span into mCachedLayers, so the snapshot must not be used after a later
// layers() call has replaced that cache for a new shape, count or size.
SilkSnapshot SilkScene::snapshot() const {
    return {.width = width(),
            .height = height(),
            .offsets = GridView<SilkFloat2>::of(mGrid),
            .rim = SceneNumber::read(option("rim")).value_or(0.6),
            .shadow = SceneNumber::read(option("shadow")).value_or(0.6),
            .light = isLight(),
            .palette = linearPalette(),
            .waves = waveValues(),
            .layers = layers()};
}

// An absent option and one that does not parse both end at the neon colours.
std::vector<SceneColor> SilkScene::palette() const {
    if (const auto value = option("colours"))
        if (auto colours = SceneColor::palette(*value)) return *colours;
    return *SceneColor::palette(kNeon);
}

bool SilkScene::isLight() const { return option("appearance") == std::optional<std::string>("light"); }

// The number is not held to the option's range here. layers() raises a negative count to zero, and
// the renderer draws at most eight.
int SilkScene::layerCount() const {
    const auto value = SceneNumber::read(option("layers"));
    return value ? truncated(*value) : 6;
}

double SilkScene::rim() const { return SceneNumber::read(option("rim")).value_or(0.6); }

double SilkScene::shadow() const { return SceneNumber::read(option("shadow")).value_or(0.6); }

int SilkScene::shape() const {
    const auto value = SceneNumber::read(option("shape"));
    return value ? truncated(*value) : 1;
}

double SilkScene::interaction() const {
    return SceneNumber::read(option("interaction")).value_or(0.6);
}

// Velocities share the index of the grid values, so both are sized together. The box holds node
// indices of the old grid and has to go, or update could index past the end of a smaller one.
// mMoving is left alone; the next update clears it if no ripples remain.
void SilkScene::buildGrid() {
    mGrid.lay(width(), height(), cell, 2, {0, 0});
    mVelocities.assign(mGrid.values().size(), {0, 0});
    mBox.reset();
}

void SilkScene::resized(double, double) {
    buildGrid();
    ++mLooksVersion;
}

// Response strength only scales later pushes and ripples, and breathing only moves the next
// breath, so neither alters the current picture. The remaining options count as a new look and
// return true.
bool SilkScene::optionChanged(const std::string& id) {
    if (id == "interaction") return false;
    if (id == "breathes") {
        scheduleBreath(mNow());
        return false;
    }
    ++mLooksVersion;
    return true;
}

void SilkScene::pointer(ScenePointerKind kind, double x, double y) {
    const double t = mNow();
    const auto& last = mPointer.last();
    // A move long after the last sample only finds the pointer again: it neither pushes nor
    // counts as a touch.
    const bool strokes = kind == ScenePointerKind::move && last && t - last->t < 0.25;
    if (strokes) push(x, y, x - last->x, y - last->y);
    if (kind == ScenePointerKind::down) sendWave(x, y, 1);
    // This time feeds frameRateLimit. Kinds other than move count as a touch however long the
    // pointer was idle.
    if (strokes || kind != ScenePointerKind::move) mLastTouch = t;
    // Comes last because the stroke above is measured from the previous sample.
    mPointer.take(kind, x, y, t);
}

// Adds speed, not offset, so the springs carry the cloth away and back and overlapping pushes add
// up. The movement counts for at most 90 points: with a response of 0.6, a 180-point move has k =
// 0.5 * 7 * 0.6 = 2.1 and gives 378 points per second at the centre. The early return also keeps
// 90 / m away from a division by zero.
void SilkScene::push(double x, double y, double dx, double dy) {
    const double m = std::sqrt(dx * dx + dy * dy);
    if (m <= 0.01) return;
    const double k = std::min(90 / m, 1.0) * 7 * interaction();
    // The weight below falls under its 0.01 cut-off about 322 points from the pointer, so a reach
    // of 330 misses no node. For x = 400 the columns run from 4 to 46, that is from 64 to 736
    // points.
    const int c0 = std::max(0, static_cast<int>(std::trunc((x - 330) / cell)));
    const int c1 = std::min(static_cast<int>(std::trunc((x + 330) / cell)) + 1, mGrid.columns() - 1);
    const int r0 = std::max(0, static_cast<int>(std::trunc((y - 330) / cell)));
    const int r1 = std::min(static_cast<int>(std::trunc((y + 330) / cell)) + 1, mGrid.rows() - 1);
    // A pointer far outside the grid leaves an empty range. Returning before mBox is touched keeps
    // its indices valid, which update relies on.
    if (c1 < c0 || r1 < r0) return;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float gx = static_cast<float>(dx * k), gy = static_cast<float>(dy * k);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            // The 16 is cell written as a float and has to follow it if the spacing changes.
            const float ry = 16.0f * float(r) - fy, cx = 16.0f * float(c) - fx;
            const float w = std::exp(-(ry * ry + cx * cx) * 4.4444445e-5f);
            if (w <= 0.01f) continue;
            auto& v = mVelocities[std::size_t(r) * mGrid.columns() + c];
            v[0] += gx * w;
            v[1] += gy * w;
        }
    // One rectangle covers all the moving nodes, so two distant pushes also bring in the nodes
    // between them: columns 0 to 10 and 30 to 40 become 0 to 40.
    if (mBox)
        mBox = Box{std::min(mBox->c0, c0), std::min(mBox->r0, r0), std::max(mBox->c1, c1),
                   std::max(mBox->r1, r1)};
    else
        mBox = Box{c0, r0, c1, r1};
    mMoving = true;
}

// A response of zero or less suppresses ripples. Otherwise the factor starts at 0.4, so even a
// weak response shows: 0.3 gives 0.58 and 1 gives 1. An unreadable option gives 0.76, the same as
// a response of 0.6.
void SilkScene::sendWave(double x, double y, double strength) {
    const auto value = SceneNumber::read(option("interaction"));
    if (value && *value <= 0) return;
    const double factor = value ? 0.4 + 0.6 * *value : 0.76;
    mWaves.push_back({x, y, mNow(), strength * factor});
    // Drops the oldest ripples from the front, leaving as many as the shader has slots for.
    if (mWaves.size() > 4) mWaves.erase(mWaves.begin(), mWaves.end() - 4);
    mMoving = true;
}

void SilkScene::shake() { sendWave(width() / 2, height() / 2, 1.6); }

bool SilkScene::update(double dt) {
    const double t = mNow();
    // Checked before the mMoving test, since a breath has to be able to start a cloth that is at
    // rest.
    if (breathPeriod(option("breathes")) > 0 && t >= mNextBreath) {
        breathe();
        scheduleBreath(t);
    }
    // By this age the shader's fade, exp(-1.3 * age), is down to about 0.03, so removing the
    // ripple makes no visible jump.
    std::erase_if(mWaves, [t](const Wave& w) { return t - w.start > waveLife; });
    if (!mMoving) return false;
    if (mBox) {
        const double h = std::min(dt, 0.1);
        // Splits the frame into steps of about 1/60 second at most, so a slow frame does not upset
        // the springs: 0.04 seconds becomes three steps of 0.0133. Time beyond 0.1 seconds is
        // dropped, so after a stall the cloth resumes instead of leaping ahead.
        const int n = std::max(1, static_cast<int>(std::ceil(h / (1.0 / 60))));
        const float s = static_cast<float>(h / n);
        const Box box = *mBox;
        std::optional<Box> active;
        for (int sub = 0; sub < n; ++sub) {
            const bool last = sub == n - 1;
            for (int r = box.r0; r <= box.r1; ++r)
                for (int c = box.c0; c <= box.c1; ++c) {
                    const std::size_t i = std::size_t(r) * mGrid.columns() + c;
                    auto& o = mGrid.values()[i];
                    auto& v = mVelocities[i];
                    for (int k = 0; k < 2; ++k) {
                        // Each node is a spring of its own, pulled to zero and not coupled to its
                        // neighbours, so motion cannot spread outside the box. The damping is
                        // about 0.6 of critical, which lets a node swing slightly past rest. The
                        // new speed is used for the offset at once; this order keeps the step
                        // stable.
                        const float a = -13.660352f * o[k] - 4.4351897f * v[k];
                        v[k] = v[k] + a * s;
                        o[k] = o[k] + v[k] * s;
                    }
                    if (!last) continue;
                    const float most = std::max(std::abs(o[0]), std::abs(o[1]));
                    const float fastest = std::max(std::abs(v[0]), std::abs(v[1]));
                    // A node rests only when its offset is below 0.25 points and its speed below
                    // 2.5 points per second. Testing the offset alone would freeze a node that is
                    // swinging fast through zero. Setting both to exactly zero lets the box shrink
                    // without leaving a dent.
                    if (std::max(most, 0.1f * fastest) < 0.25f) {
                        o = {0, 0};
                        v = {0, 0};
                    } else if (active) {
                        active = Box{std::min(active->c0, c), std::min(active->r0, r),
                                     std::max(active->c1, c), std::max(active->r1, r)};
                    } else {
                        active = Box{c, r, c, r};
                    }
                }
        }
        mBox = active;
        // The loop writes straight into the grid's values, so the grid has to be told; push needs
        // no such call because it only changes velocities.
        mGrid.changed();
        if (active) return true;
    }
    // With the springs at rest, live ripples alone keep the scene moving until they expire.
    if (mWaves.empty()) mMoving = false;
    return mMoving;
}

// Full rate lasts for 0.6 seconds after a touch. Breaths and shakes do not count as touches, and
// the initial minus infinity makes an untouched scene start at 30.
std::optional<int> SilkScene::frameRateLimit() const {
    if (mNow() - mLastTouch < 0.6) return std::nullopt;
    return 30;
}

// An overdue breath still asks for 0.05 seconds, so the result is never zero or negative.
std::optional<double> SilkScene::wakeAfter() const {
    if (option("breathes") == std::optional<std::string>("slow") && std::isfinite(mNextBreath))
        return std::max(mNextBreath - mNow(), 0.05);
    return std::nullopt;
}

void SilkScene::scheduleBreath(double t) {
    const double period = breathPeriod(option("breathes"));
    if (period <= 0) {
        mNextBreath = std::numeric_limits<double>::infinity();
        return;
    }
    // The clock's milliseconds vary the pause between 24 and 36 seconds without a random
    // generator. At t = 12.5 the fraction is 0.5, so the next breath comes 30 seconds later, at
    // 42.5.
    const double millis = std::fmod(std::floor(t * 1000), 1000.0);
    mNextBreath = t + period * (0.8 + 0.4 * (millis / 1000));
}

void SilkScene::breathe() {
    // Seeded from the clock, so the same reading repeats the same breath. The lower bound of zero
    // matters because converting a negative double to an unsigned integer is undefined.
    SceneRandom random(static_cast<std::uint64_t>(std::max(0.0, std::floor(mNow() * 1000))));
    for (int i = 0; i < 2; ++i) {
        const double x = width() * random.range(0.2, 0.8);
        const double y = height() * random.range(0.2, 0.8);
        const double a = random.range(0, 2 * M_PI);
        push(x, y, 14 * std::cos(a), 14 * std::sin(a));
    }
}

// Sizes enter as whole points, so a resize from 800.2 to 800.7 keeps the geometry. Shape 1 with 6
// layers at 800 by 600 gives "1#6#800x600".
std::string SilkScene::layersKey() const {
    return std::to_string(shape()) + "#" + std::to_string(layerCount()) + "#" +
           std::to_string(truncated(width())) + "x" + std::to_string(truncated(height()));
}

const std::vector<SilkLayer>& SilkScene::layers() const {
    const std::string key = layersKey();
    if (mCachedLayers && mCachedLayers->first == key) return mCachedLayers->second;
    // The multiplier puts neighbouring shape numbers at seeds far apart. Going through a signed
    // 64-bit value gives a negative shape a defined, wrapping result.
    SceneRandom random(mTraits->salt +
                       static_cast<std::uint64_t>(static_cast<std::int64_t>(shape())) *
                           2654435769ull);
    auto made = mTraits->makeLayers(std::max(layerCount(), 0), width() / height(), random);
    mCachedLayers = std::pair(key, std::move(made));
    return mCachedLayers->second;
}

// Spreads a palette of any length over six stops, mixing the colours as given and converting to
// linear light afterwards. With three colours, stop 3 sits at p = 3 / 5 * 2 = 1.2, a fifth of the
// way from the second to the third. A single colour fills all six stops; an empty palette is not
// handled, so palette() has to supply at least one.
std::array<std::array<float, 4>, 6> SilkScene::linearPalette() const {
    const auto colours = palette();
    const int n = static_cast<int>(colours.size());
    std::array<std::array<float, 4>, 6> stops{};
    for (int i = 0; i < 6; ++i) {
        const double p = i / 5.0 * (n - 1);
        const int lo = std::min(static_cast<int>(std::trunc(p)), n - 1);
        const int hi = std::min(lo + 1, n - 1);
        const double f = p - lo;
        const SceneColor& a = colours[lo];
        const SceneColor& b = colours[hi];
        stops[i] = {static_cast<float>(SceneNumber::linear(a.r + (b.r - a.r) * f)),
                    static_cast<float>(SceneNumber::linear(a.g + (b.g - a.g) * f)),
                    static_cast<float>(SceneNumber::linear(a.b + (b.b - a.b) * f)), 1};
    }
    return stops;
}

std::vector<std::array<float, 4>> SilkScene::waveValues() const {
    const double t = mNow();
    std::vector<std::array<float, 4>> values;
    for (const Wave& w : mWaves)
        values.push_back({static_cast<float>(w.x), static_cast<float>(w.y),
                          static_cast<float>(t - w.start), static_cast<float>(w.strength)});
    return values;
}

// Reads the nearest node without interpolating: x = 25 is 1.56 cells and gives column 2. Points
// outside the grid take the edge node.
SilkFloat2 SilkScene::offsetAt(double x, double y) const {
    const int c = std::clamp(static_cast<int>(std::round(x / cell)), 0, mGrid.columns() - 1);
    const int r = std::clamp(static_cast<int>(std::round(y / cell)), 0, mGrid.rows() - 1);
    return mGrid.values()[std::size_t(r) * mGrid.columns() + c];
}

// Compares components, not lengths, so an offset of (3, -4) counts as 4.
float SilkScene::largestOffset() const {
    float most = 0;
    for (const auto& o : mGrid.values()) most = std::max({most, std::abs(o[0]), std::abs(o[1])});
    return most;
}

} // namespace tessaly
