#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tessaly {

// A one-line text entry in a recessed capsule with an optional leading symbol and a clear button.
// Off screen it draws its text (or placeholder) as static text.
struct GlassTextField {
    std::string placeholder; // localisation key of the prompt and the accessibility label
    platform::Binding<std::string> text;
    std::optional<std::string> symbol = std::nullopt;
    double height = 30;
    std::function<void()> onSubmit = {};

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
