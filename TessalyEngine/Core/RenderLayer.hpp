#pragma once

namespace tessaly {

// The two passes in which every effect emits its sprites each frame. The snow piles and the
// snowballs are drawn between them: `back` sprites lie behind piles and balls, `front` ones in
// front of them.
enum class RenderLayer { back, front };

} // namespace tessaly
