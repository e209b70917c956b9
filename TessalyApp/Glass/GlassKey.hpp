#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Glass/GlassKeyStyle.hpp"

#include <functional>
#include <string>

namespace tessaly {

// A keyboard key with a lamp in its top-left corner and a fitted title along its bottom.
struct GlassKey {
    using Tone = GlassKeyStyle::Tone;

    std::string title;      // localisation key
    bool isOn = false;      // lamp lit, key latched
    bool isSelected = false; // selection ring
    Tone tone = Tone::light; // carried for callers; the cap is drawn light
    double width = 96, height = 64;
    std::function<void()> onPress = {};

    // A key that shows and flips `isOn`.
    static GlassKey bound(std::string title, platform::Binding<bool> isOn, Tone tone, double width, double height);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
