/*
 * Draws a button's label in a capsule whose colours depend on its kind and on whether it is
 * enabled, hovered or pressed. makeBody() pairs the button's configuration with the style, and
 * body() first picks the colours, then builds the view and tracks the pointer for the next pass.
 */
#include "TessalyApp/Glass/GlassButtonStyle.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"

namespace tessaly {

using namespace platform;

AnyView GlassButtonStyle::ButtonBody::body(ViewContext& cx) const {
    auto hovering = cx.state<bool>(false);
    const Environment& environment = cx.environment();
    const bool enabled = environment.isEnabled && configuration.isEnabled;
    const bool reduceMotion = environment.reduceMotion;
    const bool pressed = configuration.isPressed;
    // The stored pointer state is kept even while the button is disabled, and only its effect is
    // masked here, so the hover look appears once the button is enabled under a resting pointer.
    const bool hovered = hovering.get() && enabled;

    ShapeStyle ink = Glass::ink;
    ShapeStyle fill = Color::clear();
    // Stays empty for the quiet kind, which therefore gets no border.
    std::optional<ShapeStyle> stroke;
    switch (style.kind) {
    case Kind::primary:
        ink = Color::white();
        fill = Glass::accent;
        stroke = Color::white(0.28f);
        break;
    case Kind::secondary:
        fill = pressed ? Glass::controlPressed : hovered ? Glass::controlHover : Glass::control;
        stroke = ShapeStyle(Glass::panelEdge);
        break;
    case Kind::quiet:
        ink = hovered ? ShapeStyle(Glass::ink) : ShapeStyle(Glass::dim);
        // At rest the fill is fully transparent; under the pointer it is the control colour at 0.6
        // of its own opacity.
        fill = withOpacity(Glass::control, hovered ? 0.6 : 0);
        break;
    }
    double opacity = 1;
    // Disabled takes precedence over pressed. The secondary kind is not dimmed when pressed
    // because its fill already changes.
    if (!enabled) opacity = 0.45;
    else if (pressed && style.kind != Kind::secondary) opacity = 0.8;
    const std::optional<Animation> animation =
        reduceMotion ? std::nullopt : std::optional<Animation>(Animation::easeOut(0.12));

    AnyView button = configuration.label.font(Font::system(12.5, FontWeight::semibold))
                         .foreground(ink)
                         .lineLimit(1)
                         .padding(Insets::horizontal(style.kind == Kind::quiet ? 10 : 16))
                         .frame({.minWidth = style.minWidth, .minHeight = style.height})
                         .background(Capsule().fill(fill));
    if (stroke) button = button.overlay(Capsule().strokeBorder(*stroke, {.lineWidth = 1}));
    return button.opacity(opacity)
        .scaleEffect(pressed && !reduceMotion ? 0.97 : 1)
        .animation(animation, pressed)
        .animation(animation, hovering.get())
        .contentShape(Capsule())
        .onHover([hovering](bool inside) { hovering.set(inside); });
}

} // namespace tessaly
