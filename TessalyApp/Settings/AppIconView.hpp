#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// The application icon at `size` points for the display's scale, drawn 20 % larger than its
// frame as the icon artwork expects; a drawn stand-in when the icon picture is missing.
struct AppIconView {
    double size = 64;
    platform::AnyView body(platform::ViewContext& cx) const;
};

// The stand-in: a dark rounded square with three slanted accent raindrops.
struct PlaceholderAppIcon {
    double size = 64;
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
