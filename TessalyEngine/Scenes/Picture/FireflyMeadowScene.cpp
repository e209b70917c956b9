/*
 * Simulates the fireflies: each sleeps at a home near the bottom of the scene, flies out when
 * something wakes it, and heads back once its awakeUntil has passed. The pointer, a shake, a
 * raised fly count and the outings in update wake flies by setting asleep and awakeUntil; move
 * then steers them and puts them to sleep again. The constructor writes its times relative to
 * zero, so pointer, shake, update and optionChanged go through time(), which shifts them to the
 * clock once. Once all flies sleep with settled glow, the scene can rest until the next outing.
 */
#include "TessalyEngine/Scenes/Picture/FireflyMeadowScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"
#include "TessalyEngine/Scenes/Picture/PictureSceneOptions.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {
namespace {

namespace O = PictureSceneOptions;

// Stands for an outing that never comes: no time reaches it, and the shift in time() leaves it
// infinite.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// every is the average number of seconds between outings, always the share of flies kept in the
// air; 0 turns either off. With 0.35 and 60 flies, update goes on waking them until 21 are out.
struct Wander {
    const char* id;
    const char* title;
    double every;
    double always;
};
constexpr Wander kWanders[] = {{"sleep", "They Sleep", 0, 0},
                               {"now", "Now and Then", 90, 0},
                               {"always", "Always Flying (more memory)", 0, 0.35}};

} // namespace

const std::vector<std::pair<std::string, std::string>>& FireflyMeadowScene::pictures() {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"meadow", "Meadow"}, {"desktop", "Your Desktop Picture"}};
    return table;
}

const SceneDescriptor& FireflyMeadowScene::descriptor() {
    static const SceneDescriptor made = [] {
        SceneDescriptor d;
        d.id = "firefly-meadow";
        d.title = "Firefly Meadow";
        d.blurb = "Fireflies gather around the pointer and scatter when you click. Leave them be "
                  "and they settle in the grass to sleep.";
        // The choice starts without values and is filled from kWanders, so the ids offered are the
        // ones wandering() looks up.
        auto wander = O::choice("wander", "On Their Own", "now", {}, "Behaviour", false);
        for (const Wander& row : kWanders) wander.values.push_back({row.id, row.title});
        auto picture = O::pictureChoice("Picture", "meadow", pictures(), "Meadow");
        // Defaults stand here as text and again in the accessors below, so a new default has to be
        // changed in both places.
        d.options = std::vector<SceneDescriptor::Option>{
            O::amount("count", "Fireflies", "60", {{"25", "A Few"}, {"60", "Some"}, {"120", "Lots"}},
                      10, 160, 5, "Fireflies", true),
            O::colour("light", "Light Colour", "#ffcf5c",
                      {{"#ffcf5c", "Amber"},
                       {"#c8ff5a", "Lime"},
                       {"#7fd8ff", "Ice Blue"},
                       {"#ff86c8", "Rose"}},
                      "Fireflies", true),
            O::amount("glow", "Glow", "1", {{"0.6", "Soft"}, {"1", "Bright"}, {"1.5", "Dazzling"}},
                      0.4, 1.6, 0.1, "Fireflies", true),
            O::choice("mood", "When You Come Near", "follow",
                      {{"follow", "They Follow"}, {"flee", "They Hide"}}, "Behaviour", false),
            wander,
            picture,
            O::amount("night", "Night", "0.45", {{"0", "As It Is"}, {"0.45", "Dusk"}, {"0.75", "Dark"}},
                      0, 0.9, 0.05, "Meadow", false)};
        d.presets = std::vector<SceneDescriptor::Preset>{
            O::preset("summer", "Summer Night", {{"light", "#ffcf5c"}, {"glow", "1"}}),
            O::preset("forest", "Forest", {{"light", "#c8ff5a"}, {"glow", "1"}}),
            O::preset("blue", "Blue Hour", {{"light", "#7fd8ff"}, {"glow", "1"}}),
            O::preset("enchanted", "Enchanted", {{"light", "#ff86c8"}, {"glow", "1.5"}})};
        return d;
    }();
    return made;
}

FireflyMeadowScene::FireflyMeadowScene(double w, double h,
                                       const SceneOptionValues& options, std::uint64_t seed, SceneClock clock)
    : SnapshotScene(descriptor(), w, h, options), mNow(standingIfNone(std::move(clock))), mRandom(seed) {
    makeFlies(static_cast<std::size_t>(count()));
    // The scene opens with every firefly out in the air above its home.
    for (Fly& fly : mFlies) {
        fly.asleep = false;
        fly.awakeUntil = mRandom.range(3, 7);
        fly.y = height() * mRandom.range(0.35, 0.85);
        pickWander(fly, 0);
    }
    scheduleOuting(0);
}

