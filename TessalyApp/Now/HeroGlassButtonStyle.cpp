/*
 * Builds the button from its label alone, with contentShape set last so that clicks count over the
 * whole capsule and not just on the text.
 */
#include "TessalyApp/Now/HeroGlassButtonStyle.hpp"

#include "Platform/UI/Shape.hpp"

namespace tessaly {

using namespace platform;

AnyView HeroGlassButtonStyle::makeBody(const ButtonConfiguration& configuration) const {
    return configuration.label.foreground(Color::white())
        .padding(Insets::horizontal(14))
        .frame({.height = 32})
        .background(Capsule().fill(Color::black(configuration.isPressed ? 0.5f : 0.38f)))
        .overlay(Capsule().strokeBorder(Color::white(0.22f), {.lineWidth = 1}))
        .contentShape(Capsule());
}

} // namespace tessaly
