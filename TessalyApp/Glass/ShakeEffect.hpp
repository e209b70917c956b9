#pragma once

#include "Platform/Graphics/Geometry.hpp"

namespace tessaly {

// A sideways shake at `progress` (0...1): three swings, starting to the right, falling from 7
// points to rest.
struct ShakeEffect {
    double progress = 0;

    platform::AffineTransform effectValue(platform::Size size) const;
};

} // namespace tessaly
