#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/LockScreen/LockScreenModel.hpp"

namespace tessaly {

// The rounded glass the lock-screen cards, keys and pill stand on: native liquid glass when the
// system offers it, else frosted glass, and a plain translucent fill off screen; always with a
// thin inner edge. Fills the frame it is given; used as a background.
struct LockScreenGlass {
    LockScreenAppearance appearance = LockScreenAppearance::liquidGlass;
    double radius = 24;
    LockScreenSurface surface = LockScreenSurface::window;

    platform::AnyView body(platform::ViewContext& cx) const;
    bool operator==(const LockScreenGlass&) const = default;
};

} // namespace tessaly
