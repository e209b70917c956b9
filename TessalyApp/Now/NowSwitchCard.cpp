/*
 * Draws one switch card from the values it is given and keeps no state of its own. The symbol's
 * look is read from the binding at build time, while the switch gets the binding itself and writes
 * through it, so the owner has to rebuild the card for the symbol to follow.
 */
#include "TessalyApp/Now/NowSwitchCard.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassToggle.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView NowSwitchCard::body(ViewContext&) const {
    const bool on = isOn.get();
    // Hidden from accessibility, as the switch already tells whether the card is on.
    const AnyView badge = ZStack(Align::center(),
                                 {on ? Circle().fill(Glass::accent) : Circle().fill(Glass::well),
                                  on ? Symbol(symbol).font(Font::system(13, FontWeight::semibold)).foreground(Color::white())
                                     : Symbol(symbol).font(Font::system(13, FontWeight::semibold)).foreground(Glass::dim)})
                              .frame(Frame::size(30, 30))
                              .accessibilityHidden(true);
    // The title keeps its full width, so in a narrow card the detail is what gets cut.
    const AnyView texts = VStack(HAlign::leading, 2,
                                 {Text(L(title))
                                      .font(Font::system(13.5, FontWeight::semibold))
                                      .foreground(Glass::ink)
                                      .lineLimit(1)
                                      .fixedSize(Axes::horizontal),
                                  Text(L(detail)).font(Font::system(11.5)).foreground(Glass::dim).lineLimit(1)})
                              .layoutPriority(1);
    // Both edges are laid over the card and take no hits, or they would stand between the pointer
    // and the switch. The second is a highlight that fades out at 0.35 of its gradient.
    return HStack(VAlign::center, 10, {badge, texts, Spacer(2), GlassToggle{.isOn = isOn, .label = title}})
        .padding(Insets::horizontal(12))
        .frame({.height = 64, .maxWidth = kInfinity})
        .background(RoundedRectangle(16).fill(Glass::panel).shadow({.color = Color::black(0.09f), .radius = 10, .y = 4}))
        .overlay(RoundedRectangle(16).strokeBorder(Glass::panelEdge, {.lineWidth = 1}).allowsHitTesting(false))
        .overlay(RoundedRectangle(16)
                     .strokeBorder(LinearGradientStyle{.stops = {{0, Glass::highlight}, {0.35, Color::clear()}}}, {.lineWidth = 1})
                     .blendMode(BlendMode::plusLighter)
                     .opacity(0.6)
                     .allowsHitTesting(false))
        .accessibilityElement(AccessibilityGrouping::combine);
}

} // namespace tessaly
