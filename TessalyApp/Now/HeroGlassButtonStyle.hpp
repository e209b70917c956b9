#pragma once

#include "Platform/UI/Button.hpp"

namespace tessaly {

// The dark glass capsule of buttons laid over a picture: white label, black at 0.38 behind it
// (0.5 while pressed), a thin white edge.
struct HeroGlassButtonStyle {
    platform::AnyView makeBody(const platform::ButtonConfiguration& configuration) const;
};

} // namespace tessaly
