#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <cstdint>
#include <optional>

namespace tessaly {

// The two small rules the scene pointer tracker is built on.
namespace ScenePointer {

// The desktop and the desktop-level windows (wallpapers, desktop icons) live in negative window
// layers; application windows in layer 0 and above.
bool isDesktop(std::int32_t windowLayer);

// The point, in top-left points of a view that fills `screenFrame`, of a global bottom-left
// `screenPoint`; none when the frame does not hold it. The window server puts a pointer at its
// pixel's top-left corner, so the frame holds its left and top edges and not its right and
// bottom ones: the top row of pixels is the view's row 0.
std::optional<platform::Point> viewPoint(platform::Point screenPoint,
                                         const platform::Rect& screenFrame);

} // namespace ScenePointer
} // namespace tessaly
