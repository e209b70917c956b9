/*
 * Turns pointer strokes, clicks, shakes and timed stirs into splats of ink and force for a fluid
 * that is computed elsewhere. The splats gather in one pending work record, which takeWork hands
 * over with the flow settings filled in and then empties. Beside it runs a single speed estimate:
 * each push raises it, update lets it decay, and its fall below the rest speed ends the motion. A
 * new scene, or one that has grown enough, starts from a random pattern that replaces the pending
 * work. The style's medium decides how a colour becomes ink and which starting pattern is drawn.
 */
#include "TessalyEngine/Scenes/Ink/InkScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"
#include "TessalyEngine/Scenes/Common/SceneOptionTable.hpp"
#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {
namespace {

namespace T = SceneOptionTable;

using Option = SceneDescriptor::Option;
using Kind = SceneDescriptor::Option::Kind;

constexpr double kPi = std::numbers::pi;

bool allZero(const InkValue& value) { return value == InkValue{}; }

SceneColor blend(const SceneColor& a, const SceneColor& b, double s) {
    return {a.r + s * (b.r - a.r), a.g + s * (b.g - a.g), a.b + s * (b.b - a.b)};
}

} // namespace

Option InkScene::colourOption(std::string id, std::string title, Kind kind, std::string value,
                              std::vector<Option::Value> values, bool amount) {
    Option option{.id = std::move(id),
                  .title = std::move(title),
                  .kind = kind,
                  .defaultValue = std::move(value),
                  .values = std::move(values),
                  .randomisable = true,
                  .group = "Colours"};
    if (amount) {
        option.min = 0;
        option.max = 1;
        option.step = 0.05;
    }
    return option;
}

// The brush argument serves both as the default and as the value of "Medium", so each style can
// have its own middle size. The numbers are diameters, which brushRadius halves.
std::vector<SceneDescriptor::Option> InkScene::sharedOptions(const std::string& brush) {
    return {
        T::choice("colourMode", "Colour Order", "flow",
                  {{"flow", "Flowing"}, {"stroke", "Per Stroke"}, {"random", "Random"}}, "Colours",
                  true),
        T::choice("flow", "Swirls", "lively",
                  {{"calm", "Calm"}, {"lively", "Lively"}, {"wild", "Wild"}}, "Stirring", true),
        T::amount("brush", "Brush Size", brush,
                  {{"28", "Small"}, {brush, "Medium"}, {"110", "Large"}}, 16, 160, 2, "Stirring",
                  false),
        T::choice("pointer", "The Pointer", "ink",
                  {{"ink", "Adds Ink"}, {"stir", "Only Stirs"}, {"drag", "Ink on Drag"}},
                  "Stirring", false),
        T::choice("selfStir", "Stirs by Itself", "never",
                  {{"never", "Never"}, {"sometimes", "Now and Then"}}, "Stirring", false),
    };
}

const std::vector<InkScene::Flow>& InkScene::flows() {
    static const std::vector<Flow> table = {
        {"calm", "Calm", 2.2f, 8},
        {"lively", "Lively", 1.1f, 12},
        {"wild", "Wild", 0.55f, 16},
    };
    return table;
}

const std::vector<InkScene::SelfStir>& InkScene::selfStirs() {
    static const std::vector<SelfStir> table = {
        {"never", "Never", 0},
        {"sometimes", "Now and Then", 50},
    };
    return table;
}

// The style and the descriptor are kept by address and must outlive the scene. The clock has to be
// in place first, since seeding reads it. Seeding also draws from the random generator before the
// stir is scheduled, so changing this order changes the picture a given seed produces.
InkScene::InkScene(const Style& style, const SceneDescriptor& descriptor, double width,
                   double height, const SceneOptionValues& options, std::uint64_t seed,
                   SceneClock clock)
    : SnapshotScene(descriptor, width, height, options), mStyle(&style), mDescriptor(&descriptor),
      mRandom(seed), mNow(standingIfNone(std::move(clock))) {
    mLastInput = mNow();
    seedPattern();
    scheduleStir(mNow());
}

// Times taken from the old clock mean nothing on the new one, so the last input and the next stir
// are both set again from the new clock.
void InkScene::setNow(std::function<double()> now) {
    mNow = std::move(now);
    mLastInput = mNow();
    scheduleStir(mLastInput);
}

