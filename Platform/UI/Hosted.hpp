#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/UI/AnyView.hpp"

#include <memory>

namespace tessaly::platform {

// A surface drawn by something other than the view layer (a GPU scene, the sky, a preview),
// placed in a view tree. The tree calls the hooks on the main thread: make() when the view first
// appears, update() when its size or scale changes, setPaused() when it stops or starts being
// visible, dismantle() when the view leaves the tree. contents() is what is drawn, stretched over
// the view's frame, or pixel for pixel from its top-left corner when it has the frame's size in
// pixels rounded up (null: nothing).
class HostedSurface {
public:
    virtual ~HostedSurface() = default;
    virtual void make() {}
    virtual void update(Size /*points*/, double /*pixelsPerPoint*/) {}
    virtual void setPaused(bool /*paused*/) {}
    virtual void dismantle() {}
    virtual std::shared_ptr<const Bitmap> contents() const = 0;
};

// A view showing `surface`, as large as offered.
AnyView Hosted(std::shared_ptr<HostedSurface> surface);

} // namespace tessaly::platform
