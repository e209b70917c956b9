#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Now/DesktopLook.hpp"
#include "TessalyApp/Now/DisplaySettings.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tessaly {

class WallpaperSettings;
class WeatherSettings;
struct Wallpaper;

// The connected displays in their real arrangement and relative sizes, each showing what it
// shows now. Pressing a display makes it the target of the next gallery pick (pressing it again,
// or "All Displays", puts the next pick on every display); a wallpaper dragged onto a display goes
// on it at once; each display's menu switches tessaly on or off there and drops its own wallpaper.
// Observes the three models; main thread only.
struct DisplayPicker {
    static constexpr double kScreenHeight = 150;

    WeatherSettings& settings;
    DisplaySettings& displays;
    WallpaperSettings& wallpaper;
    // Puts a wallpaper on the target display (the wallpaper desk's apply, which downloads first
    // when needed and switches the wallpaper on).
    std::function<void(const Wallpaper&)> apply;
    DesktopSources sources;

    platform::AnyView body(platform::ViewContext& cx) const;

    // Switches the display on when it is off and makes it the target, or clears the target when
    // it already is.
    void press(const DisplaySettings::Display& display) const;
    // Takes a dropped wallpaper id: false (changing nothing) for text that names no catalogue
    // wallpaper; otherwise switches the display on, targets it and applies the wallpaper.
    bool drop(const std::string& text, const DisplaySettings::Display& display) const;
    // The line under the title.
    std::string status() const;
    // Clears a target that is no longer connected.
    void connectedChanged(const std::vector<std::string>& keys) const;

private:
    platform::AnyView devices(const std::vector<std::string>& keys) const;
};

} // namespace tessaly
