#pragma once

#include "TessalyEngine/Sky/SkyColor.hpp"
#include "TessalyEngine/Sky/SkyScene.hpp"

#include <cstdint>
#include <vector>

namespace tessaly {

// Paints the sky picture on the processor: per pixel a palette gradient, a sun glow of three
// exponential lobes and clouds, in linear light, written as 8-bit sRGB through one tone-and-
// encode table with a light dither. Also paints the sun disc the sky view lays over it.
namespace SkyRaster {

// The sun-disc image reaches this many disc radii from its centre in every direction.
inline constexpr double discReach = 2.0;

// width * height RGBA pixels (alpha always 255), rows from the top; empty when either side is
// below 1. Rows are split into min(height, 8) bands drawn in parallel on up to `maximumWorkers`
// threads while the caller waits; the bytes depend only on the size and the scene, never on the
// number of workers or their timing.
[[nodiscard]] std::vector<std::uint8_t> pixels(int width, int height, const SkyScene& scene,
                                               int maximumWorkers = 8);

// The colour of one point (u from the left, v from the bottom, 0...1) with the same model,
// without dither or rounding to bytes. Clouds come from a 256 x 160 field.
SkyColor color(double u, double v, const SkyScene& scene);

// A size x size image of the sun disc reaching discReach radii, premultiplied RGBA, rows from
// the top; empty when size is below 1.
[[nodiscard]] std::vector<std::uint8_t> disc(int size, double sunElevation);

// The tone-and-encode curve: a linear-light value (0...4 used; beyond is clamped) to an sRGB
// byte value 0...255, before dither and truncation.
float encoded(float linear);

} // namespace SkyRaster
} // namespace tessaly
