#pragma once

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/UI/AnyView.hpp"

#include <functional>

namespace tessaly::platform {

// Immediate-mode drawing: as large as offered; `draw` gets a canvas whose origin is the view's
// top-left corner (clipped to it), in points, and the view's size.
AnyView CanvasView(std::function<void(Canvas&, Size)> draw);

} // namespace tessaly::platform
