#pragma once

#include "Platform/UI/AnyView.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// A rounded glass button showing the chosen option with a chevron; a click opens the list of
// options in a popover below it.
struct GlassDropdown {
    struct Option {
        std::string id;
        std::string title; // localisation key
        std::optional<std::string> symbol = std::nullopt;
        bool operator==(const Option&) const = default;
    };

    std::string label; // localisation key, for accessibility
    std::vector<Option> options;
    platform::Binding<std::string> selection;
    double height = 32; // minimum height

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
