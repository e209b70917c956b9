/*
 * Simulates a table of dice: options become shapes, colours and bodies, and update advances the
 * rigid body world in fixed steps. Bodies in the world and entries in kinds run in parallel by
 * index, and lay is what replaces both together. Shapes must exist before dice are laid, because a
 * body refers to its shape by index. Random draws come from one seeded generator, so their number
 * and order decide where later dice land. Changes of look leave the dice lying, while changes of
 * size or set lay them anew and roll them.
 */
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneOptionTable.hpp"
#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tessaly {
namespace {

namespace T = SceneOptionTable;

using Option = SceneDescriptor::Option;
using Kind = SceneDescriptor::Option::Kind;

// Seconds of simulation per step. It is fixed so that the motion does not depend on the frame
// rate.
constexpr double kStep = 1.0 / 120;
// Also the fallback when the table option cannot be parsed. Its parsed result is dereferenced
// without a check, so this text must stay valid.
constexpr const char* kDefaultTable = "gradient:#14172a,#04050a";

// Clamps into [lo, hi]; a range that a very narrow view turns inside out collapses to its middle.
double clampRange(double value, double lo, double hi) {
    // std::clamp is undefined when lo exceeds hi, so that case is taken first: for lo = 2 and hi =
    // -2 the result is 0 for any value.
    if (lo > hi) return (lo + hi) / 2;
    return std::clamp(value, lo, hi);
}

// A value drawn evenly from −half … half.
double spread(SceneRandom& random, double half) {
    return random.unit() * (2 * half) - half;
}

// A vector of three values drawn evenly from −half … half each, x first.
Vec3 spread(SceneRandom& random, const Vec3& half) {
    // Separate statements fix the order of the draws. As plain function arguments they could be
    // evaluated in any order, and one seed could then give different throws.
    const double x = spread(random, half.x);
    const double y = spread(random, half.y);
    return {x, y, spread(random, half.z)};
}

} // namespace

// Each look names a material by its id in materials() and carries matching palettes for dice and
// numbers. The first look repeats the default values of those three options in descriptor(), so
// the two should be edited together.
const std::vector<DiceScene::Look>& DiceScene::looks() {
    static const std::vector<Look> table = {
        {"classic", "Classic", "matte", "#f0e4bd,#e58d7c,#f0e4bd,#eadfc4",
         "#27345f,#7c1d22,#27345f,#7c1d22"},
        {"amethyst", "Amethyst", "resin", "#6a45d6,#3848b8,#8a58e0,#4b2fa3",
         "#f4f0ff,#eef1ff,#ffffff,#e9e2ff"},
        {"ruby", "Ruby", "resin", "#b0123a,#f2ede4,#8c0f2f,#f2ede4",
         "#ffe9d6,#b0123a,#ffd9a8,#8c0f2f"},
        {"brass", "Brass", "metal", "#c9a15a,#b98652,#d8bb77,#8f6a3d",
         "#2a1c0c,#24160a,#2a1c0c,#f6e3b8"},
        {"pearl", "Pearl", "pearl", "#f1f1ee,#c9ccd2,#fbfbf8,#9fa4ad",
         "#22242b,#16181d,#22242b,#ffffff"},
    };
    return table;
}

// The first entry is what applyLooks falls back to for an unknown id, so the list must not be
// empty.
const std::vector<DiceScene::Material>& DiceScene::materials() {
    static const std::vector<Material> table = {
        {"matte", "Matte", 0.42, 0.35, 0},
        {"resin", "Glossy Resin", 0.2, 0.95, 0},
        {"metal", "Metal", 0.32, 0.2, 0.85},
        {"pearl", "Pearl", 0.28, 0.7, 0.1},
    };
    return table;
}

// The order in which a mixed set is dealt. It has 13 entries, the default count, so a default
// table shows exactly one round of it.
const std::vector<DieKind>& DiceScene::mixedSet() {
    using enum DieKind;
    static const std::vector<DieKind> set = {d20, d6,  d12, d10, d8, d4, d20,
                                             d6,  d10, d12, d8,  d6, d4};
    return set;
}

