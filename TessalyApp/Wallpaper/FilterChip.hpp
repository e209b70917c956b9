#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <string>

namespace tessaly {

// An on/off capsule for one gallery filter: accent while on, lighter under the pointer.
struct FilterChip {
    std::string title; // localisation key
    std::string symbol;
    bool isOn = false;
    std::function<void()> action;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
