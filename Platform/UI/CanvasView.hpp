#pragma once

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <optional>

namespace tessaly::platform {

struct CanvasViewOptions {
    // Set where `draw` reads what lies under the view (a material blurring it): how far past the
    // view's edges it reads, in points. The view is then drawn again whenever that changes, and
    // only then.
    std::optional<double> backdropReach;
};

// Immediate-mode drawing: as large as offered; `draw` gets a canvas whose origin is the view's
// top-left corner (clipped to it), in points, and the view's size. `draw` must depend on nothing
// but what it holds and the size (and the backdrop, where the options say so): the same view
// at the same size is taken to draw the same pixels and is not drawn again until it is rebuilt.
AnyView CanvasView(std::function<void(Canvas&, Size)> draw, CanvasViewOptions options = {});

} // namespace tessaly::platform
