/*
 * Simulates a fogged pane as a grid of fog values, 1 being fully fogged, that wiping and running
 * drops lower and time raises again. Each update() adds a drop when one is due, moves the drops,
 * which clear trails as they go, and then lets the fog return. The clearing and the returning
 * share mThinBox, a box around every grid point below full fog, so that only this part is walked
 * and an empty box means there is nothing to restore. Clock readings decide when drops come, while
 * elapsed time drives motion and fog, and the frame-rate and rest queries are answered from the
 * state this leaves.
 */
#include "TessalyEngine/Scenes/Picture/FoggedGlassScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"
#include "TessalyEngine/Scenes/Picture/GridBox.hpp"
#include "TessalyEngine/Scenes/Picture/PictureSceneOptions.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

namespace O = PictureSceneOptions;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A time scale for returnFog() rather than the exact duration: from bare glass to full fog takes
// about 1.25 times as long. 0 means the fog stays away.
struct Returns {
    const char* id;
    const char* title;
    double seconds;
};
constexpr Returns kReturns[] = {
    {"fast", "Fast", 10}, {"normal", "Slowly", 30}, {"slow", "Very Slowly", 90}, {"never", "Never", 0}};

// The mean seconds between drops, or between showers where burst is above 1. An interval of 0
// means no rain.
struct Rain {
    const char* id;
    const char* title;
    double every;
    int burst;
};
constexpr Rain kRains[] = {{"off", "None", 0, 1},
                           {"calm", "Now and Then", 55, 3},
                           {"light", "Constant Drizzle (more memory)", 9, 1},
                           {"steady", "Some (more memory)", 3.5, 1},
                           {"heavy", "Lots (more memory)", 1.2, 1}};

const Rain* rainRow(const SceneOptionValues& options) {
    const auto value = O::text(options, "drops");
    if (value)
        for (const Rain& row : kRains)
            if (*value == row.id) return &row;
    return nullptr;
}

// Rounds toward zero, so -3 gives 0 and -12 gives -1; clear() clamps the results to the grid.
int trunc8(double value) { return static_cast<int>(std::trunc(value / 8)); }

} // namespace

const std::vector<std::pair<std::string, std::string>>& FoggedGlassScene::pictures() {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"desktop", "Your Desktop Picture"},
        {"desk-2am", "2 AM Desk"},
        {"vending-machines", "Vending Machines"},
        {"golden-train", "Golden Train"},
        {"floating-island", "Floating Island"}};
    return table;
}

const SceneDescriptor& FoggedGlassScene::descriptor() {
    static const SceneDescriptor made = [] {
        SceneDescriptor d;
        d.id = "fogged-glass";
        d.title = "Fogged Glass";
        d.blurb = "Wipe the fogged window with the pointer. It fogs up again slowly while drops "
                  "run down the glass.";
        auto picture = O::pictureChoice("Behind the Glass", "desktop", pictures(), "Glass");
        SceneDescriptor::Option returns =
            O::choice("returns", "Fog Comes Back", "fast", {}, "Wiping", false);
        // The menu is filled from the table that returnSeconds() searches, so each id offered has
        // a row there. The raindrops below work the same way.
        for (const Returns& row : kReturns) returns.values.push_back({row.id, row.title});
        SceneDescriptor::Option drops =
            O::choice("drops", "Raindrops", "calm", {}, "Raindrops", true);
        for (const Rain& row : kRains) drops.values.push_back({row.id, row.title});
        d.options = std::vector<SceneDescriptor::Option>{
            picture,
            O::amount("fog", "Fog", "0.8", {{"0.45", "Light"}, {"0.8", "Misty"}, {"1", "Thick"}},
                      0.3, 1.0, 0.05, "Glass", true),
            O::colour("tint", "Fog Colour", "#dfe6ec",
                      {{"#dfe6ec", "Cold"},
                       {"#efe3d2", "Warm"},
                       {"#c4d3e6", "Blue Hour"},
                       {"#3a4048", "Smoky"}},
                      "Glass", true),
            returns,
            O::choice("brush", "Wipe Size", "56",
                      {{"32", "Small"}, {"56", "Medium"}, {"96", "Large"}}, "Wiping", false),
            drops,
            O::choice("wipe", "Wipe With", "move",
                      {{"move", "Pointer"}, {"drag", "Click and Drag"}}, std::nullopt, false,
                      true)};
        d.presets = std::vector<SceneDescriptor::Preset>{
            O::preset("cold", "Cold Morning",
                      {{"tint", "#dfe6ec"}, {"fog", "0.8"}, {"drops", "light"}}),
            O::preset("warm", "Warm Kitchen",
                      {{"tint", "#efe3d2"}, {"fog", "0.9"}, {"drops", "light"}}),
            O::preset("storm", "Storm", {{"tint", "#c4d3e6"}, {"fog", "0.7"}, {"drops", "heavy"}}),
            O::preset("smoky", "Smoky Bar",
                      {{"tint", "#3a4048"}, {"fog", "0.85"}, {"drops", "steady"}})};
        return d;
    }();
    return made;
}