// Options.

int FireflyMeadowScene::count() const {
    // The fraction is cut before the clamp: 12.9 makes 12 flies, 0.5 makes 1.
    const double value = number("count", 60);
    return static_cast<int>(std::clamp(std::trunc(value), 1.0, double(maxFlies)));
}

SceneColor FireflyMeadowScene::light() const {
    return colour("light", "#ffcf5c");
}

double FireflyMeadowScene::glowSize() const { return number("glow", 1); }
double FireflyMeadowScene::night() const {
    return std::clamp(number("night", 0.45), 0.0, 0.9);
}
std::string FireflyMeadowScene::picture() const {
    return option("picture").value_or("meadow");
}
bool FireflyMeadowScene::flees() const { return option("mood").value_or("") == "flee"; }

std::pair<double, double> FireflyMeadowScene::wandering() const {
    const auto value = option("wander");
    if (value)
        for (const Wander& row : kWanders)
            if (*value == row.id) return {row.every, row.always};
    // No choice, or an unknown one, behaves like the "now" row.
    return {90, 0};
}

int FireflyMeadowScene::flying() const {
    // Flies on their way home count as well, since asleep is set only on landing.
    return static_cast<int>(
        std::count_if(mFlies.begin(), mFlies.end(), [](const Fly& fly) { return !fly.asleep; }));
}

// Clock and births.

double FireflyMeadowScene::time() {
    const double t = mNow();
    // Runs on the first call only. On a clock that then reads 1000, a fly awake until 5 gets 1005;
    // without the shift its opening flight would already be over.
    if (!mRebased) {
        mRebased = true;
        mNextOuting += t;
        for (Fly& fly : mFlies) {
            fly.awakeUntil += t;
            fly.nextWander += t;
        }
    }
    return t;
}

void FireflyMeadowScene::makeFlies(std::size_t n) {
    // Shrinking drops flies from the end, so those that stay keep their array index and with it
    // the depth the renderer derives from it.
    if (mFlies.size() > n) mFlies.resize(n);
    while (mFlies.size() < n) mFlies.push_back(makeFly());
}

FireflyMeadowScene::Fly FireflyMeadowScene::makeFly() {
    Fly fly;
    // The draws from mRandom come in a fixed order, so adding or moving one changes the meadow a
    // given seed produces.
    fly.x = mRandom.range(0, width());
    fly.y = height() * mRandom.range(0.82, 0.97);
    fly.period = mRandom.range(2.2, 5.5);
    fly.phase = mRandom.range(0, 1);
    fly.restGlow = mRandom.range(0.12, 0.32);
    fly.angle = mRandom.range(0, 2 * std::numbers::pi);
    fly.orbit = mRandom.range(30, 130);
    fly.spin = mRandom.unit() < 0.5 ? -1 : 1;
    fly.homeX = fly.x;
    fly.homeY = fly.y;
    fly.glow = 0.2;
    fly.asleep = true;
    return fly;
}

// Sets the target and the time to drop it together. A caller that wants another time has to set
// nextWander afterwards, as the click in pointer does.
void FireflyMeadowScene::pickWander(Fly& fly, double t) {
    fly.wanderX = width() * mRandom.range(0.05, 0.95);
    fly.wanderY = height() * mRandom.range(0.3, 0.88);
    fly.nextWander = t + mRandom.range(2.5, 6);
}

void FireflyMeadowScene::scheduleOuting(double t) {
    const double every = wandering().first;
    // An interval of 90 seconds comes out between 63 and 117.
    mNextOuting = every > 0 ? t + every * mRandom.range(0.7, 1.3) : kInfinity;
}

// The protocol.

void FireflyMeadowScene::resized(double oldWidth, double oldHeight) {
    // Places scale with the scene, while velocities and orbits keep their size in points.
    const double sx = width() / oldWidth;
    const double sy = height() / oldHeight;
    for (Fly& fly : mFlies) {
        fly.x *= sx;
        fly.homeX *= sx;
        fly.wanderX *= sx;
        fly.y *= sy;
        fly.homeY *= sy;
        fly.wanderY *= sy;
    }
}

FireflyMeadowSnapshot FireflyMeadowScene::snapshot() const {
    return {.width = width(),
            .height = height(),
            .picture = picture(),
            .light = light(),
            .glowSize = glowSize(),
            .night = night(),
            .flies = mFlies};
}

