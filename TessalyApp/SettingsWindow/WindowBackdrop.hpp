#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/UI/AnyView.hpp"

#include <memory>

namespace tessaly {

// The settings window's whole background, back to front: the behind-window material (the opaque
// page colour when drawn off screen), the glow of the wallpaper, and a veil of the page colour.
// It takes no clicks and accessibility does not see it.
struct WindowBackdrop {
    // What the glow is made from: a small picture of the desktop; none for no glow.
    std::shared_ptr<const platform::Bitmap> glow;
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
