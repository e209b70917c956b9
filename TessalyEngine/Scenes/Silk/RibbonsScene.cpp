/*
 * Describes the ribbons scene and generates its bands, with SilkScene supplying the rest through
 * the traits given to its constructor. The layer maker first draws a slant for the whole set, then
 * spaces the bands across it around the centre of the view and gives each its own wave, twist and
 * colour range values. Every value comes from the passed generator in a fixed order, so equal
 * seeds, counts and aspects give equal layers.
 */
#include "TessalyEngine/Scenes/Silk/RibbonsScene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {

const SceneDescriptor& RibbonsScene::descriptor() {
    static const SceneDescriptor descriptor{
        .id = "ribbons",
        .title = "Ribbons",
        .blurb = "Wide ribbons of satin fold and twist across the screen, the light sliding along "
                 "their folds. Push them with the pointer; click for a wave.",
        .options = SilkScene::options({2, 5, 4}, "0.6"),
        .presets = SilkScene::presets()};
    return descriptor;
}

const SilkScene::Traits& RibbonsScene::traits() {
    static const Traits traits{Kind::ribbons, 0x81BB0, &RibbonsScene::descriptor,
                               &RibbonsScene::makeLayers};
    return traits;
}

RibbonsScene::RibbonsScene(double width, double height, const SceneOptionValues& options,
                           std::uint64_t seed, SceneClock clock)
    : SilkScene(traits(), width, height, options, seed, std::move(clock)) {}

// Parallel bands across the view at one shared slant, each waving about its axis and twisting.
std::vector<SilkLayer> RibbonsScene::makeLayers(int n, double aspect, SceneRandom& random) {
    constexpr double pi = std::numbers::pi;
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * random.unit(); };
    double theta = uniform(-0.5, 0.5);
    // Half a turn keeps the slant but negates its sine and cosine, so the bands are laid out from
    // the opposite side.
    if (random.unit() >= 0.5) theta += pi;
    const double spacing = 0.8 / (n < 2 ? 1 : n);
    // Centres the set: four ribbons have spacing 0.2 and middle 1.5, giving offsets of -0.3, -0.1,
    // 0.1 and 0.3 before jitter.
    const double middle = (n - 1) / 2.0;
    std::vector<SilkLayer> layers;
    const auto F = [](double x) { return static_cast<float>(x); };
    for (int i = 0; i < n; ++i) {
        // The tilt varies per ribbon, while the offset below follows the shared theta, so
        // neighbours can cross.
        const double angle = theta + uniform(-0.3, 0.3);
        const double offset = spacing * (i - middle) + uniform(-0.05, 0.05);
        const double px = aspect / 2 - std::sin(theta) * offset;
        const double py = 0.5 + std::cos(theta) * offset;
        // A lone ribbon takes 0.375, the midpoint of the 0.1 to 0.65 range, and skips the division
        // by n - 1. The lower clamp matters for the first ribbon, which jitter could take down to
        // 0.02.
        const double p0 =
            std::clamp((n == 1 ? 0.375 : 0.1 + 0.55 * i / (n - 1)) + uniform(-0.08, 0.08), 0.05,
                       0.8);
        const double p1 = std::min(p0 + uniform(0.2, 0.4), 1.0);
        const double width = uniform(0.16, 0.30);
        const double a1 = uniform(0.06, 0.16);
        const double f1 = uniform(1.4, 2.8);
        const double ph1 = uniform(0, 2 * pi);
        const double a2 = uniform(0.02, 0.06);
        const double f2 = uniform(3.5, 6);
        const double ph2 = uniform(0, 2 * pi);
        const double twist = uniform(0, 2 * pi);
        double rate = uniform(0.6, 1.6);
        // The sign is drawn apart from the size, so ribbons go either way but none has a rate
        // nearer to zero than 0.6.
        if (random.unit() < 0.5) rate = -rate;
        const double wobble = uniform(0.4, 1);
        const double wobbleFrequency = uniform(1.5, 3);
        // The order of these sixteen floats is a layout shared with whatever reads the layer, and
        // it differs from that of the petals.
        layers.push_back({{{F(px), F(py), F(angle), F(width)},
                           {F(a1), F(f1), F(ph1), F(a2)},
                           {F(f2), F(ph2), F(twist), F(rate)},
                           {F(wobble), F(wobbleFrequency), F(p0), F(p1)}}});
    }
    return layers;
}

} // namespace tessaly
