#pragma once

#include "Platform/UI/AnyView.hpp"

#include <string>

namespace tessaly {

// An on/off switch: an accent or well track with a white knob that springs across.
struct GlassToggle {
    platform::Binding<bool> isOn;
    std::string label; // localisation key, spoken by accessibility

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
