#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "TessalyApp/Now/DesktopShows.hpp"
#include "TessalyApp/Now/DisplaySettings.hpp"

#include <vector>

namespace tessaly {

class WallpaperSettings;
class WeatherSettings;

// The common ground of every row of display miniatures: their left-to-right order, their sizes
// relative to the tallest display, and what each display shows.
namespace DisplayRow {

// Left edge first; displays with equal left edges keep the list's order.
std::vector<DisplaySettings::Display> ordered(const std::vector<DisplaySettings::Display>& displays);
// One size per frame for a row whose tallest miniature is `height` tall: each keeps its height
// relative to the tallest and its own aspect ratio; zero sizes when no frame has a height.
std::vector<platform::Size> screens(const std::vector<platform::Rect>& frames, double height);
// Off when tessaly is switched off there; else the wallpaper when it is on and one is chosen for
// the display; else the live sky when it is on and not left out there; else the user's own.
DesktopShows shows(const DisplaySettings::Display& display, const DisplaySettings& displays,
                   const WallpaperSettings& wallpaper, const WeatherSettings& settings);

} // namespace DisplayRow
} // namespace tessaly
