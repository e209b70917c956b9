/*
 * Draws a button's label in near-black on a white, shadowed capsule that dims and shrinks slightly
 * while pressed.
 */
#include "TessalyApp/Now/HeroButtonStyle.hpp"

#include "Platform/UI/Shape.hpp"

namespace tessaly {

using namespace platform;

AnyView HeroButtonStyle::makeBody(const ButtonConfiguration& configuration) const {
    // Opacity and scale come last, so a press affects label, capsule and shadow together.
    return configuration.label.foreground(Color::rgb(29.f / 255, 29.f / 255, 31.f / 255))
        .padding(Insets::horizontal(18))
        .frame({.height = 38})
        .background(Capsule().fill(Color::white()).shadow({.color = Color::black(0.3f), .radius = 8, .y = 3}))
        .contentShape(Capsule())
        .opacity(configuration.isPressed ? 0.8 : 1)
        .scaleEffect(configuration.isPressed ? 0.97 : 1);
}

} // namespace tessaly