FoggedGlassScene::FoggedGlassScene(double w, double h, const SceneOptionValues& options,
                                   std::uint64_t seed, SceneClock clock)
    : SnapshotScene(descriptor(), w, h, options), mRandom(seed),
      mNow(standingIfNone(std::move(clock))) {
    buildGrid();
    scheduleDrop(mNow(), false);
}

// Options.

std::string FoggedGlassScene::picture() const {
    return option("picture").value_or("desktop");
}

SceneColor FoggedGlassScene::tint() const {
    return colour("tint", "#dfe6ec");
}

double FoggedGlassScene::fogAmount() const { return number("fog", 0.8); }

double FoggedGlassScene::returnSeconds() const {
    const auto value = option("returns");
    if (value)
        for (const Returns& row : kReturns)
            if (*value == row.id) return row.seconds;
    return 30;
}

double FoggedGlassScene::dropEvery() const {
    const Rain* row = rainRow(options());
    return row ? row->every : 0;
}

int FoggedGlassScene::dropsPerBurst() const {
    const Rain* row = rainRow(options());
    return row ? row->burst : 1;
}

double FoggedGlassScene::brush() const { return number("brush", 56); }

bool FoggedGlassScene::wipesOnMove() const {
    return option("wipe").value_or("") != "drag";
}

// The protocol.

void FoggedGlassScene::resized(double, double) {
    // Rebuilding lays a fully fogged grid, so wiped places do not survive a resize; drops still
    // inside the new pane do.
    buildGrid();
    std::erase_if(mDrops, [&](const Drop& drop) { return drop.x > width() || drop.y > height(); });
}

FoggedGlassSnapshot FoggedGlassScene::snapshot() const {
    return {.width = width(),
            .height = height(),
            .fog = GridView<float>::of(mGrid),
            .picture = picture(),
            .tint = tint(),
            .thickness = fogAmount(),
            .direction = mDirection,
            .drops = mDrops};
}

bool FoggedGlassScene::optionChanged(const std::string& id) {
    if (id == "picture" || id == "tint" || id == "fog") return true;
    // A new return time matters at once only if some fog is thin and may come back.
    if (id == "returns") return returnSeconds() > 0 && mThinBox.has_value();
    if (id == "drops") {
        // Turning the rain off removes hanging and running drops but leaves the beads. The next
        // drop is then planned anew, as the old time came from the previous interval.
        if (dropEvery() == 0) std::erase_if(mDrops, [](const Drop& drop) { return !drop.isBead(); });
        scheduleDrop(mNow(), false);
        return true;
    }
    return false;
}

void FoggedGlassScene::pointer(ScenePointerKind kind, double x, double y) {
    const std::pair<double, double> p{x, y};
    // The stroke is wiped before take() passes on the new point, so strokeStart() answers from the
    // events before this one. When wiping by drag, a press alone already clears a spot.
    if (kind == ScenePointerKind::move)
        if (const auto from = mPointer.strokeStart(wipesOnMove())) wipe({from->x, from->y}, p);
    if (kind == ScenePointerKind::down && !wipesOnMove()) wipe(p, p);
    mPointer.take(kind, x, y);
}

bool FoggedGlassScene::update(double elapsed) {
    // Reset here and set by wipe(), so a wipe keeps the scene from rest until the next update.
    mWiped = false;
    const double t = mNow();
    if (dropEvery() > 0 && t >= mNextDrop) {
        spawnDrop();
        scheduleDrop(t, true);
    }
    // Caps a long pause at a quarter second so that drops do not leap down the pane. It also keeps
    // the 3 * dt melting in moveDrops() at 0.75 or less, so fog cannot turn negative.
    const double dt = std::min(elapsed, 0.25);
    moveDrops(dt);
    returnFog(dt);
    return !isAtRest();
}

