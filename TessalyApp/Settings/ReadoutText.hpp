#pragma once

#include "Platform/UI/AnyView.hpp"

#include <string>

namespace tessaly {

// The one-line value inside a readout panel: shrinks to 70 % before it truncates.
struct ReadoutText {
    std::string text; // localisation key
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