InkSnapshot InkScene::snapshot() const {
    InkSnapshot snapshot{.width = width(),
                         .height = height(),
                         .cell = mStyle->cell,
                         .dyeCell = mStyle->dyeCell};
    look(snapshot);
    return snapshot;
}

// Falls back from the chosen palette to the option's default and then to plain white, so text that
// can't be read still yields a colour to paint with.
std::vector<SceneColor> InkScene::palette() const {
    if (const auto value = option(mStyle->coloursOption))
        if (auto colours = SceneColor::palette(*value)) return *colours;
    if (const auto* opt = mDescriptor->option(mStyle->coloursOption))
        if (auto colours = SceneColor::palette(opt->defaultValue)) return *colours;
    return {SceneColor(1, 1, 1)};
}

// Light stores the linear channel values as they are. Pigment stores absorption, the negative
// logarithm of the channel: a linear 1 gives no ink, and the floor of 0.03 avoids the logarithm of
// zero and caps the result at about 1, as -ln(0.03) is 3.51 and is divided by 3.5. The fourth
// component stays zero here.
InkValue InkScene::ink(const SceneColor& colour) const {
    const double channels[3] = {colour.r, colour.g, colour.b};
    InkValue value{};
    for (int i = 0; i < 3; ++i) {
        const float l = static_cast<float>(SceneNumber::linear(channels[i]));
        if (mStyle->medium == Style::Medium::light)
            value[i] = l;
        else
            value[i] = static_cast<float>(-std::log(std::max(double(l), 0.03)) / 3.5);
    }
    return value;
}

// For pigment the amount scales the ink itself. For light the colour keeps a fixed strength and
// the amount goes into the fourth component instead: an amount equal to inkPerStep gives 0.45, and
// larger ones are capped at 1.
InkValue InkScene::laid(const SceneColor& colour, float amount) const {
    const InkValue v = ink(colour);
    if (mStyle->medium == Style::Medium::pigment)
        return {v[0] * amount, v[1] * amount, v[2] * amount, v[3] * amount};
    const float k = mStyle->inkPerClick * 0.85f;
    return {v[0] * k, v[1] * k, v[2] * k, std::min(amount / mStyle->inkPerStep * 0.45f, 1.0f)};
}

// In the flowing order the phase walks round the palette and newStroke has no effect. With three
// colours, a phase of 2.25 lies between the last and the first, and the eased weight is 0.0625 *
// 2.5, about 0.16 of the way. The other two orders keep one colour until a new stroke begins or
// the kept colour is cleared.
SceneColor InkScene::currentColour(bool newStroke) {
    const auto colours = palette();
    const auto n = static_cast<std::int64_t>(colours.size());
    const std::string mode = option("colourMode").value_or("flow");
    if (mode != "stroke" && mode != "random") {
        const double whole = std::floor(mPhase);
        // The remainder takes the sign of the phase, so n is added and the remainder taken again
        // to keep the index between 0 and n - 1.
        const auto i = ((static_cast<std::int64_t>(whole) % n) + n) % n;
        const auto j = (i + 1) % n;
        const double t = mPhase - whole;
        return blend(colours[i], colours[j], t * t * (3 - 2 * t));
    }
    if (newStroke || !mStrokeColour) {
        if (mode == "stroke") {
            // The phase may hold a fraction or a large value left by the flowing order. Wrapping
            // it keeps the index in range: with three colours, 2.4 becomes 0.4 and picks the
            // first.
            mPhase = std::fmod(mPhase + 1, double(n));
            mStrokeColour = colours[static_cast<std::size_t>(std::floor(mPhase))];
        } else {
            const auto i = mRandom.next() % static_cast<std::uint64_t>(n);
            const auto j = mRandom.next() % static_cast<std::uint64_t>(n);
            const double t = mRandom.unit();
            mStrokeColour = blend(colours[i], colours[j], t * t * (3 - 2 * t));
        }
    }
    return *mStrokeColour;
}

double InkScene::brushRadius() const {
    if (const auto value = SceneNumber::read(option("brush"))) return *value / 2;
    return 28;
}

// The fallback has the same numbers as "lively" and is static, so the returned reference stays
// valid.
const InkScene::Flow& InkScene::flow() const {
    static const Flow fallback{"", "", 1.1f, 12};
    const auto value = option("flow");
    for (const Flow& row : flows())
        if (value && row.id == *value) return row;
    return fallback;
}

