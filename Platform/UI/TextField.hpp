#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tessaly::platform {

struct TextFieldOptions {
    std::string prompt; // shown, in `promptStyle`, while the text is empty
    Binding<std::string> text;
    std::optional<Binding<bool>> focused = std::nullopt;
    std::function<void()> onSubmit = {}; // Return while focused
    ShapeStyle promptStyle = Color::rgb(0.5f, 0.5f, 0.5f);
};

// A one-line text entry without a look of its own (the caller draws its background): a click or
// Tab focuses it; typed characters replace the selection at the caret, Backspace and Delete
// remove the selection or a character (a word with Ctrl); Left and Right move the caret on
// screen, through right-to-left and mixed text as it is shown (by words with Ctrl), Home and End
// to the start and the end of the text, and Shift extends the selection; a click places the caret
// and a drag selects. Ctrl+A selects all; Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste through
// the clipboard; Ctrl+Z undoes edits one by one and Ctrl+Shift+Z redoes them; Return submits.
// Selected text is offered as the primary selection, and a middle click pastes the primary
// selection where it points. The caret stops only between user-perceived characters (a flag, an
// emoji with its modifiers, an Indic syllable), and Backspace takes a whole one except where its
// script edits it by code point. Right-to-left text stands at the field's right edge; text
// longer than the field scrolls to keep the caret in view. Its text and prompt are in the
// environment's font.
AnyView TextField(TextFieldOptions options);

} // namespace tessaly::platform
