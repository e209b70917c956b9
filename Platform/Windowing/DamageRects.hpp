#pragma once

#include "Platform/Gpu/GpuTypes.hpp"

#include <span>
#include <vector>

namespace tessaly::platform {

// Joins damaged rectangles into fewer, larger ones where sending the pixels between them costs
// less than sending another rectangle: two are joined when their bounding box holds at most
// `rectCost` pixels more than the two, and all become their one bounding box when that costs
// less than the joined ones (their pixels plus `rectCost` each). Every pixel of `rects` stays
// covered; the result may overlap and holds no empty rectangles. For window servers, where each
// rectangle sent has a fixed cost on top of its pixels.
std::vector<PixelRect> joinDamage(std::span<const PixelRect> rects, long rectCost);

} // namespace tessaly::platform
