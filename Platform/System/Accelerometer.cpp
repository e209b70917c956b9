/*
 * Turns a rate into a whole interval: 60 gives 16666, and 0.5 gives 1000000.
 */
#include "Platform/System/Accelerometer.hpp"

#include <cmath>

namespace tessaly::platform {

std::int64_t Accelerometer::intervalMicroseconds(double rate) {
    // NaN compares false with everything, so the second test alone would let it through.
    if (std::isnan(rate) || rate < 1) rate = 1;
    return static_cast<std::int64_t>(1'000'000.0 / rate);
}

} // namespace tessaly::platform