// Beads do not keep the scene awake, and thin fog does so only if it can come back: with a return
// time of 0 a wiped pane is at rest.
bool FoggedGlassScene::isAtRest() const {
    if (mWiped) return false;
    for (const Drop& drop : mDrops)
        if (!drop.isBead()) return false;
    if (returnSeconds() > 0) return !mThinBox.has_value();
    return true;
}

void FoggedGlassScene::setGravity(const Vec3& g) {
    const double length = g.length();
    const double h = std::sqrt(g.x * g.x + g.y * g.y);
    // With less than 15 % of gravity along the pane, as when it lies flat, its direction says
    // little and drops run straight down. Otherwise y is flipped, since the pane counts downward:
    // (0, -1, 0) gives (0, 1). A way down below 0.2 is replaced by a nearly level one, so (1, 0,
    // 0) gives (0.98, 0.2) and drops do not climb.
    if (length > 0 && h > 0.15 * length) {
        const double dx = g.x / h;
        const double dy = -g.y / h;
        mDirection = dy < 0.2 ? std::pair{dx < 0 ? -0.98 : 0.98, 0.2} : std::pair{dx, dy};
    } else {
        mDirection = {0, 1};
    }
}

void FoggedGlassScene::shake() {
    // A short finite hold frees beads as well, and a radius of at least 3 keeps them above the 2.2
    // at which moveDrops() would stop them again.
    for (Drop& drop : mDrops) {
        drop.hold = mRandom.range(0, 0.3);
        drop.radius = std::max(drop.radius, 3.0);
    }
    for (int i = 0; i < 4; ++i) spawnDrop();
}

// No limit while wiping, so the trail keeps up with the pointer. Otherwise one running drop
// decides the rate, then a hanging one, and the slowest rate is left for returning fog.
std::optional<int> FoggedGlassScene::frameRateLimit() const {
    if (mWiped) return std::nullopt;
    bool hanging = false;
    for (const Drop& drop : mDrops) {
        if (drop.isBead()) continue;
        if (drop.hold <= 0) return dropFrames;
        hanging = true;
    }
    return hanging ? hangFrames : slowFrames;
}

std::optional<int> FoggedGlassScene::leastMotionFrameRate() const {
    const auto limit = frameRateLimit();
    if (limit == hangFrames) return leastHangFrames;
    if (limit == slowFrames) return leastSlowFrames;
    return std::nullopt;
}

std::optional<double> FoggedGlassScene::wakeAfter() const {
    // The floor of 0.05 keeps an overdue drop from asking for a zero or negative wait.
    if (dropEvery() > 0 && std::isfinite(mNextDrop)) return std::max(mNextDrop - mNow(), 0.05);
    return std::nullopt;
}

void FoggedGlassScene::setClock(std::function<double()> clock) {
    mNow = std::move(clock);
    // The planned time was on the old clock's scale and means nothing on the new one. The clock is
    // read at once, so it must be callable.
    scheduleDrop(mNow(), false);
}

float FoggedGlassScene::fogAt(double x, double y) const {
    return mGrid.nearest(x, y);
}

// The simulation.

void FoggedGlassScene::buildGrid() {
    mGrid.lay(width(), height(), cell, 1, 1.0f);
    // The old box held columns and rows of the previous grid, and the new one has no thin fog.
    mThinBox.reset();
}

void FoggedGlassScene::grow(const Box& box) {
    widen(mThinBox, box);
}

// Multiplies the fog near a point by 1 - strength * w, where w is 1 up to 0.7 radii and falls
// evenly to 0 at 1.25. With radius 28 that is full effect within 19.6 points, half at 27.3 and
// none from 35. A point well off the pane gives an empty range and changes nothing.
void FoggedGlassScene::clear(double x, double y, double radius, float strength) {
    const double reach = radius + 8;
    const int c0 = std::max(trunc8(x - reach), 0);
    const int c1 = std::min(trunc8(x + reach) + 1, mGrid.columns() - 1);
    const int r0 = std::max(trunc8(y - reach), 0);
    const int r1 = std::min(trunc8(y + reach) + 1, mGrid.rows() - 1);
    if (c1 < c0 || r1 < r0) return;
    bool changed = false;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const double t = std::hypot(8.0 * c - x, 8.0 * r - y) / radius;
            if (!(t < 1.25)) continue;
            const double w = t < 0.7 ? 1 : std::max(1 - (t - 0.7) / 0.55, 0.0);
            float& value = mGrid.values()[static_cast<std::size_t>(r * mGrid.columns() + c)];
            const float next = (1 - strength * static_cast<float>(w)) * value;
            if (next < value) {
                value = next;
                changed = true;
            }
        }
    }
    // The whole searched range is added, not just the points that changed; returnFog() tightens
    // the box later. Wiping bare glass leaves box and grid alone.
    if (changed) {
        grow({c0, r0, c1, r1});
        mGrid.changed();
    }
}

