#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"

#include <functional>
#include <string>

namespace tessaly {

// One key of the presets deck: a lamp, the preset's title over its weather line, and a symbol for
// what it plays (its station, its own sound, or nothing). Lit while the preset is the one playing.
struct PresetKey {
    WeatherPreset preset;
    bool isActive = false;
    bool hasMusic = false;
    std::function<void()> onPress = {};

    static constexpr double kHeight = 42;

    // "music.note", "speaker.wave.2" or "speaker.slash".
    std::string symbol() const;
    std::string tooltip() const;
    std::string accessibilityHint() const;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