// Built once on first use and shared by all scenes. The looks feed both palette lists and the
// presets, and the materials feed their own choice list, so a new entry in either table shows up
// here by itself.
const SceneDescriptor& DiceScene::descriptor() {
    static const SceneDescriptor descriptor = [] {
        std::vector<Option::Value> dice, numbers, materialValues;
        for (const Look& look : looks()) {
            dice.push_back({look.dice, look.title});
            numbers.push_back({look.number, look.title});
        }
        for (const Material& m : materials())
            materialValues.push_back({m.id, m.title});
        std::vector<Option> options = {
            T::of(Kind::palette, "diceColours", "Dice", "#f0e4bd,#e58d7c,#f0e4bd,#eadfc4", dice,
                  "Colours", true),
            {.id = "table",
             .title = "Table",
             .kind = Kind::background,
             .defaultValue = kDefaultTable,
             .values = {{"gradient:#14172a,#04050a", "Midnight"},
                        {"gradient:#1d5a3c,#082116", "Green Felt"},
                        {"gradient:#4a1424,#14050a", "Wine"},
                        {"gradient:#3a4250,#12151b", "Slate"},
                        {"gradient:#e6d8bd,#a8936d", "Sand"}},
             .randomisable = true,
             .group = "Colours"},
            T::choice("set", "Set", "mixed",
                      {{"mixed", "Mixed"}, {"d6", "D6"}, {"d20", "D20"}, {"surprise", "Surprise"}},
                      "Dice", false),
            T::amount("count", "How Many", "13",
                      {{"1", "1"}, {"5", "5"}, {"13", "13"}, {"20", "20"}, {"30", "30"}}, 1, 30, 1,
                      "Dice", false),
            T::choice("size", "Size", "1", {{"0.7", "Small"}, {"1", "Medium"}, {"1.3", "Large"}},
                      "Dice", false),
            T::choice("material", "Material", "matte", materialValues, std::nullopt, true, true),
            T::of(Kind::palette, "numberColours", "Number Colours",
                  "#27345f,#7c1d22,#27345f,#7c1d22", numbers, std::nullopt, false, true),
            T::amount("bounce", "Bounce", "0.38",
                      {{"0.15", "Soft"}, {"0.38", "Normal"}, {"0.6", "Lively"}}, 0.1, 0.7, 0.01,
                      std::nullopt, false, true),
            T::of(Kind::toggle, "randomKinds", "Random Each Roll", "false", {}, "Dice", false,
                  true),
        };
        // Each die kind gets its own toggle, whose id is the kind's raw name; enabledKinds looks
        // the toggles up by the same name.
        for (const DieKind kind : allDieKinds) {
            std::string title(rawValue(kind));
            // The title is the raw name in capitals. The cast to unsigned char is needed because
            // toupper is undefined for negative values.
            for (char& c : title)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            options.push_back({.id = std::string(rawValue(kind)),
                               .title = title,
                               .kind = Kind::toggle,
                               .defaultValue = "true",
                               .group = "Dice",
                               .advanced = true});
        }
        std::vector<SceneDescriptor::Preset> presets;
        for (const Look& look : looks())
            presets.push_back({look.id,
                               look.title,
                               {{"material", look.material},
                                {"diceColours", look.dice},
                                {"numberColours", look.number}}});
        SceneDescriptor d;
        d.id = "dice";
        d.title = "Dice";
        d.blurb = "Push the dice with the pointer, pick one up and throw it, or shake to roll them "
                  "all.";
        d.options = std::move(options);
        d.presets = std::move(presets);
        d.legacyPresetOption = "style";
        return d;
    }();
    return descriptor;
}

// The order matters: size and bounce are set before buildShapes, which scales by the one and
// carries the other over, and shapes come before lay. The places that lay picks are then replaced
// by scatter, yet both draw from the generator, so leaving one out changes the layout that a seed
// gives.
DiceScene::DiceScene(double width, double height, const SceneOptionValues& given,
                     std::uint64_t seed, SceneClock clock)
    : SceneBasics(descriptor(), width, height, given),
      background(*SceneBackground::parsing(kDefaultTable)), random(seed),
      now(standingIfNone(std::move(clock))) {
    applyLooks();
    size = number("size", 1);
    world.restitution = number("bounce", 0.38);
    buildShapes();
    placeWalls();
    lay(chooseKinds());
    scatter();
}

// An option without a value reads as empty text, which the callers treat like any unknown value.
std::string DiceScene::text(std::string_view id) const {
    return option(id).value_or("");
}

// Reads the looks from the options without touching the bodies. An unknown material becomes the
// first one, an unreadable palette becomes empty and is handled in colours(), and an unreadable
// table becomes the default.
void DiceScene::applyLooks() {
    material = materials().front();
    for (const Material& m : materials())
        if (m.id == text("material")) material = m;
    diceColours = SceneColor::palette(text("diceColours")).value_or(std::vector<SceneColor>{});
    numberColours = SceneColor::palette(text("numberColours")).value_or(std::vector<SceneColor>{});
    background =
        SceneBackground::parsing(text("table")).value_or(*SceneBackground::parsing(kDefaultTable));
    // Raised here and in lay, the two places where the dice's colours or kinds can change.
    ++looksVersion;
}

