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
// Tab focuses it; typed characters go in at the caret, Backspace and Delete remove a character,
// the arrow, Home and End keys move the caret; Return submits. Text longer than the field
// scrolls to keep the caret in view. Its text and prompt are in the environment's font.
AnyView TextField(TextFieldOptions options);

} // namespace tessaly::platform
