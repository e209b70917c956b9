#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Wallpaper/Wallpaper.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tessaly {

class ThumbnailCache;

// Whether the grid is being scrolled: tiles that slide under a resting pointer do not light up
// until the pointer moves again. Main thread only.
namespace ScrollActivity {
bool isScrolling();
// A scroll event at a point of the grid's scroll view.
void noteScroll(platform::Point at);
// The pointer moved to a point of the grid's scroll view.
void notePointer(platform::Point at);
} // namespace ScrollActivity

// The picture of a wallpaper: the file's thumbnail through the thumbnail cache, else the
// downloaded thumbnail of a remote wallpaper, else a pulsing placeholder while it asks the library
// to fetch one. Pictures decode off the main thread; the view rebuilds when the cache or the
// library announces a change. A picture not in memory is fetched and decoded only once the view
// has stayed on (within the grid's reach) for `kSettleSeconds` of the main loop's clock.
struct WallpaperThumbnail {
    static constexpr double kSettleSeconds = 0.12;

    std::optional<Wallpaper> wallpaper;
    int maxPixels = 640;
    WallpaperLibrary* library = nullptr;
    ThumbnailCache* thumbnails = nullptr; // none: only the placeholder

    platform::AnyView body(platform::ViewContext& cx) const;
    bool operator==(const WallpaperThumbnail&) const = default;
};

// A small capsule action of a tile's hover panel.
struct TileAction {
    std::string title; // localisation key
    std::string symbol;
    bool prominent = false;
    std::function<void()> action;

    platform::AnyView body(platform::ViewContext& cx) const;
};

// One wallpaper in a gallery grid: its picture with the marks of its state (on the desktop,
// downloading, to download or failed, a video's loop), title and kind, a favourite star, and the
// actions that come up under the pointer. It owns no model state: every click calls a closure.
struct WallpaperTile {
    using Availability = WallpaperAvailability;

    Wallpaper wallpaper;
    bool isSelected = false;
    bool isOnDesktop = false;
    bool isFavorite = false;
    Availability availability;
    std::function<void()> onFavorite; // none: no star
    std::function<void()> onPreview;  // none: no hover actions
    std::function<void()> onRemove;   // takes the wallpaper off the desktop
    std::function<void()> onPress;
    bool snapshotHover = false; // drawn as if the pointer rested on it
    bool showsEnergy = true;
    WallpaperLibrary* library = nullptr;  // for the thumbnail
    ThumbnailCache* thumbnails = nullptr; // the thumbnail's pictures

    // "Interactive" for scenes, else the light's name (localised).
    static std::string kindLine(const Wallpaper& wallpaper);
    // "Energy: <label>" for a scene with a measured consumption while `showsEnergy`.
    static std::optional<std::string> energyLine(const Wallpaper& wallpaper, bool showsEnergy);
    // What the tooltip and accessibility value say of the availability; none when ready.
    static std::optional<std::string> availabilityText(const Availability& availability);
    std::string helpText() const;
    std::string accessibilityValueText() const;

    platform::AnyView body(platform::ViewContext& cx) const;
    // Equal tiles draw the same: the grid makes each closure from the same fields, so only whether
    // one is present counts. A grid rebuilt for a scroll step then skips every unchanged tile.
    bool operator==(const WallpaperTile& other) const;
};

} // namespace tessaly
