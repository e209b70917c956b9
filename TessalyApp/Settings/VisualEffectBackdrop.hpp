#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Material.hpp"

namespace tessaly {

// A behind-window material with rounded corners: what lies behind the window, blurred and
// tinted by the compositor; where the desktop does not blur behind windows, over the material's
// flat colour, so nothing behind it can be read.
struct VisualEffectBackdrop {
    platform::Material material = platform::Material::hudWindow;
    double cornerRadius = 0;
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