bool FireflyMeadowScene::optionChanged(const std::string& id) {
    if (id == "count") {
        const std::size_t old = mFlies.size();
        makeFlies(static_cast<std::size_t>(count()));
        // Has to come before the new flies get absolute times, because a first call to time()
        // would shift those as well. If the count fell, the loop below has no turns.
        const double t = time();
        for (std::size_t i = old; i < mFlies.size(); ++i) {
            Fly& fly = mFlies[i];
            fly.asleep = false;
            fly.awakeUntil = t + mRandom.range(2, 4);
            pickWander(fly, t);
        }
        ++mLooksVersion;
        return true;
    }
    if (id == "light" || id == "glow" || id == "picture" || id == "night") {
        ++mLooksVersion;
        return true;
    }
    // The new rhythm counts from now. A changed mood needs no step here, as flees() reads the
    // option each time.
    if (id == "wander") scheduleOuting(time());
    return false;
}

void FireflyMeadowScene::pointer(ScenePointerKind kind, double x, double y) {
    const double t = time();
    if (kind == ScenePointerKind::leave) {
        mPointerAt.reset();
        return;
    }
    if (kind == ScenePointerKind::up) return;
    mPointerAt = {x, y};
    mPointerMovedAt = t;
    if (kind == ScenePointerKind::down) {
        // Until then move neither draws flies to the pointer nor drives them from it, so the push
        // below can play out.
        mScatteredUntil = t + 2.5;
        for (Fly& fly : mFlies) {
            const double dx = fly.x - x;
            const double dy = fly.y - y;
            // The floor of 1 avoids a division by zero for a fly exactly under the click, which
            // then gets only the upward 40.
            const double d = std::max(std::hypot(dx, dy), 1.0);
            if (!(d < 420)) continue;
            fly.asleep = false;
            // The push falls off in a straight line: close to 380 at the pointer, 220 at 210
            // points, near 60 at the rim.
            const double o = (1 - d / 420) * 320 + 60;
            fly.vx += dx / d * o;
            fly.vy += dy / d * o - 40;
            fly.awakeUntil = std::max(fly.awakeUntil, t + mRandom.range(3, 5));
            pickWander(fly, t);
            fly.nextWander = t + 1.5;
        }
        return;
    }
    const bool flee = flees();
    for (Fly& fly : mFlies) {
        const double d = std::hypot(fly.x - x, fly.y - y);
        // When flies follow, a sleeping one wakes if the pointer is within 160 points sideways at
        // whatever height, so passing above the grass is enough. When they flee, 220 is also the
        // distance at which move turns them away.
        const bool wakes = flee ? d < 220
                                : (fly.asleep && std::abs(fly.x - x) < 160) || d < 340;
        if (!wakes) continue;
        fly.asleep = false;
        fly.awakeUntil = std::max(fly.awakeUntil, t + (flee ? 2.5 : 6));
    }
}

void FireflyMeadowScene::shake() {
    const double t = time();
    for (Fly& fly : mFlies) {
        fly.asleep = false;
        fly.vy -= mRandom.range(80, 220);
        // Replaces the time outright, where pointer keeps the later one, so a fly meant to stay
        // out longer may now head home sooner.
        fly.awakeUntil = t + mRandom.range(5, 9);
        pickWander(fly, t);
    }
}

bool FireflyMeadowScene::update(double elapsed) {
    const double t = time();
    const auto [every, always] = wandering();
    if (every > 0 && t >= mNextOuting) {
        const int k = static_cast<int>(mRandom.range(4, 9));
        // The same fly can be drawn twice, so n is an upper bound. With no flies n is 0, which
        // keeps the remainder below from dividing by zero.
        const int n = std::min(k, static_cast<int>(mFlies.size()));
        for (int i = 0; i < n; ++i) {
            Fly& fly = mFlies[mRandom.next() % mFlies.size()];
            fly.asleep = false;
            fly.awakeUntil = std::max(fly.awakeUntil, t + mRandom.range(5, 9));
            pickWander(fly, t);
        }
        // Counted from t and not from the time that was due, so a long pause is followed by one
        // outing and not a row of them.
        scheduleOuting(t);
    }
    if (always > 0 && !mFlies.empty()) {
        // Flies heading home do not count as out. At most one is woken per update, and the draw
        // may hit one already flying, so the share fills up gradually.
        const auto out = std::count_if(mFlies.begin(), mFlies.end(),
                                       [t](const Fly& fly) { return t < fly.awakeUntil; });
        if (always * double(mFlies.size()) > double(out)) {
            Fly& fly = mFlies[mRandom.next() % mFlies.size()];
            fly.asleep = false;
            fly.awakeUntil = t + mRandom.range(10, 25);
            pickWander(fly, t);
        }
    }
    const bool following = mPointerAt && t - mPointerMovedAt < 6 && t >= mScatteredUntil;
    // A late frame counts as a tenth of a second at most, so flies do not leap after a stall.
    const double dt = std::min(elapsed, 0.1);
    for (Fly& fly : mFlies) move(fly, dt, t, following);
    return !restsAt(t);
}

