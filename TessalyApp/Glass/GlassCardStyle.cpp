/*
 * Draws a button's label on a rounded card whose fill follows the pointer and whose border shows
 * selection. The selected flag comes from the caller through the style; a press changes only the
 * look here, so the button's own action has to update the selection.
 */
#include "TessalyApp/Glass/GlassCardStyle.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"

namespace tessaly {

using namespace platform;

AnyView GlassCardStyle::CardBody::body(ViewContext& cx) const {
    auto hovering = cx.state<bool>(false);
    const bool reduceMotion = cx.environment().reduceMotion;
    const bool pressed = configuration.isPressed;
    const Shape shape = RoundedRectangle(style.radius);
    // Pressed is tested first, since the pointer is normally still over the card during a press.
    const ShapeStyle fill = pressed ? Glass::controlPressed : hovering.get() ? Glass::controlHover : Glass::control;
    const std::optional<Animation> animation =
        reduceMotion ? std::nullopt : std::optional<Animation>(Animation::easeOut(0.12));
    AnyView card = configuration.label.padding(style.padding)
                       .background(shape.fill(fill))
                       .overlay(style.selected ? shape.strokeBorder(Glass::accent, {.lineWidth = 2})
                                               : shape.strokeBorder(Glass::panelEdge, {.lineWidth = 1}))
                       .scaleEffect(pressed && !reduceMotion ? 0.98 : 1)
                       .animation(animation, pressed)
                       .animation(animation, hovering.get())
                       .contentShape(shape)
                       .onHover([hovering](bool inside) { hovering.set(inside); });
    // The thicker accent border is only visual; this trait tells assistive technology that the
    // card is selected.
    if (style.selected) card = card.accessibilityAddTraits(AccessibilityTraits::selected);
    return card;
}

} // namespace tessaly
