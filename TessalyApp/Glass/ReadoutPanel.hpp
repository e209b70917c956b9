#pragma once

#include "Platform/UI/AnyView.hpp"

#include <optional>
#include <string>

namespace tessaly {

// A small recessed box, like an instrument's display, with an optional caption over its content;
// as wide as offered.
struct ReadoutPanel {
    std::optional<std::string> tag; // localisation key of the caption
    platform::AnyView content;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
