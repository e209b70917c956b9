#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tessaly {

// A small raised key with a lamp, an optional symbol and a title, latched while on. With
// `shrinks` the title keeps to one line and shrinks (to 70 %) instead of widening the key.
struct ChipKey {
    std::string title; // localisation key
    std::optional<std::string> symbol;
    bool isOn = false;
    bool shrinks = false;
    std::function<void()> onPress;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
