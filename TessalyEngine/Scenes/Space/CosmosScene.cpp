/*
 * Keeps a slowly turning galaxy, a camera swing and a short list of novas, and describes them in a
 * snapshot. Novas are stored in the galaxy's own frame: pointer() turns a click back by the
 * current angle, and place() turns it forward again for each snapshot, so they travel with the
 * spiral arms. update() advances the turn, the swing and the ages, and lets the motion die down
 * once nothing calls for it. isAtRest() then reports that no more frames are needed.
 */
#include "TessalyEngine/Scenes/Space/CosmosScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneOptionTable.hpp"
#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"
#include "TessalyEngine/Scenes/Space/SpaceMotion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {
namespace {

namespace T = SceneOptionTable;

using Option = SceneDescriptor::Option;
using Kind = SceneDescriptor::Option::Kind;

constexpr double kDegree = std::numbers::pi / 180;
constexpr double kAzimuth = 0.4363323129985824;
// 56 degrees, measured from straight above the galaxy; camera() takes it from 90 degrees to get
// the elevation, 34.
constexpr double kTilt = 0.9773843811168246;

} // namespace

// Flashes up fast and fades slowly: 0 at age 0, about 0.8 at its peak near 0.36 s. By 7 s some
// 0.04 is left, which is cut to 0 at the age where update() removes the nova.
double CosmosScene::Nova::strength() const {
    if (age >= 7) return 0;
    return std::exp(-age / 2.2) * (1 - std::exp(-age / 0.12));
}

// An id serves as the option's value and as the name of the photograph, so changing one means
// renaming the file too. The first row is what galaxy() falls back to, so the table must not be
// empty.
const std::vector<CosmosScene::Galaxy>& CosmosScene::galaxies() {
    static const std::vector<Galaxy> table = {
        {"pinwheel", "Pinwheel Galaxy", 1.0, 0.2},
        {"whirlpool", "Whirlpool Galaxy", 1.0, 0.2},
        {"phantom", "NGC 1309", -1.0, 0.1},
    };
    return table;
}

const SceneDescriptor& CosmosScene::descriptor() {
    static const SceneDescriptor descriptor = [] {
        std::vector<Option::Value> galaxyValues;
        // The choices come from the table, so a new row shows up here by itself. The default below
        // must stay one of its ids.
        for (const Galaxy& g : galaxies())
            galaxyValues.push_back({g.id, g.title});
        SceneDescriptor d;
        d.id = "cosmos";
        d.title = "Deep Space";
        d.blurb = "A spiral galaxy turns among stars and far galaxies. Move the pointer to fly "
                  "around it; click and a star goes supernova.";
        d.options = std::vector<Option>{
            T::choice("galaxy", "Galaxy", "pinwheel", galaxyValues, "Galaxy", true),
            T::choice("size", "Size", "medium",
                      {{"small", "Small"}, {"medium", "Medium"}, {"large", "Large"}}, "Galaxy",
                      true),
            SpaceMotion::starsOption(),
            T::of(Kind::toggle, "far", "Distant Galaxies", "true", {}, "Space", false),
            SpaceMotion::motionOption(),
        };
        return d;
    }();
    return descriptor;
}

CosmosScene::CosmosScene(double width, double height, const SceneOptionValues& given,
                         std::uint64_t seed)
    : SnapshotScene(descriptor(), width, height, given), mRandom(seed) {
    mTurn = mRandom.range(0, 2 * std::numbers::pi);
}

// An unknown or unset option gives the first galaxy, so callers can use the result without a
// check.
const CosmosScene::Galaxy& CosmosScene::galaxy() const {
    const std::string id = option("galaxy").value_or("");
    for (const Galaxy& g : galaxies())
        if (g.id == id) return g;
    return galaxies().front();
}

// The galaxy keeps its size, and the camera moves instead: "large" is the nearest.
double CosmosScene::distance() const {
    if (optionIs("size", "small")) return 4.4;
    if (optionIs("size", "large")) return 2.7;
    return 3.4;
}

SpaceCamera CosmosScene::camera() const {
    return SpaceCamera::orbit(distance(), mSwing.first(), std::numbers::pi / 2 - mSwing.second(),
                              std::numbers::pi / 10, 42 * kDegree, -0.05 * aspect(), 0.03);
}

bool CosmosScene::movesAlways() const {
    return optionIs("motion", "always");
}

// Turns a nova from the galaxy's frame into the world. With a quarter turn, (0.3, 0) goes to (0,
// -0.3); the formula in pointer() takes that back to (0.3, 0). If one of them changes, the other
// must follow.
Vec3 CosmosScene::place(const Nova& nova) const {
    return {nova.x * std::cos(mTurn) + nova.z * std::sin(mTurn), 0,
            nova.z * std::cos(mTurn) - nova.x * std::sin(mTurn)};
}