void FoggedGlassScene::wipe(std::pair<double, double> a, std::pair<double, double> b) {
    const double radius = brush() * 0.5;
    const double dx = b.first - a.first;
    const double dy = b.second - a.second;
    const double length = std::hypot(dx, dy);
    // Stamps lie less than 0.7 radii apart, so their fully cleared cores overlap: with radius 28 a
    // stroke of 100 points gets trunc(100 / 9.8) = 10 stamps. The last falls on b, a itself gets
    // none, and a click still gets one.
    const int n = static_cast<int>(std::trunc(length / (0.35 * radius)));
    const int g = std::max(n, 1);
    for (int i = 1; i <= g; ++i)
        clear(a.first + dx * i / g, a.second + dy * i / g, radius, 1.0f);
    mWiped = true;
    mWipedDistance += length;
    // Wiped water gathers into a drop below the stroke after more than 900 points. While the list
    // is full the distance goes on counting, so the drop comes once there is room.
    if (mWipedDistance > 900 && mDrops.size() < maxDrops) {
        mWipedDistance = 0;
        const double x = b.first + 0.5 * mRandom.range(-radius, radius);
        mDrops.push_back(formDrop(x, b.second + 0.8 * radius, {3.2, 4.6}, {0.1, 0.4}, 0.6));
    }
}

// Plans one drop ahead; afterDrop is true when one has just come. With a burst of 3 every 55
// seconds, the first comes after 3 to 8 seconds, the next two 0.6 to 1.8 seconds apart, and then
// mBurstLeft reaches 0 and a pause of 41.25 to 68.75 seconds follows. Without rain the time is
// infinite, which update() never reaches.
void FoggedGlassScene::scheduleDrop(double t, bool afterDrop) {
    const double every = dropEvery();
    const int burst = dropsPerBurst();
    if (every <= 0) {
        mNextDrop = kInfinity;
        mBurstLeft = 0;
    } else if (burst < 2) {
        mNextDrop = t + every * mRandom.range(0.5, 1.5);
    } else if (afterDrop) {
        mBurstLeft -= 1;
        if (mBurstLeft < 1) {
            mBurstLeft = burst;
            mNextDrop = t + every * mRandom.range(0.75, 1.25);
        } else {
            mNextDrop = t + mRandom.range(0.6, 1.8);
        }
    } else {
        mBurstLeft = burst;
        mNextDrop = t + mRandom.range(3, 8);
    }
}

void FoggedGlassScene::spawnDrop() {
    // A full list gives up its first bead for the new drop; if it has none, no drop is added, so
    // moving ones are not cut short.
    while (mDrops.size() >= maxDrops) {
        const auto bead = std::find_if(mDrops.begin(), mDrops.end(),
                                       [](const Drop& drop) { return drop.isBead(); });
        if (bead == mDrops.end()) return;
        mDrops.erase(bead);
    }
    const double x = width() * mRandom.range(0.03, 0.97);
    const double y = height() * mRandom.range(0.02, 0.6);
    mDrops.push_back(formDrop(x, y, {4.5, 8.5}, {0.6, 1.8}, 0));
}

// The order of the random draws is part of the result: swapping them changes what a given seed
// produces.
FoggedGlassScene::Drop FoggedGlassScene::formDrop(double x, double y, std::array<double, 2> radius,
                                                  std::array<double, 2> hold, double grown) {
    Drop drop{.x = x, .y = y, .grown = grown};
    drop.radius = mRandom.range(radius[0], radius[1]);
    drop.hold = mRandom.range(hold[0], hold[1]);
    drop.wobble = mRandom.range(0, 6.28);
    return drop;
}

