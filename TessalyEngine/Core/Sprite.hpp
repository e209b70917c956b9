#pragma once

#include "TessalyEngine/Core/Float2.hpp"

#include <cstddef>
#include <type_traits>

namespace tessaly {

// One instance of the sprite shader: the effects append thousands per frame to a reused array,
// whose bytes go to the GPU instance buffer unchanged. The layout below is that buffer's layout:
// 48 bytes, colour at offset 32 on a 16-byte boundary.
//
// The quad spans `halfSize.x` along the side vector (axis.y, -axis.x) and `halfSize.y` along
// `axis`; axis (0, 1) is upright with local +y pointing down the screen. `params.x` is a
// SpriteShape code, `params.y` that shape's parameter. `color` is not premultiplied; for the lens
// and backdrop shapes only its alpha is used.
struct Sprite {
    Float2 center;
    Float2 halfSize;
    Float2 axis{0, 1};
    Float2 params;
    alignas(16) Float4 color;

    Sprite() = default;
    constexpr Sprite(Float2 center, Float2 halfSize, Float2 axis, float shape, float parameter,
                     Float4 color)
        : center(center), halfSize(halfSize), axis(axis), params{shape, parameter}, color(color) {}

    bool operator==(const Sprite&) const = default;
};

static_assert(sizeof(Sprite) == 48, "the sprite shader reads 48-byte instances");
static_assert(alignof(Sprite) == 16);
static_assert(std::is_trivially_copyable_v<Sprite>);
static_assert(std::is_standard_layout_v<Sprite>);
static_assert(offsetof(Sprite, center) == 0);
static_assert(offsetof(Sprite, halfSize) == 8);
static_assert(offsetof(Sprite, axis) == 16);
static_assert(offsetof(Sprite, params) == 24);
static_assert(offsetof(Sprite, color) == 32);

} // namespace tessaly
