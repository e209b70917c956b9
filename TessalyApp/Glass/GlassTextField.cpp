/*
 * Builds a row from an optional symbol, the text and a clear button, then wraps it in a capsule
 * whose border follows the focus state. On screen the text is an editable field working through
 * the caller's binding; off screen it is plain text. The focus state is shared by the field, the
 * border and the tap handler.
 */
#include "TessalyApp/Glass/GlassTextField.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/TextField.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView GlassTextField::body(ViewContext& cx) const {
    auto focused = cx.state<bool>(false);
    const bool offscreen = cx.environment().isOffscreen;
    const std::string current = text.get();
    const std::string prompt = L(placeholder);

    // Parts are added in leading-to-trailing order, which the row keeps.
    std::vector<AnyView> parts;
    if (symbol)
        parts.push_back(Symbol(*symbol)
                            .font(Font::system(11.5, FontWeight::medium))
                            .foreground(Glass::dim)
                            .accessibilityHidden(true));
    // The static text stretches to the available width with its content at the leading edge. An
    // empty value shows the prompt in the dim colour, and no clear button is added.
    if (offscreen) {
        parts.push_back((current.empty() ? Text(prompt).foreground(Glass::dim) : Text(current).foreground(Glass::ink))
                            .lineLimit(1)
                            .frame({.maxWidth = kInfinity}, Align::leading()));
    } else {
        parts.push_back(TextField({.prompt = prompt,
                                   .text = text,
                                   .focused = focused.binding(),
                                   .onSubmit = onSubmit,
                                   .promptStyle = Glass::dim})
                            .foreground(Glass::ink)
                            .id("entry"));
        // The button exists only while there is text to clear. Its closure holds a copy of the
        // binding, so it can write the empty string after body has returned.
        if (!current.empty()) {
            auto binding = text;
            parts.push_back(Button(Symbol("xmark.circle.fill").foreground(Glass::dim), [binding] { binding.set(""); })
                                .accessibilityLabel(L("Clear %@", {prompt}))
                                .id("clear"));
        }
    }
    // The whole capsule is the tap shape, so a tap on the symbol or the padding also moves focus
    // to the field. The border overlay ignores hits so that it can't intercept them.
    return HStack(VAlign::center, 7, std::move(parts))
        .font(Font::system(13))
        .padding(Insets::horizontal(12))
        .frame({.height = height})
        .background(Capsule().fill(Glass::well))
        .overlay(Capsule()
                     .strokeBorder(focused.get() ? ShapeStyle(withOpacity(Glass::accent, 0.75)) : ShapeStyle(Glass::panelEdge),
                                   {.lineWidth = 1})
                     .allowsHitTesting(false))
        .contentShape(Capsule())
        .onTap([focused] { focused.set(true); })
        .accessibilityLabel(prompt);
}

} // namespace tessaly
