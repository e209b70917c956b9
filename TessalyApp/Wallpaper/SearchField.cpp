/*
 * Builds the search row from the binding's current text: a magnifier, the input, and a clear
 * button while there is text. Typing and clearing both write through the same binding, so the view
 * holds no text of its own.
 */
#include "TessalyApp/Wallpaper/SearchField.hpp"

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

AnyView SearchField::body(ViewContext& cx) const {
    std::vector<AnyView> row;
    row.push_back(Symbol("magnifyingglass").font(Font::system(12, FontWeight::medium)).foreground(Glass::dim));
    // Off screen, a plain label with the prompt stands in for the editable field.
    if (cx.environment().isOffscreen) {
        row.push_back(Text(L("Search wallpapers")).foreground(Glass::dim).lineLimit(1).frame(Frame::fillWidth(), Align::leading()));
    } else {
        row.push_back(TextField({.prompt = L("Search wallpapers"), .text = text, .promptStyle = Glass::dim})
                          .accessibilityLabel(L("Search"))
                          .frame(Frame::fillWidth()));
    }
    if (!text.get().empty()) {
        // The button's action takes its own copy of the binding; capturing the member would
        // capture `this`, which may be gone when the button is pressed.
        const auto binding = text;
        row.push_back(Button(Symbol("xmark.circle.fill").foreground(Glass::dim), [binding] { binding.set(""); })
                          .style(Button::plainStyle)
                          .accessibilityLabel(L("Clear search")));
    }
    return HStack(VAlign::center, 6, std::move(row))
        .font(Font::system(13))
        .padding({.leading = 12, .trailing = 12})
        .frame({.height = 32})
        .background(RoundedRectangle(9).fill(Glass::well));
}

} // namespace tessaly