// Zero means the scene doesn't stir by itself, and an unknown value counts as that.
double InkScene::selfStirInterval() const {
    const auto value = option("selfStir");
    for (const SelfStir& row : selfStirs())
        if (value && row.id == *value) return row.interval;
    return 0;
}

// Drops a splat that neither pushes nor carries ink, so that it can't make the work look
// non-empty. It leaves the speed estimate alone: a caller that adds a push must raise mSpeed
// itself, or update won't let time pass for it.
void InkScene::addSplat(const InkSplat& splat) {
    if (!splat.pushes() && allZero(splat.colour)) return;
    mWork.splats.push_back(splat);
}

// Joins a move to the previous event if less than 0.25 s lies between them. After a longer pause
// it starts a new stroke colour and draws no line across the gap. The new position is recorded
// last because the stroke needs the previous one.
void InkScene::pointer(ScenePointerKind kind, double x, double y) {
    const double t = mNow();
    const auto& last = mPointer.last();
    if (kind == ScenePointerKind::move && last) {
        const double dt = t - last->t;
        if (dt < 0.25)
            stroke(last->x, last->y, x, y, std::max(dt, 1.0 / 240));
        else
            currentColour(true);
    }
    if (kind == ScenePointerKind::down && option("pointer").value_or("ink") != "stir") burst(x, y);
    mPointer.take(kind, x, y, t);
    mLastInput = t;
}

// Lays splats about half a radius apart, from just after the start up to the end point. With a
// radius of 28 and a move of 50 points, the spacing is 14 and n is 3. The start is left out
// because the preceding piece of the stroke ends there.
void InkScene::stroke(double x0, double y0, double x1, double y1, double dt) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double dist = std::sqrt(dx * dx + dy * dy);
    if (dist <= 0.5) return;
    double vx = dx / dt, vy = dy / dt;
    const double s = std::sqrt(vx * vx + vy * vy);
    // Scaling both components by the same factor limits the speed to 2600 points per second and
    // keeps the direction.
    if (s > 2600) {
        vx *= 2600 / s;
        vy *= 2600 / s;
    }
    const double radius = brushRadius();
    const double spacing = radius / 2;
    const int n = std::max(1, static_cast<int>(std::floor(dist / spacing)));
    const std::string mode = option("pointer").value_or("ink");
    const bool laysInk = mode == "ink" || (mode == "drag" && mPointer.isPressed());
    const std::string order = option("colourMode").value_or("flow");
    // The phase moves on by distance, one palette colour for every 1600 points, even when the
    // pointer lays no ink.
    if (order != "stroke" && order != "random") mPhase += dist / 1600;
    InkValue colour{};
    if (laysInk) {
        // Slow strokes lay less ink, from a quarter at 225 points per second or below to the full
        // amount at 900. The last factor thins moves shorter than the spacing: 7 points at a
        // spacing of 14 count half, so many tiny events don't pile up more ink than one long move.
        const double amount = mStyle->inkPerStep * std::clamp(s / 900, 0.25, 1.0) *
                              std::min(dist / n / spacing, 1.0);
        colour = laid(currentColour(false), static_cast<float>(amount));
    }
    const double fx = 0.7 * vx, fy = 0.7 * vy;
    const double force = std::sqrt(fx * fx + fy * fy);
    for (int k = 1; k <= n; ++k) {
        InkSplat splat{.x = static_cast<float>(x0 + dx * k / n),
                       .y = static_cast<float>(y0 + dy * k / n),
                       .vx = static_cast<float>(fx),
                       .vy = static_cast<float>(fy),
                       .radius = static_cast<float>(std::max(radius, 0.75 * mStyle->cell)),
                       .colour = colour};
        if (!splat.pushes() && allZero(splat.colour)) continue;
        mWork.splats.push_back(splat);
        if (splat.pushes()) mSpeed = std::max(mSpeed, force);
    }
}

