/*
 * Describes the petals scene and generates its blades, leaving the rest of the scene's behaviour
 * to SilkScene. The constructor hands the base class the shared traits, which carry pointers to
 * the descriptor and to the layer maker. The maker works in a space one unit high and `aspect`
 * wide, and packs each blade into four groups of four floats. All its randomness comes from the
 * generator passed in, so the order of draws is part of what a seed means.
 */
#include "TessalyEngine/Scenes/Silk/PetalsScene.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

const SceneDescriptor& PetalsScene::descriptor() {
    static const SceneDescriptor descriptor{
        .id = "petals",
        .title = "Petals",
        .blurb = "Large curved blades of light in layers, each with a glowing edge. Push them with "
                 "the pointer like soft silk; click for a wave.",
        .options = SilkScene::options({4, 8, 6}, "0.6"),
        .presets = SilkScene::presets()};
    return descriptor;
}

const SilkScene::Traits& PetalsScene::traits() {
    static const Traits traits{Kind::petals, 0x5E7A15, &PetalsScene::descriptor,
                               &PetalsScene::makeLayers};
    return traits;
}

PetalsScene::PetalsScene(double width, double height, const SceneOptionValues& options,
                         std::uint64_t seed, SceneClock clock)
    : SilkScene(traits(), width, height, options, seed, std::move(clock)) {}

// Blades fanning out from a point beyond one corner of the view; each a lens or a crescent cut
// from two circles along a chord.
std::vector<SilkLayer> PetalsScene::makeLayers(int n, double aspect, SceneRandom& random) {
    // Each call advances the caller's generator by one step; adding, removing or reordering calls
    // changes the picture of every existing seed.
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * random.unit(); };
    std::vector<SilkLayer> layers;
    // Bit 0 picks the side and bit 1 the top or bottom. The origin lies 0.15 outside the view: at
    // aspect 1.6, ox is 1.84 or -0.24.
    const std::uint64_t corner = random.next();
    const double ox = aspect * ((corner & 1) ? 1.15 : -0.15);
    const double oy = (corner & 2) ? -0.15 : 1.15;
    // The fan is centred on the direction from that origin to the middle of the view.
    const double theta0 = std::atan2(0.5 - oy, aspect / 2 - ox);
    const double spread = uniform(1.0, 1.4);
    for (int i = 0; i < n; ++i) {
        // Runs from -0.5 to 0.5 across the fan; a single blade takes 0, which also avoids dividing
        // by zero.
        const double f = n < 2 ? 0 : double(i) / (n - 1) - 0.5;
        const double theta = theta0 + spread * f + uniform(-0.08, 0.08);
        const double dx = std::cos(theta), dy = std::sin(theta);
        // Unit vector perpendicular to the blade's direction; the circle centres are moved along
        // it, off the chord.
        const double sx = std::sin(theta), sy = -std::cos(theta);
        const double reach = uniform(0.6, 0.95);
        const double mx = ox + dx * reach, my = oy + dy * reach;
        const double chord = uniform(1.3, 1.9);
        const double h2 = (chord / 2) * (chord / 2);
        const double v = uniform(0.28, 0.46);
        const bool crescent = random.unit() < 0.5;
        double c1x, c1y, c2x, c2y, r1, r2;
        if (!crescent) {
            const double p = uniform(0.35, 0.65);
            const double t1 = v * p, t2 = v * (1 - p);
            // Radius of the circle through both chord ends that bulges t1 beyond the chord. With
            // chord 1.6 and t1 0.2, it is (0.64 + 0.04) / 0.4 = 1.7, its centre 1.5 from the
            // chord. The second circle bulges t2 the other way, so the lens is v thick.
            r1 = (h2 + t1 * t1) / (2 * t1);
            r2 = (h2 + t2 * t2) / (2 * t2);
            c1x = mx + sx * (r1 - t1);
            c1y = my + sy * (r1 - t1);
            c2x = mx - sx * (r2 - t2);
            c2y = my - sy * (r2 - t2);
        } else {
            const double a = v * uniform(0.45, 0.75);
            r1 = (h2 + v * v) / (2 * v);
            c1x = mx + sx * (r1 - v);
            c1y = my + sy * (r1 - v);
            const double k = uniform(0.35, 0.75);
            // As k stays below 1, the second arc falls a * (1 - k) inside the first at mid-chord:
            // 0.12 for a = 0.24 and k = 0.5. This branch draws twice where the lens draws once, so
            // the choice also shifts the values of later blades.
            r2 = r1 + k * a;
            c2x = c1x + sx * a;
            c2y = c1y + sy * a;
        }
        // Start positions step evenly with the index, 0.08, 0.38 and 0.68 for three blades, before
        // the jitter.
        const double base = n < 2 ? 0.38 : 0.08 + 0.6 * i / (n - 1);
        const double p0 = std::clamp(base + uniform(-0.08, 0.08), 0.05, 0.8);
        const double p1 = std::min(p0 + uniform(0.25, 0.45), 1.0);
        const bool reversed = random.unit() < 0.5;
        const auto F = [](double x) { return static_cast<float>(x); };
        // The third group's first float tells the two shapes apart: 1 for a crescent, 0 for a
        // lens. Reversal only swaps the order of p0 and p1.
        layers.push_back({{{F(c1x), F(c1y), F(r1), F(r2)},
                           {F(c2x), F(c2y), crescent ? 1.0f : 0.0f, 0},
                           {F(mx), F(my), F(dx), F(dy)},
                           {F(chord), F(reversed ? p1 : p0), F(reversed ? p0 : p1), 0}}});
    }
    return layers;
}

} // namespace tessaly