CosmosSnapshot CosmosScene::snapshot() const {
    CosmosSnapshot s{.camera = camera(),
                     .distance = distance(),
                     .aspect = aspect(),
                     .galaxy = galaxy().id,
                     .core = galaxy().core,
                     .turn = mTurn,
                     .stars = number("stars", 1),
                     .farGalaxies = !optionIs("far", "false")};
    for (const Nova& nova : mNovas)
        s.novas.push_back({.place = place(nova), .strength = nova.strength()});
    return s;
}

bool CosmosScene::optionChanged(const std::string& id) {
    // The novas belong to places in the galaxy that was shown, and would hang at random spots in
    // the new one.
    if (id == "galaxy") mNovas.clear();
    return true;
}

void CosmosScene::pointer(ScenePointerKind kind, double x, double y) {
    if (kind == ScenePointerKind::leave) return;
    const double fx = std::clamp(x / width(), 0.0, 1.0);
    const double fy = std::clamp(y / height(), 0.0, 1.0);
    // The azimuth reaches 24 degrees to either side. The tilt runs from 46 degrees at the top of
    // the view to 66 at the bottom, so moving down lowers the camera towards the plane.
    mSwing.aim(kAzimuth + (2 * fx - 1) * 0.41887902047863906,
               kTilt + (2 * fy - 1) * 0.17453292519943295);
    mAwake = 8;
    if (kind != ScenePointerKind::down) return;
    if (const auto hit = camera().onPlane(fx, fy, aspect())) {
        const double c = std::cos(mTurn), s = std::sin(mTurn);
        explode(hit->x * c - hit->z * s, hit->x * s + hit->z * c);
    }
}

void CosmosScene::append(Nova nova) {
    if (static_cast<int>(mNovas.size()) >= maxNovas) mNovas.erase(mNovas.begin());
    mNovas.push_back(nova);
}

void CosmosScene::explode(double x, double z) {
    // 0.5184 is 0.72 squared, so a click farther out than that adds no nova: (0.6, 0.3) gives 0.45
    // and passes, (0.6, 0.4) gives 0.52 and does not. Written as a negation, the test also turns
    // away NaN.
    if (!(x * x + z * z < 0.5184)) return;
    append({.x = x, .z = z, .age = 0});
}

void CosmosScene::shake() {
    mAwake = std::max(mAwake, 8.0);
    for (int i = 0; i < 3; ++i) {
        // These radii lie well inside the limit of explode(), so the novas go straight to
        // append().
        const double r = mRandom.range(0.1, 0.5);
        const double a = mRandom.range(0, 2 * std::numbers::pi);
        append({.x = r * std::cos(a), .z = r * std::sin(a), .age = 0});
    }
}

bool CosmosScene::update(double elapsed) {
    // The galaxy and the camera move by at most a tenth of a second a frame; how long the scene
    // stays in use (awake, the novas' lives, the slowing down) follows the time that passed, as
    // for the black hole.
    const double passed = std::max(elapsed, 0.0);
    const double dt = std::min(passed, 0.1);
    mAwake = std::max(mAwake - passed, 0.0);
    mActivity =
        SpaceMotion::approach(mActivity, movesAlways() || mAwake > 0 || !mNovas.empty(), passed);
    // At full activity this is 0.021 radians a second, a full turn in about five minutes. The
    // galaxy's own factor sets the direction.
    mTurn += dt * mActivity * 0.021 * galaxy().turns;
    // Dropping whole turns changes nothing visible, as the angle is used only through sine and
    // cosine, and it keeps the number small. fmod keeps the sign, so it works for both directions.
    if (std::abs(mTurn) >= 2 * std::numbers::pi) mTurn = std::fmod(mTurn, 2 * std::numbers::pi);
    mSwing.glide(std::min(dt * 2, 1.0));
    for (Nova& nova : mNovas)
        nova.age += passed;
    std::erase_if(mNovas, [](const Nova& nova) { return nova.age >= 7; });
    return !isAtRest();
}

bool CosmosScene::isAtRest() const {
    if (movesAlways()) return false;
    // Tests activity for exactly 0, so it relies on approach() arriving there and not merely
    // coming close.
    return mActivity == 0 && mAwake <= 0 && mSwing.isSettled() && mNovas.empty();
}

std::optional<int> CosmosScene::frameRateLimit() const {
    // The slow drift alone looks smooth enough at 30 frames a second; a recent pointer event or a
    // live nova lifts the limit.
    if (movesAlways() && mAwake <= 0 && mNovas.empty()) return 30;
    return std::nullopt;
}

} // namespace tessaly
