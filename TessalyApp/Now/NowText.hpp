#pragma once

#include <string>

namespace tessaly {

class WallpaperSettings;
class WeatherSettings;

// One-line descriptions of what the desktop shows, localised.
namespace NowText {

// The selected wallpaper's title while the wallpaper is on (else "Wallpaper"); while it is off,
// "Live sky" with the sky on, else "Your wallpaper" (as the sidebar's card says).
std::string wallpaper(const WallpaperSettings& wallpaper, bool skyOn);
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
