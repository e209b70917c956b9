/*
 * Derives the sky's colours and the sun's colour, size and place from the sun's position. look()
 * and sunlight() hold the end entries of a keyframe table outside its span and inside it blend the
 * two neighbours that bracket() finds; the other functions are closed formulas. Blending works on
 * the encoded components, so code that adds light has to convert the results to linear first.
 */
#include "TessalyEngine/Sky/SkyPalette.hpp"

#include "TessalyEngine/Sky/Solar.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace tessaly::SkyPalette {
namespace {

constexpr double kPi = 3.141592653589793;

struct SunlightStop {
    double elevation = 0;
    SkyColor color;
};

// Must stay ordered by falling elevation, with no elevation repeated, or bracket() picks a wrong
// pair or divides by zero.
constexpr std::array<SunlightStop, 6> kSunlightStops = {{
    {30, {1.0, 0.97, 0.9}},
    {10, {1.0, 0.9, 0.72}},
    {4, {1.0, 0.76, 0.46}},
    {0, {1.0, 0.52, 0.18}},
    {-4, {1.0, 0.46, 0.14}},
    {-10, {0.92, 0.4, 0.16}},
}};

double clamp01(double x) {
    return std::min(std::max(x, 0.0), 1.0);
}

SkyColor interpolate(const SkyColor& lower, const SkyColor& upper, double f) {
    return {lower.red + (upper.red - lower.red) * f, lower.green + (upper.green - lower.green) * f,
            lower.blue + (upper.blue - lower.blue) * f};
}

// The keyframe at or below `elevation` and its upper neighbour, for keyframes ordered by falling
// elevation with `elevation` strictly inside their span. Returns the index of the lower one and
// the fraction of the way up to its neighbour.
template <typename Keyframe>
std::pair<std::size_t, double> bracket(std::span<const Keyframe> keyframes, double elevation) {
    // Starting at 1 guarantees the neighbour k - 1. In the sky table an elevation of 4 passes 15
    // and 6 and stops at k = 3 (2 degrees), with f = (4 - 2) / (6 - 2) = 0.5.
    std::size_t k = 1;
    while (k + 1 < keyframes.size() && keyframes[k].elevation > elevation)
        ++k;
    const double f = (elevation - keyframes[k].elevation) /
                     (keyframes[k - 1].elevation - keyframes[k].elevation);
    return {k, f};
}

} // namespace

const std::array<Stop, 10> stops = {{
    {35, {0.12, 0.34, 0.76}, {0.25, 0.5, 0.87}, {0.62, 0.79, 0.95}},
    {15, {0.12, 0.335, 0.74}, {0.31, 0.54, 0.87}, {0.72, 0.83, 0.93}},
    {6, {0.16, 0.33, 0.66}, {0.42, 0.56, 0.8}, {0.9, 0.82, 0.72}},
    {2, {0.15, 0.28, 0.58}, {0.47, 0.53, 0.73}, {0.93, 0.74, 0.56}},
    {0, {0.12, 0.21, 0.48}, {0.43, 0.45, 0.64}, {0.88, 0.62, 0.48}},
    {-3, {0.08, 0.14, 0.36}, {0.28, 0.32, 0.52}, {0.68, 0.47, 0.48}},
    {-6, {0.045, 0.085, 0.24}, {0.14, 0.19, 0.38}, {0.3, 0.32, 0.5}},
    {-9, {0.028, 0.05, 0.155}, {0.07, 0.105, 0.25}, {0.16, 0.19, 0.36}},
    {-12, {0.016, 0.028, 0.095}, {0.035, 0.058, 0.16}, {0.085, 0.11, 0.24}},
    {-18, {0.007, 0.012, 0.042}, {0.014, 0.025, 0.075}, {0.032, 0.05, 0.125}},
}};

SkyLook look(double e) {
    // An elevation that is not a number reads as the sun high up, like everything above 35.
    if (std::isnan(e)) e = stops.front().elevation;
    SkyLook result;
    if (e <= stops.back().elevation) {
        result = {.zenith = stops.back().zenith,
                  .mid = stops.back().mid,
                  .horizon = stops.back().horizon};
    } else if (e >= stops.front().elevation) {
        result = {.zenith = stops.front().zenith,
                  .mid = stops.front().mid,
                  .horizon = stops.front().horizon};
    } else {
        const auto [k, f] = bracket<Stop>(stops, e);
        const Stop& lower = stops[k];
        const Stop& upper = stops[k - 1];
        result.zenith = interpolate(lower.zenith, upper.zenith, f);
        result.mid = interpolate(lower.mid, upper.mid, f);
        result.horizon = interpolate(lower.horizon, upper.horizon, f);
    }
    // Stars appear below -4 degrees and are full at -12. The 0.6 that MeteorSchedule::allowed()
    // asks for is reached at about -8.8.
    result.starVisibility = clamp01((-4 - e) / 8);
    // The sun fades in from -3 degrees and is full from -1.7 up.
    result.sunVisibility = clamp01((e + 3) / 1.3);
    return result;
}

SkyColor sunlight(double e) {
    // Not-a-number is caught here because it fails both comparisons and would come out of
    // bracket() as a not-a-number colour.
    if (std::isnan(e) || e >= kSunlightStops.front().elevation) return kSunlightStops.front().color;
    if (e < kSunlightStops.back().elevation) return kSunlightStops.back().color;
    const auto [k, f] = bracket<SunlightStop>(kSunlightStops, e);
    return interpolate(kSunlightStops[k].color, kSunlightStops[k - 1].color, f);
}

Point sunPoint(const SolarPosition& position) {
    // The clamp lets the centre leave the picture by a tenth of its width on either side, reached
    // at 132 degrees.
    const double x = std::clamp(position.hourAngle / 220 + 0.5, -0.1, 1.1);
    // An elevation of 30 gives 0.5 * 0.86 + 0.04 = 0.47. The floor at -8 degrees parks the sun
    // about 0.08 below the bottom edge.
    const double y = std::sin(std::max(position.elevation, -8.0) * kPi / 180) * 0.86 + 0.04;
    return {x, y};
}

double sunRadius(double e) {
    // The radius grows from 0.017 at 25 degrees to 0.028 at the horizon and stays there below it.
    // Not-a-number fails the test and takes the small radius.
    const double t = 1 - e / 25;
    return t >= 0 ? 0.017 + 0.011 * std::min(t, 1.0) : 0.017;
}

double horizonGlow(double e) {
    // Written as a negation so that not-a-number also gives 0. The curve is already down to about
    // 0.005 and 0.011 at the two limits, so the cut is small.
    if (!(e > -10 && e < 14)) return 0;
    const double spread = e < 0.5 ? 3.2 : 4.5;
    const double z = (e - 0.5) / spread;
    return std::exp(-0.5 * z * z);
}

SkyColor horizonGlowColor(double e) {
    const SkyColor start{1.0, 0.45, 0.25};
    // Both branches begin at `start`, so the colour has no jump at 0 degrees; they reach their far
    // ends at 8 and -6.
    if (e >= 0) return interpolate(start, {1.0, 0.70, 0.38}, std::min(e / 8, 1.0));
    return interpolate(start, {0.85, 0.38, 0.42}, std::min(-e / 6, 1.0));
}

} // namespace tessaly::SkyPalette
