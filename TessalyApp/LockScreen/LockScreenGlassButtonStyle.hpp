#pragma once

#include "Platform/UI/Button.hpp"
#include "TessalyApp/LockScreen/LockScreenModel.hpp"

namespace tessaly {

// Every key of the lock-screen cards: round transport keys and the capsule password pill (which
// stands on its own glass). A pressed key darkens and shrinks a little. The label sets the size.
struct LockScreenGlassButtonStyle {
    enum class Outline { circle, capsule };
    Outline shape = Outline::circle;
    LockScreenAppearance appearance = LockScreenAppearance::liquidGlass;
    LockScreenSurface surface = LockScreenSurface::window;

    platform::AnyView makeBody(const platform::ButtonConfiguration& configuration) const;
};

} // namespace tessaly
