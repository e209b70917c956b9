#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/UI/AnyView.hpp"

#include <optional>

namespace tessaly::platform {

struct RenderOptions {
    // In points; none: the view's ideal size.
    std::optional<Size> size = std::nullopt;
    double scale = 1; // pixels per point
    ColorScheme appearance = ColorScheme::light;
    bool reduceMotion = false;
    std::optional<Color> background = std::nullopt; // none: transparent
};

// Draws a view tree off screen into a new bitmap (BGRA, premultiplied, sRGB) of the size times
// the scale, rounded up. The tree sees isOffscreen in its environment, so no timed task starts.
[[nodiscard]] Bitmap renderImage(const AnyView& view, const RenderOptions& options = {});

} // namespace tessaly::platform
