#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"

#include <optional>

namespace tessaly::platform {

// `part` of `source` drawn scaled over `area` (pixels) of a transparent picture of `width` x
// `height` pixels, filtered as the canvas's high-quality filter does: each pixel is the mean of the
// source over its footprint, one source pixel wide at least (an enlargement is bilinear), with the
// source's edge pixels carried on beyond it; pixels along the area's edges are weighted by how much
// of them it covers. The canvas takes more than twice as long for the same reduction.
//
// Premultiplied BGRA in and out. None when the source is in another format or the sizes are not
// usable (the canvas then draws it).
std::optional<Bitmap> resampled(const Bitmap& source, const Rect& part, const Rect& area, int width, int height);

} // namespace tessaly::platform
