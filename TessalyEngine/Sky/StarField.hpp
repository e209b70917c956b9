#pragma once

#include "TessalyEngine/Sky/Star.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tessaly {

// Stars of one brightness tier. A view draws a tier as one batch whose opacity follows
// StarField::visibility(brightness, sun elevation), instead of compositing star by star.
struct StarTier {
    double brightness = 0; // the tier's lower bound: 0, 1/6 ... 5/6
    std::vector<Star> stars;
    bool operator==(const StarTier&) const = default;
};

// A reproducible scattering of stars over a sky, and how visible they are. Pure functions,
// callable from any thread.
namespace StarField {

inline constexpr int tierCount = 6;

// About one star per 2000 square points, each drawn from one generator seeded with `seed` in a
// fixed order, so the same seed gives the same stars at the same places (fractions of the size).
// Width and height in points; nothing when either is not positive.
std::vector<Star> stars(double width, double height, std::uint64_t seed);

// The stars split into tierCount tiers by brightness (tier Int(brightness * 6), clamped), each
// keeping the order of `stars`.
std::array<StarTier, tierCount> tiers(std::span<const Star> stars);

// How visible (0...1) a star of that brightness is with the sun at that elevation: the brightest
// show from -2.5 degrees and are full at -6.5; the faintest show from -11.5 and are full at -15.5.
// A negative brightness counts as the faintest.
double visibility(double brightness, double sunElevation);

// The opacity factor 0.3...1 of a star at `y` (fraction of the height from the bottom): dimmed
// near the horizon, undimmed from 35 % of the height up.
double extinction(double y);

} // namespace StarField
} // namespace tessaly
