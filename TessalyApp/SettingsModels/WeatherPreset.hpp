#pragma once

#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsModels/Station.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

class SoundSettings;

// A built-in weather preset: the whole weather at once and what the sound does.
struct WeatherPreset {
    struct Sound {
        bool ambient = false;
        bool thunder = false;
        std::optional<std::string> station;
        bool operator==(const Sound&) const = default;
    };

    std::string id;
    WeatherKind kind = WeatherKind::rain;
    std::string title;
    std::string mood;
    std::optional<double> rain;
    RainKind rainKind = RainKind::steady;
    double dropSize = 0.5;
    LightningLevel lightning = LightningLevel::off;
    bool glassDrops = false;
    std::optional<double> snow;
    SnowmanMode snowman = SnowmanMode::off;
    std::optional<double> fireflies;
    double wind = 0;
    Sound sound;
    bool operator==(const WeatherPreset&) const = default;

    // The eleven presets, in the order of the deck's columns.
    static const std::vector<WeatherPreset>& all();
    static std::vector<WeatherPreset> presets(WeatherKind kind);
    // The first preset of the table that the settings match.
    static std::optional<WeatherPreset> active(const WeatherSettings& settings);

    bool matches(const WeatherSettings& settings) const;
    // Writes the preset into the settings, each value through its change handler.
    void apply(WeatherSettings& settings) const;
    // The weather line of the preset key ("Steady · Breeze").
    std::string summary() const;
    // The sound line of the preset key ("Rain · Lo-fi Radio", or "Silent").
    std::string soundSummary(const std::vector<Station>& stations) const;
};

// The weather and sound the user had before the first preset was switched on.
struct WeatherBefore {
    bool rainOn = true;
    bool snowOn = false;
    bool firefliesOn = false;
    bool skyOn = false;
    double rainAmount = 0.55;
    double snowAmount = 0.6;
    double firefliesAmount = 0.6;
    double wind = 0.18;
    RainKind rainKind = RainKind::steady;
    double rainDropSize = 0.5;
    LightningLevel lightning = LightningLevel::off;
    bool glassDrops = false;
    SnowmanMode snowman = SnowmanMode::off;
    WeatherKind selected = WeatherKind::rain;
    bool ambientOn = false;
    bool thunderOn = false;
    bool operator==(const WeatherBefore&) const = default;

    static WeatherBefore take(const WeatherSettings& settings, const SoundSettings& sound);
    void restore(WeatherSettings& settings, SoundSettings& sound) const;
};

// Switches presets on and off, remembering the user's own weather (in memory only). The
// application keeps one, shared by every page that switches presets.
class PresetSwitch final {
public:
    const std::optional<WeatherBefore>& before() const { return mBefore; }
    void turnOn(const WeatherPreset& preset, WeatherSettings& settings, SoundSettings& sound, bool withSound);
    void turnOff(WeatherSettings& settings, SoundSettings& sound);

private:
    std::optional<WeatherBefore> mBefore;
};

} // namespace tessaly
