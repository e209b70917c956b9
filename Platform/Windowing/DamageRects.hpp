#pragma once

#include "Platform/Gpu/GpuTypes.hpp"

#include <optional>
#include <span>
#include <vector>

namespace tessaly::platform {

// Joins damaged rectangles into fewer, larger ones where sending the pixels between them costs
// less than sending another rectangle: two neighbours are joined when their bounding box holds
// at most `rectCost` pixels more than the two. Where that leaves more than `maximumRects`, the
// nearest neighbours are joined further (at twice the cost each round) until it does not. Far
// apart rectangles are never made into one box spanning the space between them just to save
// requests: every pixel sent is copied by the X server and composited again on screen. Every
// pixel of `rects` stays covered; the result may overlap and holds no empty rectangles.
std::vector<PixelRect> joinDamage(std::span<const PixelRect> rects, long rectCost, std::size_t maximumRects = 256);

// Adds a presented frame's damage (null or no value: any pixel may have changed) to `pending`,
// the damage of the frames not sent yet; `anyPending` says whether there are any (without, the
// frame's damage replaces what `pending` held). Past several thousand rectangles it becomes no
// value too.
void addFrameDamage(std::optional<std::vector<PixelRect>>& pending, bool anyPending,
                    const std::optional<std::vector<PixelRect>>* damage);

} // namespace tessaly::platform
