#pragma once

#include "TessalyEngine/Overlay/WallpaperSource.hpp"

#include <set>
#include <string>
#include <vector>

namespace tessaly {

// One wallpaper of the gallery.
struct Wallpaper {
    // The light of day a wallpaper shows.
    enum class Light { night, dusk, goldenHour, day };

    std::string id;
    std::string title;
    std::string collection; // the id of the gallery collection it belongs to
    Light light = Light::day;
    std::vector<std::string> presets; // ids of the weather presets it suits, best first
    WallpaperSource source;
    bool operator==(const Wallpaper&) const = default;

    // The wallpapers whose pictures show an interior: no weather goes with them.
    inline static const std::set<std::string> indoorIDs{
        "desk-2am",   "library-loft", "golden-train",   "record-shop",     "storm-window", "attic-room",
        "cafe-window", "apartment-view", "bookstore-cafe", "empty-classroom", "rain-on-glass"};
};

} // namespace tessaly
