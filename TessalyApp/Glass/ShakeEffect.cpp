/*
 * Multiplies a sine of three full turns by an amplitude falling linearly to zero: progress 0.25
 * gives 0.75 * 7 * sin(1.5 pi) = -5.25 points.
 */
#include "TessalyApp/Glass/ShakeEffect.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {

platform::AffineTransform ShakeEffect::effectValue(platform::Size) const {
    const double p = std::clamp(progress, 0.0, 1.0);
    return platform::AffineTransform::translation((1 - p) * 7 * std::sin(6 * std::numbers::pi * p), 0);
}

} // namespace tessaly
