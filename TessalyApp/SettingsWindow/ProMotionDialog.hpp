#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Binding.hpp"

#include <functional>
#include <string>

namespace tessaly {

class WeatherSettings;

// The confirmation card for drawing the weather at the display's full rate, laid over the whole
// settings window: Enable (Return) switches it on, Cancel (Escape) or a click beside the card
// leaves it off.
struct ProMotionDialog {
    WeatherSettings* settings = nullptr;
    platform::Binding<bool> isPresented;
    platform::AnyView body(platform::ViewContext& cx) const;
};

// The modal card look shared by the settings window's confirmations: a dimming backdrop that
// takes every click (and dismisses), and an opaque glass card `width` wide with the modal trait.
platform::AnyView modalCard(platform::AnyView content, double width, std::string accessibilityLabel, bool dark,
                            std::function<void()> dismiss);

} // namespace tessaly