// Starts a new world, since the shapes depend on the size, and carries over gravity, bounce and
// the bodies. The shapes are added in the order of allDieKinds each time, so the shape indices
// stored in the old bodies still point to the same kinds.
void DiceScene::buildShapes() {
    RigidWorld fresh;
    fresh.gravity = world.gravity;
    fresh.restitution = world.restitution;
    // Copied before the world is replaced, which would otherwise take the bodies with it.
    const std::vector<RigidBody> old = world.bodies;
    world = std::move(fresh);
    shapeIndex.clear();
    for (const DieKind kind : allDieKinds)
        shapeIndex[kind] = world.add(ConvexShape(points(kind), radius(kind) * size));
    placeWalls();
    for (const RigidBody& body : old)
        world.add(body, 1);
}

// Depends on the view's width and on gravity, so it has to run again after either changes.
void DiceScene::placeWalls() {
    const Vec3 g = world.gravity.normalized();
    // A wall grips when gravity presses toward it within 60 degrees of its normal, that is, when
    // it acts as a floor. With gravity along −y, the wall with normal (0, 1, 0) gives 1 > 0.5 and
    // grips, while the side walls give 0 and stay slick.
    auto grip = [&](const Vec3& normal) { return -(g.dot(normal)) > 0.5 ? 1.0 : 0.0; };
    // Walls never cross: in a view narrower than a die the two side walls meet in the middle.
    const double side = std::max(halfX() - 0.5, 0.0);
    world.planes = {
        StaticPlane({0, 0, 1}, 0, 1),
        StaticPlane({0, 0, -1}, -14, 0),
        StaticPlane({1, 0, 0}, -side, grip({1, 0, 0})),
        StaticPlane({-1, 0, 0}, -side, grip({-1, 0, 0})),
        StaticPlane({0, 1, 0}, -10.5, grip({0, 1, 0})),
        StaticPlane({0, -1, 0}, -10.5, grip({0, -1, 0})),
    };
}

std::vector<DieKind> DiceScene::enabledKinds() const {
    std::vector<DieKind> enabled;
    // A kind is off only when its option is exactly "false"; a missing value counts as on.
    for (const DieKind kind : allDieKinds)
        if (text(rawValue(kind)) != "false") enabled.push_back(kind);
    // With all kinds switched off d6 steps in, so the result is never empty and chooseKinds can
    // safely take remainders by its size.
    if (enabled.empty()) enabled.push_back(DieKind::d6);
    return enabled;
}

int DiceScene::count() const {
    return static_cast<int>(std::trunc(number("count", 13)));
}

// A set of one kind wins over everything else, then "surprise", which ignores the kind toggles.
// Otherwise the enabled kinds are drawn at random or dealt in a fixed order; the fixed deal uses
// no random numbers.
std::vector<DieKind> DiceScene::chooseKinds() {
    const int n = std::max(count(), 0);
    std::vector<DieKind> chosen;
    const std::string set = text("set");
    if (set == "d6" || set == "d20")
        return std::vector<DieKind>(n, set == "d6" ? DieKind::d6 : DieKind::d20);
    if (set == "surprise") {
        for (int i = 0; i < n; ++i)
            chosen.push_back(allDieKinds[random.next() % 6]);
        return chosen;
    }
    const auto enabled = enabledKinds();
    if (text("randomKinds") == "true") {
        for (int i = 0; i < n; ++i)
            chosen.push_back(enabled[random.next() % enabled.size()]);
        return chosen;
    }
    // The mixed order without the disabled kinds, repeated as often as needed. With only d6 and
    // d20 enabled the deal is d20, d6, d20, d6, d6, and the sixth die is a d20 again.
    std::vector<DieKind> deal;
    for (const DieKind kind : mixedSet())
        if (std::find(enabled.begin(), enabled.end(), kind) != enabled.end()) deal.push_back(kind);
    if (deal.empty()) deal = enabled;
    for (int i = 0; i < n; ++i)
        chosen.push_back(deal[static_cast<std::size_t>(i) % deal.size()]);
    return chosen;
}

