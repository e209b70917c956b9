#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Settings/PreviewHost.hpp"
#include "TessalyApp/Wallpaper/GalleryRefreshStatus.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {
class IsolatedDecoder;
class MainLoop;
}

namespace tessaly {

class GallerySyncNotice;
class ThumbnailCache;
class TiltSettings;
class WallpaperDesk;
class WallpaperLibrary;
class WallpaperSettings;
class WeatherSettings;

// The tabs of the Wallpaper section of the settings window.
enum class WallpaperTab { wallpapers, interactive, animated };
std::string_view rawValue(WallpaperTab tab);
std::optional<WallpaperTab> wallpaperTabFromRawValue(std::string_view raw);
// "Wallpapers", "Interactive", "Animated".
std::string_view title(WallpaperTab tab);

// The gallery: the pictures and videos with their filter bar, refresh key and status, or the
// interactive scenes, or the coming-soon notice of the animated tab. It asks the library for a
// catalogue refresh when the gallery comes on screen (not within 60 s of a good one) and by hand,
// and reports the outcome through the notice. Main thread only; the models outlive the page.
struct WallpaperPage {
    WeatherSettings* settings = nullptr;
    WallpaperTab tab = WallpaperTab::wallpapers;
    std::shared_ptr<WallpaperSettings> wallpaper;
    WallpaperLibrary* library = nullptr;
    // The tiles' pictures, which let go of what nothing draws when the gallery goes.
    ThumbnailCache* thumbnails = nullptr;
    std::shared_ptr<WallpaperDesk> desk;
    GallerySyncNotice* notice = nullptr;
    // Runs the delayed end of a refresh by hand (the status line stays at least 2.2 s).
    platform::MainLoop* loop = nullptr;
    // The display picker, shown above the gallery while two or more displays are connected
    // (`desk->connected()`); none leaves it out.
    std::function<platform::AnyView()> displayPicker;
    // Opens the scene customiser for a scene id (none: scene tiles do nothing).
    std::function<void(const std::string&)> customize;
    // Where the preview dialog plays a wallpaper on disk, and what it reads its pictures with
    // (either none: it shows the still).
    PreviewHost preview;
    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder;
    // The stored options of a scene by its id, which the preview dialog's live scene starts from
    // (none: the scene's defaults).
    std::function<SceneOptionValues(const std::string&)> sceneOptions;
    // The tilt settings that scene takes its gravity from (none: the table's).
    std::shared_ptr<TiltSettings> tilt;

    // The symbol of a collection's chip.
    static std::string symbol(const WallpaperCollection& collection);
    platform::AnyView body(platform::ViewContext& cx) const;

    // The filter bar, grid and empty state, over the page's filter and refresh phase.
    struct Pieces;
};

} // namespace tessaly
