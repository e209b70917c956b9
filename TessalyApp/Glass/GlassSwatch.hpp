#pragma once

#include "Platform/Graphics/Color.hpp"
#include "Platform/UI/AnyView.hpp"

#include <string>

namespace tessaly {

// A colour well: a small rounded tile of the colour that opens the colour panel to change it.
struct GlassSwatch {
    std::string label; // localisation key, for accessibility
    platform::Binding<platform::Color> color;
    platform::Size size{44, 26};

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