void FoggedGlassScene::moveDrops(double dt) {
    std::vector<Drop> beads;
    std::vector<Drop> kept;
    kept.reserve(mDrops.size());
    const auto [dx, dy] = mDirection;
    for (Drop drop : mDrops) {
        if (drop.isBead()) {
            kept.push_back(drop);
            continue;
        }
        if (drop.hold > 0) {
            // A hanging drop melts the fog around it gradually, by 5 % a frame at the centre when
            // dt is 1/60.
            clear(drop.x, drop.y, 1.3 * drop.radius, static_cast<float>(3 * dt));
            drop.speed = 0;
            drop.hold -= dt;
        } else {
            if (mRandom.unit() < 0.8 * dt) drop.hold = mRandom.range(0.05, 0.35);
            drop.wobble += dt * mRandom.range(0.6, 1.6);
            // Closes part of the gap to a top speed that grows with size, 115 points a second at
            // radius 6. The cap at 1 keeps a long step from overshooting.
            drop.speed += std::min(6 * dt, 1.0) * (25 + 15 * drop.radius - drop.speed);
            const double dist = dt * drop.speed;
            const double s = 0.08 * std::sin(drop.wobble);
            const double mx = dist * (dx - dy * s);
            const double my = dist * (dy + dx * s);
            const int n = std::max(static_cast<int>(std::trunc(std::hypot(mx, my) / 3)), 1);
            // Grid points are 8 apart, so the middle of a cell is 5.66 points from its corners. A
            // trail of 4.8 reaches 1.25 * 4.8 = 6, so even a small drop there thins some fog.
            const double trail = std::max(0.6 * drop.radius, 4.8);
            for (int j = 1; j <= n; ++j)
                clear(drop.x + mx * j / n, drop.y + my * j / n, trail, 1.0f);
            drop.radius -= 0.004 * dist;
            // About one bead in 83 points of travel, left at the drop's upper edge. It costs 0.25
            // of radius, and from above 2.6 that still leaves the drop over the 2.2 needed to run
            // on.
            if (mRandom.unit() < 0.012 * dist && drop.radius > 2.6) {
                Drop bead;
                bead.x = drop.x + mx - drop.radius * dx;
                bead.y = drop.y + my - drop.radius * dy;
                bead.radius = mRandom.range(1.1, 2.0);
                bead.speed = 0;
                bead.hold = kInfinity;
                bead.grown = 1;
                bead.wobble = 0;
                beads.push_back(bead);
                drop.radius -= 0.25;
            }
            drop.x += mx;
            drop.y += my;
        }
        // The top needs no test: the way down is at least 0.2 and the sway is too small to turn a
        // drop upward.
        if (drop.y > height() + 20 || drop.x < -20 || drop.x > width() + 20) continue;
        if (drop.grown < 1) drop.grown = std::min(drop.grown + 2.2 * dt, 1.0);
        if (drop.radius < 2.2) {
            drop.speed = 0;
            drop.hold = kInfinity;
        }
        kept.push_back(drop);
    }
    mDrops = std::move(kept);
    // New beads join only after the loop, so they are not moved in the step that made them, and
    // any beyond maxDrops are left out.
    for (const Drop& bead : beads)
        if (mDrops.size() <= maxDrops - 1) mDrops.push_back(bead);
}

void FoggedGlassScene::returnFog(double dt) {
    const double seconds = returnSeconds();
    if (seconds <= 0 || !mThinBox) return;
    const float step = static_cast<float>(dt / seconds);
    const Box box = *mThinBox;
    std::optional<Box> still;
    for (int r = box[1]; r <= box[3]; ++r) {
        for (int c = box[0]; c <= box[2]; ++c) {
            float& f = mGrid.values()[static_cast<std::size_t>(r * mGrid.columns() + c)];
            // Fog returns faster the thicker it is, and the 0.4 gets bare glass started. With 10
            // seconds and dt 0.1 the step is 0.01, so 0 becomes 0.004 while 0.5 becomes 0.509.
            if (f < 1) f = std::min(f + (f + 0.4f) * step, 1.0f);
            if (f < 1) {
                widen(still, {c, r, c, r});
            }
        }
    }
    // Rebuilt from the points still below 1, so the box shrinks as the fog closes and is empty
    // once all is full, which lets the scene rest.
    mThinBox = still;
    mGrid.changed();
    // Beads vanish as the mist closes over them. If the fog does not return this is not reached,
    // and they stay.
    std::erase_if(mDrops, [&](const Drop& drop) { return drop.isBead() && fogAt(drop.x, drop.y) > 0.92f; });
}

} // namespace tessaly
