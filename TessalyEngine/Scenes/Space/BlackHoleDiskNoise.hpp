#pragma once

#include <cstdint>
#include <vector>

namespace tessaly {

// The streak picture of the accretion disk: width × height RGBA bytes, row 0 first; x runs around
// the disk (and wraps), y outward across it. Red is coarse turbulence, green fine streaks, blue
// rings that depend on y alone; alpha is 255. Layers of value noise with more cells across than
// around, so every feature is drawn out along the orbit. The same arguments give the same bytes.
namespace BlackHoleDiskNoise {

std::vector<std::uint8_t> make(int width, int height, std::uint64_t seed);

} // namespace BlackHoleDiskNoise
} // namespace tessaly
