/*
 * Draws the accent key from the button's configuration: one body covers the enabled, disabled and
 * pressed looks, with no state of its own. The key counts as enabled only when both the
 * environment and the configuration say so, so disabling a surrounding view dims it too.
 */
#include "TessalyApp/Glass/AccentKeyStyle.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"

namespace tessaly {

using namespace platform;

AnyView AccentKeyStyle::KeyBody::body(ViewContext& cx) const {
    const bool enabled = cx.environment().isEnabled && configuration.isEnabled;
    const bool pressed = configuration.isPressed;
    AnyView back = enabled ? Capsule()
                                 .fill(LinearGradientStyle{.stops = {{.location = 0, .color = Glass::accentTop},
                                                                     {.location = 1, .color = Glass::accent}}})
                                 .shadow({.color = withOpacity(Glass::accent, 0.35), .radius = 8, .y = 3})
                           : Capsule().fill(Glass::well);
    // The order of the modifiers matters. Padding comes before the minimum width, so a label 40
    // wide grows to 76 and is then widened to 96, while one 80 wide becomes 116. The background
    // follows the frame to fill that full size, and opacity and scale come last to act on the
    // whole key.
    return configuration.label.font(Font::system(12.5, FontWeight::semibold))
        .foreground(enabled ? ShapeStyle(Color::white()) : ShapeStyle(Glass::dim))
        .padding({.leading = 18, .trailing = 18})
        .frame({.minWidth = 96, .minHeight = 36})
        .background(back)
        .overlay(Capsule().strokeBorder(enabled ? ShapeStyle(Color::white(0.28f)) : ShapeStyle(Glass::panelEdge),
                                        {.lineWidth = 1}))
        .opacity(pressed ? 0.82 : 1)
        .scaleEffect(pressed ? 0.97 : 1)
        .contentShape(Capsule());
}

} // namespace tessaly
