#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// A small round key that flips between the light (sun) and the dark (moon) appearance.
struct AppearanceSwitch {
    platform::Binding<bool> isDark;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
