#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly {

class SoundCenter;
class SoundSettings;
class WallpaperSettings;

// The Presets tab of the Weather page: the eleven built-in presets as keys in a column per
// weather, what is playing with its sound line, a key that switches the preset off, and whether
// presets also start their music station. Pressing a key switches the whole weather, its sound,
// maybe a station and a wallpaper that follows presets; pressing the lit key or Off goes back to
// the weather the user had. Everything shown is computed from the three models (and `pinned`,
// the preset shown whatever the settings say). Main thread only; the models must outlive it.
struct PresetsDeck {
    WeatherSettings& settings;
    SoundSettings& sound;
    std::shared_ptr<SoundCenter> center;
    std::optional<WeatherPreset> pinned = std::nullopt;
    WallpaperSettings* wallpaper = nullptr; // told which preset was chosen; none: nobody
    bool dockFound = false;                 // the snow column names the dock, else the panel
    // Remembers the user's own weather while a preset is on (the application's, shared with the
    // other pages that switch presets); none: nothing is remembered, and Off gives the factory
    // weather.
    std::shared_ptr<PresetSwitch> presets = nullptr;

    // The tallest column's keys: rows × 42 + (rows − 1) × 6 points.
    static double keysAreaHeight();

    std::optional<WeatherPreset> shownPreset() const;
    // The Sound readout's line.
    std::string soundText() const;
    // A press on the key of `preset`: off again when the settings match it now, else on with its
    // sound, station and wallpaper.
    void press(const WeatherPreset& preset) const;
    // Back to the user's own weather and sound; a playing station stops.
    void switchOff() const;

    platform::AnyView body(platform::ViewContext& cx) const;

private:
    platform::AnyView column(WeatherKind kind, const std::optional<std::string>& note,
                             const std::optional<WeatherPreset>& shown) const;
};

} // namespace tessaly
