#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Now/DesktopLook.hpp"
#include "TessalyApp/Now/DisplaySettings.hpp"

#include <string>

namespace tessaly::platform {
class SystemBeep;
}

namespace tessaly {

class WallpaperSettings;
class WeatherSettings;

// A row of display miniatures for one layer (the weather or the live sky): pressing a display
// switches that layer off or back on there; the last display that keeps the layer only beeps
// (through `beep`; none: silently).
// Observes the three models; main thread only.
struct DisplayLayerBar {
    static constexpr double kScreenHeight = 36;

    DisplaySettings::Layer layer = DisplaySettings::Layer::weather;
    WeatherSettings& settings;
    DisplaySettings& displays;
    WallpaperSettings& wallpaper;
    DesktopSources sources;
    platform::SystemBeep* beep = nullptr;

    platform::AnyView body(platform::ViewContext& cx) const;

    // "Weather on", "No weather here", "Sky on" or "No sky here", localised.
    static std::string statusText(DisplaySettings::Layer layer, bool isOn);
};

} // namespace tessaly
