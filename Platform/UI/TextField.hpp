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
// remove the selection or a character (a word with Option); the arrow, Home and End keys move the
// caret (by words with Option, to the ends with Command) and extend the selection with Shift; a
// click places the caret and a drag selects; Command-A selects all, Command-C, -X and -V copy, cut
// and paste through the clipboard, Command-Z undoes the last edit; Return submits. Text longer
// than the field scrolls to keep the caret in view. Its text and prompt are in the environment's
// font.
AnyView TextField(TextFieldOptions options);

} // namespace tessaly::platform
