#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Binding.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// A capsule that names a filter and opens a menu of its values; it shows the chosen value (in the
// accent) once one is chosen. A selection that names no option looks like no selection.
struct FilterMenu {
    struct Option {
        std::string value;
        std::string title; // localisation key
        std::string symbol;
    };

    std::string title;    // localisation key of the filter's name
    std::string anyTitle; // localisation key of the entry that clears the choice
    std::string symbol;
    std::vector<Option> options;
    platform::Binding<std::optional<std::string>> selection;

    // The first option whose value is the selection.
    const Option* chosen() const;
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
