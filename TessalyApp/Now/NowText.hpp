#pragma once

#include <string>

namespace tessaly {

class WallpaperSettings;
class WeatherSettings;

// One-line descriptions of what the desktop shows, localised.
namespace NowText {

// "Your wallpaper" while the wallpaper is off; the selected wallpaper's title, else "Wallpaper".
std::string wallpaper(const WallpaperSettings& wallpaper);
// The matching preset's title; else the kinds that are on ("Rain + Fireflies"); else "Clear".
std::string weather(const WeatherSettings& settings);

} // namespace NowText
} // namespace tessaly
