#pragma once

#include "Platform/UI/AnyView.hpp"

#include <string>

namespace tessaly {

// A small explanatory note under a control or a section: wraps onto as many lines as it needs.
struct PageNote {
    std::string text; // localisation key
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
