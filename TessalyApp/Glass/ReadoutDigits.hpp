#pragma once

#include "Platform/UI/AnyView.hpp"

#include <optional>
#include <string>

namespace tessaly {

// A value in rounded, semibold, monospaced digits, shown verbatim with its ends trimmed.
struct ReadoutDigits {
    std::string value;
    std::optional<std::string> ghost; // carried for callers, not drawn
    double size = 15;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