// Lays one still drop of ink, then six colourless pushes on a ring around it. Each points outward
// at 520 with 160 across, so the drop opens with a slight twist. At angle 0 the push is (520,
// 160), a speed of about 544.
void InkScene::burst(double x, double y) {
    const InkValue colour = laid(currentColour(true), mStyle->inkPerClick);
    const double radius = brushRadius();
    if (!allZero(colour))
        addSplat({.x = static_cast<float>(x),
                  .y = static_cast<float>(y),
                  .radius = static_cast<float>(std::max(1.1 * radius, 0.75 * mStyle->cell)),
                  .colour = colour});
    const double a0 = 2 * kPi * mRandom.unit();
    for (int j = 0; j < 6; ++j) {
        const double a = a0 + j * 2 * kPi / 6;
        addSplat({.x = static_cast<float>(x + 0.6 * radius * std::cos(a)),
                  .y = static_cast<float>(y + 0.6 * radius * std::sin(a)),
                  .vx = static_cast<float>(520 * std::cos(a) - 160 * std::sin(a)),
                  .vy = static_cast<float>(520 * std::sin(a) + 160 * std::cos(a)),
                  .radius = static_cast<float>(std::max(0.8 * radius, 0.75 * mStyle->cell))});
        mSpeed = std::max(mSpeed, std::sqrt(520.0 * 520 + 160.0 * 160));
    }
}

// Makes three eddies without ink, each from four pushes along a circle that share one turning
// sense. The strength scales the speed: 0.45 gives 270 and 1.2 gives 720. Setting the last input
// time gives the new swirl its full time before update cuts it off.
void InkScene::stir(double strength) {
    for (int eddy = 0; eddy < 3; ++eddy) {
        const double u1 = mRandom.unit(), u2 = mRandom.unit(), u3 = mRandom.unit(),
                     u4 = mRandom.unit();
        const double x = width() * (0.15 + 0.7 * u1), y = height() * (0.15 + 0.7 * u2);
        const double radius = std::min(width(), height()) * (0.06 + 0.06 * u3);
        const double spin = u4 < 0.5 ? -1 : 1;
        for (int j = 0; j < 4; ++j) {
            const double a = j * kPi / 2;
            addSplat({.x = static_cast<float>(x + radius * std::cos(a)),
                      .y = static_cast<float>(y + radius * std::sin(a)),
                      .vx = static_cast<float>(spin * strength * 600 * -std::sin(a)),
                      .vy = static_cast<float>(spin * strength * 600 * std::cos(a)),
                      .radius = static_cast<float>(std::max(0.8 * radius, 0.75 * mStyle->cell))});
            mSpeed = std::max(mSpeed, 600 * strength);
        }
    }
    mLastInput = mNow();
}

void InkScene::shake() { stir(1.2); }

// Spreads the waits between 0.7 and 1.3 times the interval, so 50 s becomes 35 to 65 s. Infinity
// stands for no stir.
void InkScene::scheduleStir(double from) {
    const double interval = selfStirInterval();
    if (interval > 0)
        mNextStir = from + interval * (0.7 + 0.6 * mRandom.unit());
    else
        mNextStir = std::numeric_limits<double>::infinity();
}

// Returns true while the fluid still moves. A due stir is handled before the speed test, so it can
// set a resting scene moving again.
bool InkScene::update(double dt) {
    const double t = mNow();
    if (selfStirInterval() > 0 && t >= mNextStir) {
        stir(0.45);
        scheduleStir(t);
    }
    if (mSpeed <= 0) return false;
    mWork.seconds += dt;
    // Exponential decay gives the same result whatever the frame rate. At a damping of 1.1, one
    // second leaves about a third of the speed.
    mSpeed *= std::exp(-double(flow().damping) * dt);
    if (mSpeed >= restSpeed) {
        // Ends a swirl that has gone too long without input, even if its speed is still above the
        // rest speed.
        if (t - mLastInput > longestSwirl) {
            mSpeed = 0;
            mStopped = true;
            return false;
        }
        return true;
    }
    mSpeed = 0;
    mStopped = true;
    return false;
}

// Pending work counts as activity even at zero speed, so a still drop or a new pattern gets taken
// before the scene rests.
bool InkScene::isAtRest() const { return mSpeed == 0 && mWork.isEmpty(); }

std::optional<double> InkScene::wakeAfter() const {
    if (selfStirInterval() > 0 && std::isfinite(mNextStir))
        return std::max(mNextStir - mNow(), 0.05);
    return std::nullopt;
}

