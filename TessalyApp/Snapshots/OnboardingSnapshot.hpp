#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tessaly::platform {
class WindowServer;
}

namespace tessaly {

class SoundSettings;
class ThumbnailCache;
class WallpaperLibrary;
class WallpaperSettings;
class WeatherSettings;

// Every page of the welcome tour, light and dark, drawn from a fresh tour model moved straight to
// the page.
namespace OnboardingSnapshot {

struct Models {
    WeatherSettings& settings; // only its dark-appearance switch changes
    WallpaperSettings& wallpaper;
    SoundSettings& sound;
    WallpaperLibrary* library = nullptr; // the backdrop page's tiles
    ThumbnailCache* thumbnails = nullptr; // and their pictures
    std::shared_ptr<platform::WindowServer> server = nullptr; // the welcome page's weather preview
};

std::vector<std::string> names();

// Writes the twelve pictures into `folder` (which must exist); returns their paths in order.
// The dark-appearance switch is false again afterwards.
std::vector<std::string> render(const Models& models, const std::string& folder);

} // namespace OnboardingSnapshot

} // namespace tessaly
