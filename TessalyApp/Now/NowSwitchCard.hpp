#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Binding.hpp"

#include <string>

namespace tessaly {

// One of the Now page's four cards: a round symbol (lit while on), the title, one line on what it
// is now, and a switch. Only the switch reacts to clicks; the card reads as one element.
struct NowSwitchCard {
    std::string symbol;
    std::string title;  // localisation key
    std::string detail; // localisation key or plain text
    platform::Binding<bool> isOn;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
