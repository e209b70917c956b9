#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Binding.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"

#include <string>

namespace tessaly {

// The top row of the Weather page's controls: keys that pick the shown weather and switch it on
// and off, the preview's Pause key, dials for the three amounts and the wind, and readouts of the
// preview's particles and frame rate and of the shown weather. Every control writes the weather
// settings directly. Main thread only; the settings must outlive the tree.
struct ControlDeck {
    WeatherSettings& settings;
    platform::Binding<bool> paused;
    int particles = 0;
    double framesPerSecond = 0;

    // The Selected readout: "Rain · Steady", "Rain · Storm · off", "Snow · off", "Fireflies".
    static std::string modeText(const WeatherSettings& settings);
    // The Wind dial's value: "+18", "0", "-40".
    static std::string windText(double wind);
    // The readout digits: particles capped at 9999 in four places, frames in three.
    static std::string particlesText(int particles);
    static std::string framesText(double framesPerSecond);

    platform::AnyView body(platform::ViewContext& cx) const;

private:
    platform::AnyView weatherKey(WeatherKind kind) const;
};

} // namespace tessaly