// Hands over the pending work once and starts an empty record; returns nothing if there is none.
// The flow settings are read here, so an option change applies to work already queued.
std::optional<InkWork> InkScene::takeWork() {
    if (mWork.isEmpty()) return std::nullopt;
    InkWork w = std::move(mWork);
    mWork = InkWork();
    w.stopsMotion = false;
    // A stop is reported only with the first work taken after motion has begun again, and until
    // then mStopped stays set. Work that resets the fluid doesn't carry the flag.
    if (mStopped && mSpeed > 0) {
        w.stopsMotion = !w.reset;
        mStopped = false;
    }
    const Flow& row = flow();
    w.damping = row.damping;
    // The swirl strength fades with the motion: full from a speed of 500, half at 250.
    w.vorticity = row.vorticity * mStyle->curls * static_cast<float>(std::min(mSpeed / 500, 1.0));
    w.fade = mStyle->fade;
    w.longestStep = mSpeed > 700 ? 1.0 / 60 : 1.0 / 30;
    return w;
}

void InkScene::deferHeadStart(int steps) {
    if (steps > 0) mWork.headStart += steps;
}

// Ends the motion at once but keeps the queued work, which can still be taken.
void InkScene::settle() {
    if (mSpeed > 0) {
        mSpeed = 0;
        mStopped = true;
    }
}

// Returns true, with a new looks version, only for options that change how existing ink is shown.
// The others are read when next used. A new self-stir setting needs a new schedule, and a new
// palette drops the kept stroke colour, so that the next stroke picks from the new one.
bool InkScene::optionChanged(const std::string& id) {
    if (id == "selfStir") {
        scheduleStir(mNow());
        return false;
    }
    if (id == "flow" || id == "brush" || id == "pointer" || id == "colourMode") return false;
    if (id == mStyle->coloursOption) {
        mStrokeColour.reset();
        return false;
    }
    ++mLooksVersion;
    return true;
}

void InkScene::resized(double oldWidth, double oldHeight) {
    // Only an area more than twice the old one starts a new pattern. Going from 400 by 300 to 600
    // by 400 exactly doubles it, so the ink is kept.
    if (width() * height() > 2 * (oldWidth * oldHeight)) seedPattern();
}

// Starting patterns.

void InkScene::seedPattern() {
    // Replacing the whole record discards splats still waiting for the old picture. This must come
    // before the seeding functions, which add to it.
    mWork = InkWork{.reset = true};
    mSpeed = 0;
    if (mStyle->medium == Style::Medium::pigment)
        seedWashes();
    else
        seedMarbling();
    // Lets the speed decay as it would over the head start, at 30 steps a second. For 36 steps at
    // a damping of 1.1 that is 1.2 s, which leaves about 27 percent.
    mSpeed *= std::exp(-double(flow().damping) * mWork.headStart / 30);
    mLastInput = mNow();
}

// Paints 7 to 10 washes, as the loop includes k, and goes round the palette if it has fewer
// colours. Each is nine overlapping splats along a path that bends by the same angle, at most half
// a radian, at every step.
void InkScene::seedWashes() {
    const auto colours = palette();
    const double m = std::min(width(), height());
    const int k = 6 + static_cast<int>(mRandom.next() & 3);
    for (int w = 0; w <= k; ++w) {
        const InkValue c = ink(colours[static_cast<std::size_t>(w) % colours.size()]);
        const double u1 = mRandom.unit(), u2 = mRandom.unit(), u3 = mRandom.unit(),
                     u4 = mRandom.unit(), u5 = mRandom.unit(), u6 = mRandom.unit();
        double x = width() * (0.08 + 0.84 * u1);
        double y = height() * (0.1 + 0.8 * u2);
        double a = 2 * kPi * u3;
        const double turn = u4 - 0.5;
        const double f = 260 + 260 * u5;
        const double step = m * (0.05 + 0.04 * u6);
        const float scale = mStyle->inkPerClick * 0.55f;
        const InkValue colour{c[0] * scale, c[1] * scale, c[2] * scale, c[3] * scale};
        for (int i = 0; i < 9; ++i) {
            addSplat({.x = static_cast<float>(x),
                      .y = static_cast<float>(y),
                      .vx = static_cast<float>(f * std::cos(a)),
                      .vy = static_cast<float>(f * std::sin(a)),
                      .radius = static_cast<float>(std::max(step, 0.75 * mStyle->cell)),
                      .colour = colour});
            mSpeed = std::max(mSpeed, f);
            x += 0.7 * step * std::cos(a);
            y += 0.7 * step * std::sin(a);
            a += turn;
        }
    }
    mWork.headStart = 12;
}

