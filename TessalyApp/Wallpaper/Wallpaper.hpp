#pragma once

#include "TessalyEngine/Overlay/WallpaperSource.hpp"

#include <string>
#include <vector>

namespace tessaly {

// One wallpaper of the gallery.
struct Wallpaper {
    // The light of day a wallpaper shows.
    enum class Light { night, dusk, goldenHour, day };

    std::string id;
    std::string title;
    Light light = Light::day;
    std::vector<std::string> presets; // ids of the weather presets it suits, best first
    WallpaperSource source;
    bool operator==(const Wallpaper&) const = default;
};

} // namespace tessaly