// Replaces all bodies and records their kinds. A die takes over the place of the old one with the
// same index, and those beyond the old count get a drop point.
void DiceScene::lay(const std::vector<DieKind>& given) {
    const std::vector<RigidBody> old = world.bodies;
    world.removeAllBodies();
    for (std::size_t i = 0; i < given.size(); ++i) {
        // Lifted by half a unit, since a new shape or orientation may reach lower than the old one
        // did.
        const Vec3 position = i < old.size() ? old[i].position + Vec3{0, 0, 0.5} : dropPoint();
        const Quat orientation = random.rotation();
        world.add(RigidWorld::makeBody(shapeIndex[given[i]], position, orientation), 1);
    }
    kinds = given;
    // The body that was held no longer exists.
    held.reset();
    ++looksVersion;
}

// Picks a point within 80% of the table each way and well above it: y from −8.8 to 8.8, z from 3
// to 11, which stays under the lid at 14.
Vec3 DiceScene::dropPoint() {
    const double x = (2 * random.unit() - 1) * halfX() * 0.8;
    const double y = (random.unit() * 22 - 11) * 0.8;
    return {x, y, random.unit() * 8 + 3};
}

void DiceScene::scatter() {
    for (std::size_t i = 0; i < world.bodies.size(); ++i) {
        const Vec3 position = dropPoint();
        const Quat orientation = random.rotation();
        const Vec3 velocity = spread(random, {8, 8, 4});
        const Vec3 spin = spread(random, {10, 10, 10});
        world.change(static_cast<int>(i), [&](RigidBody& body) {
            body.position = position;
            body.orientation = orientation;
            body.velocity = velocity;
            body.angularVelocity = spin;
        });
    }
    // Restarts the time after which update puts restless dice to sleep.
    sinceDisturbed = 0;
}

// Throws the dice up from where they lie, at 16 to 26 units a second with some sideways speed and
// spin. When the kinds are random for each roll, the dice are laid anew first, so the throw
// applies to the new bodies.
void DiceScene::rollAll() {
    if (text("randomKinds") == "true" || text("set") == "surprise") lay(chooseKinds());
    for (std::size_t i = 0; i < world.bodies.size(); ++i) {
        Vec3 velocity;
        velocity.x = spread(random, 14);
        velocity.y = spread(random, 14);
        velocity.z = random.unit() * 10 + 16;
        const Vec3 spin = spread(random, {18, 18, 18});
        world.change(static_cast<int>(i), [&](RigidBody& body) {
            // A die in the hand is let go, in step with the reset of held below.
            body.isHeld = false;
            body.velocity = velocity;
            body.angularVelocity = spin;
        });
    }
    held.reset();
    sinceDisturbed = 0;
}

// Returns false and changes nothing when the value is not taken. Looks and bounce apply to the
// dice as they lie.
bool DiceScene::setOption(const std::string& id, const std::string& value) {
    if (!takeOption(id, value)) return false;
    if (id == "material" || id == "diceColours" || id == "numberColours" || id == "table") {
        applyLooks();
    } else if (id == "bounce") {
        if (const auto parsed = SceneOptions::finite(value)) world.restitution = *parsed;
    } else if (id == "size") {
        // The new size must be in place before buildShapes scales by it, and lay then makes the
        // bodies afresh from the new shapes.
        size = SceneOptions::finite(value).value_or(1);
        buildShapes();
        lay(kinds);
        rollAll();
    } else {
        // What remains are the options that decide which dice, and how many, are on the table.
        lay(chooseKinds());
        rollAll();
    }
    return true;
}

// Dice keep their relative place across the width: when the half width goes from 10 to 5, a die at
// x = 8 moves to 4. The depth of the table is fixed, so y is not scaled, merely kept in range. A
// change that leaves the half width alone moves nothing.
void DiceScene::resize(double newWidth, double newHeight) {
    const double oldHalf = halfX();
    takeSize(newWidth, newHeight);
    if (halfX() == oldHalf) return;
    placeWalls();
    // The lower bound avoids a division by zero when the old view had no width.
    const double s = halfX() / std::max(oldHalf, 1e-6);
    for (std::size_t i = 0; i < world.bodies.size(); ++i) {
        const double r = world.shapes()[world.bodies[i].shape].radius();
        Vec3 p = world.bodies[i].position;
        p.y = clampRange(p.y, r - 11, 11 - r);
        p.x = clampRange(p.x * s, r - halfX(), halfX() - r);
        world.move(static_cast<int>(i), p);
    }
}

