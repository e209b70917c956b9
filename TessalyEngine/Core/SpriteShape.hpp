#pragma once

namespace tessaly {

// Shape codes stored in Sprite::params.x. The sprite shader tells them apart by thresholds halfway
// between neighbouring codes, so they must stay these whole numbers.
namespace SpriteShape {
inline constexpr float streak = 0;     // capsule along local y, brighter towards +y
inline constexpr float disc = 1;       // filled ellipse with a soft edge
inline constexpr float ring = 2;       // elliptical ring
inline constexpr float box = 3;        // rectangle, hard across, soft along
inline constexpr float line = 4;       // capsule of even brightness, adjustable softness
inline constexpr float dropBody = 5;   // body of a water drop on the glass
inline constexpr float dropShadow = 6; // dark crescent of a drop
inline constexpr float dropLight = 7;  // light crescent of a drop
inline constexpr float dropLens = 8;   // refracting drop over the captured screen
inline constexpr float backdrop = 9;   // the captured screen, copied straight through
} // namespace SpriteShape

} // namespace tessaly
