/*
 * Turns a button's configuration and a GlassKeyStyle into the drawn key. KeyBody picks one fill
 * from tone, press and hover, then layers the latched wash, edge, rim and selection ring around
 * the label. Hover is the only state it keeps; the press comes from the configuration.
 */
#include "TessalyApp/Glass/GlassKeyStyle.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"

namespace tessaly {

using namespace platform;

GlassKeyStyle GlassKeyStyle::pill() {
    // With `capsule` set, `KeyBody` never reads the radius.
    return {.tone = Tone::light, .radius = 18, .flat = false, .latched = false, .shadow = 1, .rise = 3,
            .ring = false, .capsule = true};
}

AnyView GlassKeyStyle::KeyBody::body(ViewContext& cx) const {
    auto hovering = cx.state<bool>(false);
    const Environment& environment = cx.environment();
    const bool enabled = environment.isEnabled && configuration.isEnabled;
    const bool reduceMotion = environment.reduceMotion;
    const bool pressed = configuration.isPressed;
    const bool charcoal = style.tone == Tone::charcoal;
    const Shape shape = style.capsule ? Capsule() : RoundedRectangle(style.radius);

    ShapeStyle fill = Glass::control;
    // The order is the priority: charcoal keeps its fill whatever the pointer does and shows a
    // press through the lower opacity below, and on a light key a press beats hover.
    if (charcoal) fill = Glass::charcoal;
    else if (pressed) fill = Glass::controlPressed;
    else if (hovering.get() && enabled) fill = Glass::controlHover;

    // The latched wash lies over the fill instead of replacing it, so hover and press still show
    // on a latched key.
    AnyView cap = ZStack({shape.fill(fill), shape.fill(withOpacity(Glass::accent, style.latched ? 0.24 : 0))});
    if (!style.flat) cap = cap.shadow({.color = Color::black(0.09f), .radius = 3, .y = 1});

    // Only light, non-capsule keys get the rim, a highlight that fades out halfway along the
    // gradient.
    const double rimOpacity = (!charcoal && !style.capsule) ? 0.6 : 0;
    const LinearGradientStyle rim{
        .stops = {{.location = 0, .color = Glass::highlight}, {.location = 0.5, .color = Color::clear()}},
    };
    const std::optional<Animation> animation =
        reduceMotion ? std::nullopt : std::optional<Animation>(Animation::easeOut(0.12));

    AnyView key = configuration.label.background(cap).overlay(
        shape.strokeBorder(style.latched ? ShapeStyle(withOpacity(Glass::accent, 0.55)) : ShapeStyle(Glass::panelEdge),
                           {.lineWidth = 1}));
    if (rimOpacity > 0)
        key = key.overlay(shape.strokeBorder(rim, {.lineWidth = 1}).blendMode(BlendMode::plusLighter).opacity(rimOpacity));
    if (style.ring) key = key.overlay(shape.strokeBorder(withOpacity(Glass::ink, 0.85), {.lineWidth = 1.5}));
    // Under reduced motion a press does not shrink the key, and its colour changes without
    // animation.
    return key.opacity(charcoal && pressed ? 0.8 : 1)
        .scaleEffect(pressed && !reduceMotion ? 0.97 : 1)
        .animation(animation, pressed)
        .animation(animation, hovering.get())
        .contentShape(shape)
        .onHover([hovering](bool inside) { hovering.set(inside); });
}

} // namespace tessaly