// Gravity and wall grip are updated on each call, but sleeping dice are woken only by a clear
// change.
void DiceScene::setGravity(const Vec3& gravity) {
    world.gravity = gravity;
    placeWalls();
    // Measured from the gravity at the last waking, not from the last call, so a slow tilt adds up
    // until it counts.
    const double change = (gravity - gravityAtWake).length();
    const double magnitude = gravity.length();
    // The threshold is 15% of the gravity, but a fixed 0.15 when gravity is weak. At a magnitude
    // of 10 the change must exceed 1.5.
    const bool significant = magnitude <= 1 ? change > 0.15 : change > 0.15 * magnitude;
    if (!significant) return;
    gravityAtWake = gravity;
    for (std::size_t i = 0; i < world.bodies.size(); ++i)
        world.wake(static_cast<int>(i));
    sinceDisturbed = 0;
}

// Returns whether anything still moves or is held. Time that does not fill a step is kept: a frame
// of 0.02 s makes two steps and leaves about 0.0033 s for the next call.
bool DiceScene::update(double elapsed) {
    // A long pause counts as 0.05 s, about six steps, so that the simulation does not try to catch
    // up. Negative time counts as none.
    const double dt = elapsed > 0 ? std::min(elapsed, 0.05) : 0.0;
    if (world.isAtRest() && !held) {
        // Leftover time is dropped at rest, so the next throw starts from a full step.
        owed = 0;
        return false;
    }
    owed += dt;
    while (owed >= kStep) {
        carry();
        world.step(kStep);
        owed -= kStep;
        sinceDisturbed += kStep;
        // Dice that still jitter 12 simulated seconds after the last disturbance are put to sleep
        // by force, so the scene does come to rest. A held die suspends this.
        if (sinceDisturbed > 12 && !held)
            for (RigidBody& body : world.bodies)
                if (!body.isAsleep) {
                    body.isAsleep = true;
                    body.velocity = Vec3::zero();
                    body.angularVelocity = Vec3::zero();
                }
    }
    keepInside();
    return !world.isAtRest() || held.has_value();
}

// A last bound after the steps, with the same limits as the walls, for a body that was pushed
// through one. It is put back on the limit and loses its speed but keeps its spin.
void DiceScene::keepInside() {
    for (std::size_t i = 0; i < world.bodies.size(); ++i) {
        const RigidBody& body = world.bodies[i];
        if (body.isAsleep) continue;
        const Vec3 p = body.position;
        const Vec3 clamped{clampRange(p.x, 0.5 - halfX(), halfX() - 0.5),
                           std::clamp(p.y, -10.5, 10.5), std::clamp(p.z, 0.0, 14.0)};
        if ((clamped - p).length() > 1e-6)
            world.change(static_cast<int>(i), [&](RigidBody& b) {
                b.position = clamped;
                b.velocity = Vec3::zero();
            });
    }
}

// The same test by which update decides to do nothing.
bool DiceScene::isAtRest() const {
    return world.isAtRest() && !held;
}

// Each palette is cycled by its own length: with four colours, die 5 takes entry 1. With a single
// dice colour or no number colours, the ink is chosen dark or light by the body's luminance;
// otherwise the number colour is adjusted to be readable on the body.
DiceScene::Colours DiceScene::colours(int index) const {
    const std::size_t i = static_cast<std::size_t>(index);
    const SceneColor body =
        diceColours.empty() ? SceneColor::fromHex("#f0e4bd") : diceColours[i % diceColours.size()];
    if (diceColours.size() == 1 || numberColours.empty())
        return {body, SceneColor::fromHex(body.luminance() > 0.35 ? "#1f2433" : "#f7f4ea")};
    return {body, numberColours[i % numberColours.size()].readable(body, 3)};
}

// One ledge per body, measured from the projected centre by its shape's radius, which already
// includes the size. For radius 1 at a scale of 40 it spans 24.8 to either side, at 28.8 less than
// the centre's y.
std::vector<SceneLedge> DiceScene::weatherLedges() const {
    std::vector<SceneLedge> ledges;
    for (std::size_t i = 0; i < world.bodies.size(); ++i) {
        const double r = world.shapes()[world.bodies[i].shape].radius();
        const ScreenPoint s = viewPoint(world.bodies[i].position);
        ledges.push_back({.id = static_cast<std::int64_t>(i),
                          .x0 = s.x - 0.62 * r * s.scale,
                          .x1 = s.x + 0.62 * r * s.scale,
                          .y = s.y - 0.72 * r * s.scale});
    }
    return ledges;
}

} // namespace tessaly
