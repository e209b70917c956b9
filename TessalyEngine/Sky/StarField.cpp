/*
 * Scatters stars from a seeded generator and supplies the brightness rules for showing them.
 * stars() makes the field, tiers() groups it by brightness, and visibility() and extinction() give
 * opacity factors for the sun's elevation and a star's height. The order of random draws is part
 * of the result: adding, removing or moving one changes the stars that follow for the same seed.
 */
#include "TessalyEngine/Sky/StarField.hpp"

#include "TessalyEngine/Core/FastRandom.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::StarField {

std::vector<Star> stars(double width, double height, std::uint64_t seed) {
    // The negated comparisons also reject not-a-number, and the finite check keeps infinity out of
    // the integer conversion below.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width * height)) return {};
    FastRandom random(seed);
    const auto draw = [&random] { return static_cast<double>(random.unit()); };
    const auto count = static_cast<std::size_t>(width * height * 0.0005);

    std::vector<Star> result;
    result.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        std::array<double, 6> r;
        for (double& value : r)
            value = draw();
        Star star;
        star.x = r[0];
        star.y = 1 - r[1] * r[2];              // crowding towards the top of the sky
        star.brightness = std::pow(r[3], 2.4); // most stars faint
        star.diameter = 2 * std::pow(star.brightness, 1.6) + 0.6;
        star.warmth = 2 * r[4] - 1;
        if (r[5] < 0.035) {
            const double period = 7 + 13 * draw();
            star.twinkle = Star::Twinkle::intermittent(period, draw());
        } else if (r[5] < 0.3) {
            // One draw per statement keeps the sequence independent of the order in which a
            // compiler evaluates arguments.
            const double period = 2.2 + 5 * draw();
            const double depth = 0.45 + 0.3 * draw();
            star.twinkle = Star::Twinkle::gentle(period, depth, draw());
        }
        result.push_back(star);
    }
    return result;
}

std::array<StarTier, tierCount> tiers(std::span<const Star> stars) {
    std::array<StarTier, tierCount> result;
    for (int tier = 0; tier < tierCount; ++tier)
        result[static_cast<std::size_t>(tier)].brightness = static_cast<double>(tier) / tierCount;
    for (const Star& star : stars) {
        // Brightness 0.5 gives tier 3; brightness 1 would give 6 and is clamped to 5.
        const int tier =
            std::clamp(static_cast<int>(star.brightness * tierCount), 0, tierCount - 1);
        result[static_cast<std::size_t>(tier)].stars.push_back(star);
    }
    return result;
}

double visibility(double brightness, double sunElevation) {
    // At brightness 0.5 the threshold is -7, so a sun at -9 degrees gives (-7 + 9) / 4 = 0.5.
    const double threshold = brightness >= 0 ? -2.5 - 9 * (1 - std::min(brightness, 1.0)) : -11.5;
    return std::clamp((threshold - sunElevation) / 4, 0.0, 1.0);
}

double extinction(double y) {
    const double c = std::clamp(y / 0.35, 0.0, 1.0);
    // A smoothstep, level at both ends: y = 0.175 gives c = 0.5 and a factor of 0.65.
    return 0.3 + 0.7 * c * c * (3 - 2 * c);
}

} // namespace tessaly::StarField