// Describes bands of colour bent by four waves, then adds 16 whirls to stir them. The order of the
// random draws is part of the pattern: moving one changes what a seed gives.
void InkScene::seedMarbling() {
    const auto colours = palette();
    const double m = std::min(width(), height()), big = std::max(width(), height());
    std::vector<InkValue> bands;
    const float scale = mStyle->inkPerClick * 0.85f;
    for (const SceneColor& colour : colours) {
        const InkValue v = ink(colour);
        bands.push_back({v[0] * scale, v[1] * scale, v[2] * scale, v[3] * scale});
    }
    const double r1 = mRandom.unit(), r2 = mRandom.unit();
    InkMarbling marbling;
    for (int i = 0; i < 4; ++i) {
        const double u1 = mRandom.unit(), u2 = mRandom.unit(), u3 = mRandom.unit(),
                     u4 = mRandom.unit();
        // The later waves are shorter, their lengths divided by 1, 1.5, 2 and 2.5. The amplitude
        // follows the length, so that wave number times amplitude stays between 0.11 and 0.22 for
        // each wave.
        const double length = big * (0.45 + 0.55 * u1) / (1 + 0.5 * i);
        const double theta = 2 * kPi * u2;
        const double amplitude = (0.5 + 0.5 * u3) * 0.22 * length / (2 * kPi);
        const double phase = 2 * kPi * u4;
        marbling.waves.push_back({static_cast<float>(2 * kPi * std::cos(theta) / length),
                                  static_cast<float>(2 * kPi * std::sin(theta) / length),
                                  static_cast<float>(phase), static_cast<float>(amplitude)});
    }
    std::uint64_t dark = 0;
    // Glowing ink leaves more of the backdrop dark between its bands, for its glow to light.
    const double darkShare = mStyle->medium == Style::Medium::light ? 0.2 : 0.1;
    // Each of the 64 bits gets its own draw, and a set bit marks a dark band.
    for (int k = 0; k < 64; ++k)
        if (mRandom.unit() < darkShare) dark |= std::uint64_t(1) << k;
    const double psi = kPi * r1;
    marbling.direction = {static_cast<float>(std::cos(psi)), static_cast<float>(std::sin(psi))};
    marbling.band = static_cast<float>(big * (0.045 + 0.02 * r2));
    marbling.lit = 0.84f;
    bands.resize(std::min<std::size_t>(bands.size(), 8));
    marbling.colours = std::move(bands);
    marbling.darkBands = dark;
    if (mStyle->medium == Style::Medium::light) marbling.figure = 1;
    mWork.marbling = std::move(marbling);

    struct Centre {
        double x, y;
    };
    std::vector<Centre> centres;
    // Twelve centres go into a grid of four columns and three rows, one in each, so no region is
    // left unstirred; i = 6 falls in column 2, row 1. Four more are placed freely to break up the
    // regularity.
    for (int i = 0; i < 12; ++i) {
        const double u1 = mRandom.unit(), u2 = mRandom.unit();
        centres.push_back({width() * ((0.15 + 0.7 * u1) + (i % 4)) / 4,
                           height() * ((0.15 + 0.7 * u2) + (i / 4)) / 3});
    }
    for (int i = 0; i < 4; ++i) {
        const double u1 = mRandom.unit(), u2 = mRandom.unit();
        centres.push_back({width() * (0.05 + 0.9 * u1), height() * (0.05 + 0.9 * u2)});
    }
    for (const Centre& c : centres) {
        const double u1 = mRandom.unit(), u2 = mRandom.unit(), u3 = mRandom.unit();
        const double radius = m * (0.08 + 0.09 * u1);
        const double spin = u2 < 0.5 ? -1 : 1;
        const double force = 500 + 300 * u3;
        // Six pushes along the circle with one sign make a single whirl. They carry no colour,
        // since the marbling supplies the ink.
        for (int j = 0; j < 6; ++j) {
            const double a = j * 2 * kPi / 6;
            addSplat({.x = static_cast<float>(c.x + 0.6 * radius * std::cos(a)),
                      .y = static_cast<float>(c.y + 0.6 * radius * std::sin(a)),
                      .vx = static_cast<float>(spin * force * -std::sin(a)),
                      .vy = static_cast<float>(spin * force * std::cos(a)),
                      .radius = static_cast<float>(std::max(0.55 * radius, 0.75 * mStyle->cell))});
            mSpeed = std::max(mSpeed, force);
        }
    }
    mWork.headStart = 36;
}

} // namespace tessaly