bool FireflyMeadowScene::restsAt(double t) const {
    const auto [every, always] = wandering();
    // The same 0.01 at which move snaps a sleeping fly's glow to its resting value.
    for (const Fly& fly : mFlies)
        if (!fly.asleep || !(std::abs(fly.glow - fly.restGlow) < 0.01)) return false;
    if (every > 0 && t >= outingAt(t)) return false;
    return always == 0;
}

bool FireflyMeadowScene::isAtRest() const { return restsAt(mNow()); }

std::optional<double> FireflyMeadowScene::wakeAfter() const {
    if (wandering().first > 0) {
        const double t = mNow();
        // An overdue outing still gives a short positive wait.
        return std::max(outingAt(t) - t, 0.05);
    }
    return std::nullopt;
}

void FireflyMeadowScene::move(Fly& fly, double dt, double t, bool following) {
    if (fly.asleep) {
        fly.glow += std::min(2 * dt, 1.0) * (fly.restGlow - fly.glow);
        if (std::abs(fly.glow - fly.restGlow) < 0.01) fly.glow = fly.restGlow;
        return;
    }
    const bool out = t < fly.awakeUntil;
    double targetX = fly.homeX, targetY = fly.homeY, cap = 70;
    if (out) {
        const bool flee = flees();
        // Fleeing flies wander too, until the pointer comes close enough for the check further
        // down to replace their target.
        if (!following || flee || !mPointerAt) {
            if (t >= fly.nextWander) pickWander(fly, t);
            targetX = fly.wanderX;
            targetY = fly.wanderY;
            cap = 55;
        } else {
            // Tighter orbits turn faster: 1.5 radians a second at 40 points, 0.9 at 100. The
            // factor 0.6 flattens the circle into an ellipse.
            fly.angle += dt * fly.spin * (40 / fly.orbit + 0.5);
            targetX = mPointerAt->first + fly.orbit * std::cos(fly.angle);
            targetY = mPointerAt->second + fly.orbit * std::sin(fly.angle) * 0.6;
            cap = 160;
        }
        if (flee && mPointerAt && t - mPointerMovedAt < 6 && t >= mScatteredUntil) {
            const double dx = fly.x - mPointerAt->first;
            const double dy = fly.y - mPointerAt->second;
            const double d = std::hypot(dx, dy);
            // This close, dividing by d could fail or blow up, so the raw offset is scaled
            // instead.
            if (d < 1) {
                targetX = fly.x + dx * 200;
                targetY = fly.y + dy * 200;
                cap = 190;
            } else if (d < 220) {
                targetX = fly.x + dx / d * 200;
                targetY = fly.y + dy / d * 200;
                cap = 190;
            }
        }
    }
    const double m = std::hypot(targetX - fly.x, targetY - fly.y);
    double wantX = 0, wantY = 0;
    if (m > 0.01) {
        // With the homeward cap of 70, a fly starts to slow 50 points from its target; at 20
        // points it wants 28 points a second.
        const double speed = std::min(1.4 * m, cap);
        wantX = (targetX - fly.x) / m * speed;
        wantY = (targetY - fly.y) / m * speed;
    }
    // The sway fades over the last 60 points to home, 11 at 30 points, so that a fly can become
    // slow enough to land.
    const double a = out ? 22 : 22 * std::min(m / 60, 1.0);
    const double k = std::min(2.2 * dt, 1.0);
    fly.vx += k * (wantX + a * std::sin(1.7 * t + 9 * fly.phase) - fly.vx);
    fly.vy += k * (wantY + a * 0.7 * std::cos(1.3 * t + 7 * fly.phase) - fly.vy);
    fly.x = std::clamp(fly.x + dt * fly.vx, -20.0, width() + 20);
    fly.y = std::clamp(fly.y + dt * fly.vy, -20.0, height() + 20);
    // The fraction of the blink cycle that has passed. The flash is a half sine over the first 22
    // percent, peaking at 1 when c is 0.11, so a period of 5 seconds flashes for 1.1.
    const double c = fly.phase + t / fly.period - std::floor(fly.phase + t / fly.period);
    const double g = c < 0.22 ? 0.14 + 0.86 * std::sin(std::numbers::pi * c / 0.22) : 0.14;
    fly.glow += std::min(10 * dt, 1.0) * (g - fly.glow);
    // Landing needs a fly that is due home, within 3 points of it and slower than 20 points a
    // second (400 is 20 squared). Its glow then eases to rest in the asleep branch above.
    if (!out && m < 3 && fly.vx * fly.vx + fly.vy * fly.vy < 400) {
        fly.x = fly.homeX;
        fly.y = fly.homeY;
        fly.vx = 0;
        fly.vy = 0;
        fly.asleep = true;
    }
}

} // namespace tessaly
