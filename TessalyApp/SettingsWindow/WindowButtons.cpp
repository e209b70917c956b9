/*
 * Builds one end's row of title-strip buttons and sends their clicks to the window. The body walks
 * the layout's button list in order, picks a member of WindowControls and a label for each kind,
 * and wraps a disc with its glyph in a button. One hover index, kept in view state, serves the
 * whole row, so at most one disc is lit at a time, and none without controls.
 */
#include "TessalyApp/SettingsWindow/WindowButtons.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

namespace {

// The symbolic glyph of a button, 10 pt across, in the label colour.
AnyView glyph(WindowButtonLayout::Button kind) {
    switch (kind) {
    case WindowButtonLayout::Button::close: return Symbol("xmark").font(Font::system(11, FontWeight::bold)).foreground(Glass::ink);
    case WindowButtonLayout::Button::minimize:
        return RoundedRectangle(0.75).fill(Glass::ink).frame(Frame::size(9, 1.6)).offset(0, 2.5);
    case WindowButtonLayout::Button::maximize:
        return RoundedRectangle(1.5).strokeBorder(Glass::ink, {.lineWidth = 1.4}).frame(Frame::size(9, 9));
    }
    // Reached only by a value outside the three enumerators.
    return EmptyView();
}

} // namespace

AnyView WindowButtons::body(ViewContext& cx) const {
    // Index of the button under the pointer, -1 for none.
    auto hovering = cx.state<int>(-1);
    const auto controls = this->controls;
    std::vector<AnyView> row;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto kind = buttons[i];
        const bool lit = hovering.get() == int(i) && controls;
        // A pointer to member, not the function itself, so the callback is looked up when the
        // click comes.
        const auto action = kind == WindowButtonLayout::Button::close      ? &WindowControls::close
                            : kind == WindowButtonLayout::Button::minimize ? &WindowControls::minimize
                                                     : &WindowControls::zoom;
        const char* label = kind == WindowButtonLayout::Button::close ? "Close" : kind == WindowButtonLayout::Button::minimize ? "Minimise" : "Maximise";
        const AnyView face = ZStack({
            Circle().fill(Glass::panel).opacity(lit ? 1 : 0.75),
            Circle().fill(Glass::highlight).opacity(lit ? 0.35 : 0),
            Circle().strokeBorder(Glass::panelEdge, {.lineWidth = 1}),
            glyph(kind).opacity(lit ? 1 : 0.8),
        });
        row.push_back(AnyView(Button(face.frame(Frame::size(kDiameter, kDiameter)),
                                     [controls, action] {
                                         // Both the controls and the chosen callback may be empty;
                                         // calling an empty std::function would throw.
                                         if (controls && (*controls).*action) ((*controls).*action)();
                                     })
                                  .style([](const ButtonConfiguration& configuration) {
                                      return configuration.label.brightness(configuration.isPressed ? -0.12 : 0);
                                  }))
                          .onHover([hovering, i](bool inside) {
                              // A button clears only its own index: if entering button 1 is
                              // reported before leaving button 0, the late exit finds 1 and leaves
                              // it lit.
                              if (inside) hovering.set(int(i));
                              else if (hovering.get() == int(i)) hovering.set(-1);
                          })
                          .accessibilityLabel(L(label)));
    }
    return HStack(VAlign::center, kSpacing, std::move(row));
}

} // namespace tessaly
