/*
 * Draws the three window buttons from one shared recipe and sends each click to the matching
 * callback of the window controls. One hover state covers the whole row, so the marks of all three
 * appear and vanish together.
 */
#include "TessalyApp/Settings/WindowButtons.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView WindowButtons::body(ViewContext& cx) const {
    auto hovering = cx.state<bool>(false);
    // A local copy lets the click handlers below hold the controls themselves, so they don't
    // depend on this view value still existing when a click comes.
    const auto controls = this->controls;
    // `action` is a pointer to a member of WindowControls, which lets one recipe serve three
    // callbacks.
    const auto button = [&](Color color, const char* mark, const char* label, std::function<void()> WindowControls::*action) {
        const bool showsMark = hovering.get() && controls;
        const AnyView face = ZStack({
            Circle().fill(color),
            Circle().strokeBorder(Color::black(0.12f), {.lineWidth = 0.5}),
            Symbol(mark)
                .font(Font::system(7.5, FontWeight::bold))
                .foreground(Color::black(0.55f))
                .opacity(showsMark ? 1 : 0),
        });
        return AnyView(Button(face.frame(Frame::size(kDiameter, kDiameter)),
                              [controls, action] {
                                  // Both the controls and the chosen callback may be empty;
                                  // calling an empty std::function would throw.
                                  if (controls && (*controls).*action) ((*controls).*action)();
                              })
                           .style([](const ButtonConfiguration& configuration) {
                               return configuration.label.brightness(configuration.isPressed ? -0.15 : 0);
                           }))
            .accessibilityLabel(L(label));
    };
    return HStack(VAlign::center, kSpacing,
                  {
                      button(Color::rgb8(0xFF, 0x5F, 0x57), "xmark", "Close", &WindowControls::close),
                      button(Color::rgb8(0xFE, 0xBC, 0x2E), "minus", "Minimise", &WindowControls::minimize),
                      button(Color::rgb8(0x28, 0xC8, 0x40), "plus", "Zoom", &WindowControls::zoom),
                  })
        .onHover([hovering](bool inside) { hovering.set(inside); });
}

} // namespace tessaly
