#pragma once

#include "Platform/Gpu/GpuTypes.hpp"
#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/Sprite.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

// How far a sprite's shape reaches past its half size, in half sizes: the drop shapes' lumps and
// widened outlines reach further; every other shape reaches 1.
Float2 spriteExtent(Float2 params);

// The sprite quad's padding past the shape, in points, for antialiasing and the dark rim.
inline constexpr float kSpritePadding = 1.5f;

// A box in target pixels, edges as floats.
struct PixelBox {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The box of target pixels a sprite's quad may touch (padding included, a pixel of rounding
// each way), for a target `scaleX` x `scaleY` pixels per point. No value when the sprite's
// numbers are not finite, so nothing can be said of where it lands.
std::optional<PixelBox> spritePixelBox(const Sprite& sprite, float scaleX, float scaleY);

// How far past its half size (times its extent) a sprite's shape leaves any colour, in points,
// across and along its axis: nothing for discs and rings, which fade out inside their half
// size; half a point along a box; the quad's whole padding for the shapes whose rims or halos
// reach into it.
Float2 spriteInkPadding(Float2 params);
// The box of target pixels a sprite actually colours (its ink padding instead of the quad's,
// a pixel of rounding each way); no value as for spritePixelBox.
std::optional<PixelBox> spriteInkBox(const Sprite& sprite, float scaleX, float scaleY);

// The tiles of a target that something reaches.
struct TileCoverage {
    int width = 0, height = 0;       // of the target, in pixels
    int tileSize = 1;                // in pixels
    int columns = 0, rows = 0;       // of tiles
    std::vector<std::uint8_t> tiles; // row by row; 1 where something reaches

    // No tile reached yet.
    static TileCoverage make(int width, int height, int tileSize);
    void markAll();
    // Marks the tiles under the part of `box` inside the target.
    void mark(const PixelBox& box);
    bool sameSize(const TileCoverage& other) const {
        return width == other.width && height == other.height && tileSize == other.tileSize;
    }
};

// Disjoint rectangles covering every reached tile, cut to the target: runs of tiles in each row
// (joined across gaps of up to `gap` tiles), each run joined with the same run in the rows below
// it; gaps widen until there are at most `maximumRects` rectangles (or a row is one run).
std::vector<platform::PixelRect> rectsOf(const TileCoverage& coverage, std::size_t maximumRects);

} // namespace tessaly
