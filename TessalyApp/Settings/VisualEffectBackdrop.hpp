#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Material.hpp"

namespace tessaly {

// A behind-window material with rounded corners: what lies behind the window, blurred and
// tinted by the compositor (the flat material colour where nothing can be seen through).
struct VisualEffectBackdrop {
    platform::Material material = platform::Material::hudWindow;
    double cornerRadius = 0;
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
