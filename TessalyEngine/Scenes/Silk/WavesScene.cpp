/*
 * Supplies what sets this scene apart from its silk base class: a descriptor, a traits record and
 * a maker of layers. The constructor passes the traits record up, and that record carries pointers
 * to descriptor() and makeLayers(). makeLayers() turns a layer count and a random source into wave
 * parameters and keeps no state of its own.
 */
#include "TessalyEngine/Scenes/Silk/WavesScene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {

const SceneDescriptor& WavesScene::descriptor() {
    static const SceneDescriptor descriptor{
        .id = "waves",
        .title = "Waves",
        .blurb = "Soft dunes of light stacked down the screen, each lit along its crest. Push them "
                 "with the pointer; click for a wave.",
        .options = SilkScene::options({3, 8, 6}, "0.6"),
        .presets = SilkScene::presets()};
    return descriptor;
}

const SilkScene::Traits& WavesScene::traits() {
    static const Traits traits{Kind::waves, 0xA7E5, &WavesScene::descriptor,
                               &WavesScene::makeLayers};
    return traits;
}

WavesScene::WavesScene(double width, double height, const SceneOptionValues& options,
                       std::uint64_t seed, SceneClock clock)
    : SilkScene(traits(), width, height, options, seed, std::move(clock)) {}

// Dunes stacked from the top of the view to the bottom; later ones lie lower and in front.
std::vector<SilkLayer> WavesScene::makeLayers(int n, double, SceneRandom& random) {
    constexpr double pi = std::numbers::pi;
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * random.unit(); };
    const auto F = [](double x) { return static_cast<float>(x); };
    std::vector<SilkLayer> layers;
    for (int i = 0; i < n; ++i) {
        // The position runs from 0 to 1, so three layers get 0, 0.5 and 1 and crests near 0.14,
        // 0.5 and 0.86. A lone layer takes 0.5, which also avoids dividing by zero.
        const double b = n < 2 ? 0.5 : double(i) / (n - 1);
        // Each draw advances the shared random source, so adding, dropping or reordering draws
        // changes the picture a given seed gives.
        const double crest = 0.14 + 0.72 * b + uniform(-0.03, 0.03);
        const double left = std::clamp(0.1 + 0.65 * b + uniform(-0.06, 0.06), 0.05, 0.85);
        const double right = std::clamp(left + uniform(-0.2, 0.3), 0.0, 1.0);
        const double tilt = uniform(-0.08, 0.08);
        const double a1 = uniform(0.03, 0.07), f1 = uniform(1.2, 2.6), p1 = uniform(0, 2 * pi);
        const double a2 = uniform(0.012, 0.03), f2 = uniform(3.5, 5.5), p2 = uniform(0, 2 * pi);
        const double a3 = uniform(0.004, 0.01), f3 = uniform(8, 12), p3 = uniform(0, 2 * pi);
        layers.push_back({{{F(crest), F(tilt), F(left), F(right)},
                           {F(a1), F(f1), F(p1), F(a2)},
                           {F(f2), F(p2), F(a3), F(f3)},
                           {F(p3), 0, 0, 0}}});
    }
    return layers;
}

} // namespace tessaly
