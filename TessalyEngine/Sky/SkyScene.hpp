#pragma once

#include <cstdint>

namespace tessaly {

// Everything the sky picture depends on.
struct SkyScene {
    double sunElevation = 0; // degrees
    // The sun's centre in picture units, as SkyPalette::sunPoint gives it: x from the left edge
    // as a fraction of the width, y from the bottom edge as a fraction of the height.
    double sunX = 0.5;
    double sunY = 0;
    double aspect = 1;      // picture width / height
    double cloudCover = 0;  // 0...1
    double cloudDrift = 0;  // 0...1, the clouds' horizontal shift as a fraction of the width
    std::uint64_t seed = 0; // chooses the cloud pattern
    bool operator==(const SkyScene&) const = default;
};

} // namespace tessaly
