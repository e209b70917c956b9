/*
 * Draws an on/off capsule whose colours follow two inputs: the caller's isOn and a hover flag the
 * view keeps in its own state. A press does not flip isOn; it runs the caller's action, and the
 * chip looks different once the caller builds it again with another isOn.
 */
#include "TessalyApp/Wallpaper/FilterChip.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView FilterChip::body(ViewContext& cx) const {
    auto hovering = cx.state<bool>(false);
    const bool reduceMotion = cx.environment().reduceMotion;
    const ShapeStyle ink = isOn ? ShapeStyle(Color::white()) : ShapeStyle(Glass::ink);
    // Being on wins over hovering: a chip that is on keeps the accent under the pointer, and only
    // one that is off lightens.
    const ShapeStyle fill = isOn ? ShapeStyle(Glass::accent) : hovering.get() ? ShapeStyle(Glass::controlHover)
                                                                              : ShapeStyle(Glass::control);
    const ShapeStyle edge = isOn ? ShapeStyle(Color::white(0.25f)) : ShapeStyle(Glass::panelEdge);
    const AnyView label = HStack(VAlign::center, 6,
                                 {Symbol(symbol).font(Font::system(11, FontWeight::semibold)),
                                  Text(L(title)).font(Font::system(12.5, FontWeight::semibold)).lineLimit(1).fixedSize()})
                              .foreground(ink)
                              .padding({.leading = 13, .trailing = 13})
                              .frame({.height = 32})
                              .background(Capsule().fill(fill))
                              .overlay(Capsule().strokeBorder(edge, {.lineWidth = 1}))
                              .contentShape(Capsule());
    // Copied so that the button's closure holds the action itself and does not depend on this
    // struct living until the press.
    auto run = action;
    AnyView chip = Button(label, [run, reduceMotion] {
                       // The action runs inside the animation, so view state it changes directly
                       // moves over 0.16 s, or without an animation under reduced motion. An empty
                       // action is skipped, but the haptic still plays.
                       withAnimation(reduceMotion ? std::nullopt : std::optional(Animation::easeOut(0.16)), [&] {
                           if (run) run();
                       });
                       playHaptic(HapticPattern::generic);
                   })
                       .style(Button::plainStyle)
                       .onHover([hovering](bool inside) { hovering.set(inside); })
                       .accessibilityLabel(L(title));
    // Colour alone tells a screen reader nothing, so the on state is also given as a trait.
    if (isOn) chip = chip.accessibilityAddTraits(AccessibilityTraits::selected);
    return chip;
}

} // namespace tessaly
