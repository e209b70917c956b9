#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <memory>

namespace tessaly::platform {

class Layer;
class SharedSurface;

// The frame a window shows as it is: the one shared-memory frame (a scene's) stretched exactly
// over the whole window, with nothing drawn over or through it. Window servers send such a frame
// straight to the window instead of drawing the window again for each one.
namespace SceneCover {

// The frame that covers a window of `size` points whose layer tree is `root`; null when none
// does (nothing of the kind, or something else shows over it, or it is faded, turned, cut to
// rounded corners or placed otherwise).
std::shared_ptr<SharedSurface> of(const Layer& root, Size size);

// The covering frame and the layer that shows it (whose contents changes tell where one frame
// differs from the one before); no surface when nothing covers the window.
struct Found {
    std::shared_ptr<SharedSurface> surface;
    const Layer* layer = nullptr;
};
Found find(const Layer& root, Size size);

} // namespace SceneCover

} // namespace tessaly::platform
