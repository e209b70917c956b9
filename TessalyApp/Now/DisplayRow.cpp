/*
 * Orders displays, scales their frames to miniature sizes and decides what each one shows, without
 * keeping any state. Sizes come back in the order of the frames passed in, so a row has to sort
 * its displays before taking their frames.
 */
#include "TessalyApp/Now/DisplayRow.hpp"

#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

#include <algorithm>

namespace tessaly::DisplayRow {

std::vector<DisplaySettings::Display> ordered(const std::vector<DisplaySettings::Display>& displays) {
    auto result = displays;
    std::ranges::stable_sort(result, {}, [](const DisplaySettings::Display& display) { return display.frame.x; });
    return result;
}

std::vector<platform::Size> screens(const std::vector<platform::Rect>& frames, double height) {
    double tallest = 0;
    for (const auto& frame : frames) tallest = std::max(tallest, frame.height);
    std::vector<platform::Size> sizes;
    sizes.reserve(frames.size());
    for (const auto& frame : frames) {
        // Without a height there is nothing to divide by; the zero size still keeps one entry per
        // frame.
        if (!(tallest > 0)) {
            sizes.push_back({0, 0});
            continue;
        }
        // One scale serves width and height: at height 150, frames of 1600 by 1000 and 1000 by 500
        // become 240 by 150 and 150 by 75.
        sizes.push_back({.width = frame.height > 0 ? height * frame.width / tallest : 0,
                         .height = height * frame.height / tallest});
    }
    return sizes;
}

DesktopShows shows(const DisplaySettings::Display& display, const DisplaySettings& displays,
                   const WallpaperSettings& wallpaper, const WeatherSettings& settings) {
    if (displays.off().contains(display.id)) return DesktopShows::off();
    if (wallpaper.isOn())
        if (auto chosen = wallpaper.wallpaper(display.id)) return DesktopShows::wallpaper(std::move(*chosen));
    if (settings.skyOn() && displays.isOn(DisplaySettings::Layer::sky, display)) return DesktopShows::sky();
    return DesktopShows::own();
}

} // namespace tessaly::DisplayRow
