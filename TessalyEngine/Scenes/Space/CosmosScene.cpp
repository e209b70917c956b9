#include "TessalyEngine/Scenes/Space/CosmosScene.hpp"

#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"
#include "TessalyEngine/Scenes/Space/SpaceMotion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {
namespace {

using Option = SceneDescriptor::Option;
using Kind = SceneDescriptor::Option::Kind;

constexpr double kDegree = std::numbers::pi / 180;
constexpr double kAzimuth = 0.4363323129985824;
constexpr double kTilt = 0.9773843811168246;

} // namespace

double CosmosScene::Nova::strength() const {
    if (age >= 7) return 0;
    return std::exp(-age / 2.2) * (1 - std::exp(-age / 0.12));
}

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
        for (const Galaxy& g : galaxies())
            galaxyValues.push_back({g.id, g.title});
        SceneDescriptor d;
        d.id = "cosmos";
        d.title = "Deep Space";
        d.blurb = "A spiral galaxy turns among stars and far galaxies. Move the pointer to fly "
                  "around it; click and a star goes supernova.";
        d.options = std::vector<Option>{
            {.id = "galaxy",
             .title = "Galaxy",
             .kind = Kind::choice,
             .defaultValue = "pinwheel",
             .values = galaxyValues,
             .randomisable = true,
             .group = "Galaxy"},
            {.id = "size",
             .title = "Size",
             .kind = Kind::choice,
             .defaultValue = "medium",
             .values = {{"small", "Small"}, {"medium", "Medium"}, {"large", "Large"}},
             .randomisable = true,
             .group = "Galaxy"},
            SpaceMotion::starsOption(),
            {.id = "far",
             .title = "Distant Galaxies",
             .kind = Kind::toggle,
             .defaultValue = "true",
             .group = "Space"},
            SpaceMotion::motionOption(),
        };
        return d;
    }();
    return descriptor;
}

CosmosScene::CosmosScene(double width, double height, const SceneOptionValues& given,
                         std::uint64_t seed)
    : width(std::max(1.0, width)), height(std::max(1.0, height)),
      options(descriptor().resolve(given)), mRandom(seed) {
    turn = mRandom.range(0, 2 * std::numbers::pi);
}

std::string CosmosScene::option(const std::string& id) const {
    return SceneOptions::text(options, id).value_or("");
}

const CosmosScene::Galaxy& CosmosScene::galaxy() const {
    const std::string id = option("galaxy");
    for (const Galaxy& g : galaxies())
        if (g.id == id) return g;
    return galaxies().front();
}

double CosmosScene::distance() const {
    const std::string size = option("size");
    if (size == "small") return 4.4;
    if (size == "large") return 2.7;
    return 3.4;
}

SpaceCamera CosmosScene::camera() const {
    return SpaceCamera::orbit(distance(), azimuth, std::numbers::pi / 2 - tilt,
                              std::numbers::pi / 10, 42 * kDegree, -0.05 * aspect(), 0.03);
}

double CosmosScene::stars() const {
    return SceneOptions::number(options, "stars", 1);
}

bool CosmosScene::showsFarGalaxies() const {
    return option("far") != "false";
}
bool CosmosScene::movesAlways() const {
    return option("motion") == "always";
}

Vec3 CosmosScene::place(const Nova& nova) const {
    return {nova.x * std::cos(turn) + nova.z * std::sin(turn), 0,
            nova.z * std::cos(turn) - nova.x * std::sin(turn)};
}

void CosmosScene::resize(double w, double h) {
    w = std::max(1.0, w);
    h = std::max(1.0, h);
    if (w == width && h == height) return;
    width = w;
    height = h;
    ++version;
}

bool CosmosScene::setOption(const std::string& id, const std::string& value) {
    if (!SceneOptions::change(options, descriptor(), id, value)) return false;
    if (id == "galaxy") novas.clear();
    ++version;
    return true;
}

void CosmosScene::pointer(ScenePointerKind kind, double x, double y) {
    if (kind == ScenePointerKind::leave) return;
    const double fx = std::clamp(x / width, 0.0, 1.0);
    const double fy = std::clamp(y / height, 0.0, 1.0);
    targetAzimuth = kAzimuth + (2 * fx - 1) * 0.41887902047863906;
    targetTilt = kTilt + (2 * fy - 1) * 0.17453292519943295;
    mAwake = 8;
    if (kind != ScenePointerKind::down) return;
    if (const auto hit = camera().onPlane(fx, fy, aspect())) {
        const double c = std::cos(turn), s = std::sin(turn);
        explode(hit->x * c - hit->z * s, hit->x * s + hit->z * c);
    }
}

void CosmosScene::explode(double x, double z) {
    if (!(x * x + z * z < 0.5184)) return;
    if (static_cast<int>(novas.size()) >= maxNovas) novas.erase(novas.begin());
    novas.push_back({.x = x, .z = z, .age = 0});
    ++version;
}

void CosmosScene::shake() {
    mAwake = std::max(mAwake, 8.0);
    for (int i = 0; i < 3; ++i) {
        const double r = mRandom.range(0.1, 0.5);
        const double a = mRandom.range(0, 2 * std::numbers::pi);
        if (static_cast<int>(novas.size()) >= maxNovas) novas.erase(novas.begin());
        novas.push_back({.x = r * std::cos(a), .z = r * std::sin(a), .age = 0});
        ++version;
    }
}

bool CosmosScene::update(double elapsed) {
    const double dt = std::clamp(elapsed, 0.0, 0.1);
    mAwake = std::max(mAwake - dt, 0.0);
    activity = SpaceMotion::approach(activity, movesAlways() || mAwake > 0 || !novas.empty(), dt);
    turn += dt * activity * 0.021 * galaxy().turns;
    if (std::abs(turn) >= 2 * std::numbers::pi) turn = std::fmod(turn, 2 * std::numbers::pi);
    SpaceMotion::glide(azimuth, targetAzimuth, tilt, targetTilt, std::min(dt * 2, 1.0));
    for (Nova& nova : novas)
        nova.age += dt;
    std::erase_if(novas, [](const Nova& nova) { return nova.age >= 7; });
    ++version;
    return !isAtRest();
}

bool CosmosScene::isAtRest() const {
    if (movesAlways()) return false;
    return activity == 0 && mAwake <= 0 &&
           SpaceMotion::settled(azimuth, targetAzimuth, tilt, targetTilt) && novas.empty();
}

std::optional<int> CosmosScene::frameRateLimit() const {
    if (movesAlways() && mAwake <= 0 && novas.empty()) return 30;
    return std::nullopt;
}

} // namespace tessaly
