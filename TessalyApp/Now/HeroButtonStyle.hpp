#pragma once

#include "Platform/UI/Button.hpp"

namespace tessaly {

// The white capsule of the buttons on the Now page's preview: a dark label, a soft shadow, and
// while pressed a little fainter and smaller.
struct HeroButtonStyle {
    platform::AnyView makeBody(const platform::ButtonConfiguration& configuration) const;
};

} // namespace tessaly
