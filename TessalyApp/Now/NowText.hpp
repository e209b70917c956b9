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

// How much of it the desktop shows: everything; only still pictures and the sky, set as the
// desktop's own background; nothing (a Wayland desktop without the layer shell).
enum class DesktopReach { everything, picture, nothing };
// The heading over what the desktop shows, on the sidebar's card ("On your desktop") and as the
// Now page's badge (in capitals).
std::string desktopHeading(DesktopReach reach);
std::string desktopBadge(DesktopReach reach);

} // namespace NowText
} // namespace tessaly
