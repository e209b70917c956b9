#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Glass/GlassDropdown.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tessaly {

// The open list of a dropdown: rows with a checkmark on the chosen one, a highlight that follows
// the pointer and the arrow keys, Return or Space to pick. Off screen it shows every row without
// a scroll view.
struct GlassDropdownList {
    std::vector<GlassDropdown::Option> options;
    std::string selection;
    double width = 240;
    std::function<void(const std::string&)> onPick;

    // The list's height in its interactive form: up to eight 30 pt rows.
    static double listHeight(std::size_t count);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
