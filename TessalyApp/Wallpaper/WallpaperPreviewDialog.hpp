#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Settings/PreviewHost.hpp"
#include "TessalyApp/Wallpaper/Wallpaper.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {
class IsolatedDecoder;
}

namespace tessaly {

class PlayableSceneHost;
class ThumbnailCache;
class TiltSettings;
class WallpaperDesk;
class WallpaperLibrary;
class WallpaperSettings;
class WeatherSettings;

// The large preview of one gallery wallpaper, laid over the settings window's content while the
// desk's `previewing` holds it: the picture (16:10, as wide as the content area allows; moving
// when the file is on disk, a native scene running live with its stored options, a still
// otherwise and in off-screen pictures; the scene stops when the dialog goes), its
// download ring and desktop badge, title and description, a favourite key, Close (Escape) and
// one key that applies it (Return), shows its download, or takes it off the desktop. It never
// closes itself: the keys change in place as the desk and the library publish.
struct WallpaperPreviewDialog {
    Wallpaper item;
    WeatherSettings* settings = nullptr;
    std::shared_ptr<WallpaperDesk> desk;
    std::shared_ptr<WallpaperSettings> wallpaper;
    WallpaperLibrary* library = nullptr;
    ThumbnailCache* thumbnails = nullptr; // the still's pictures
    platform::Size available; // the content area the dialog lies over
    // Where the live picture of a wallpaper on disk plays, and what its pictures are read with
    // (either none: the still shows instead).
    PreviewHost preview;
    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder;
    // The stored options of a scene by its id, which its live picture starts from (none: the
    // scene's defaults).
    std::function<SceneOptionValues(const std::string&)> sceneOptions;
    // The tilt settings the live scene takes its gravity from (none: the table's).
    std::shared_ptr<TiltSettings> tilt;
    // Told of the live scene's host when the picture makes it, for an owner that watches it.
    std::function<void(const std::shared_ptr<PlayableSceneHost>&)> scenePlayed;

    // The picture's width for a content area: the area less room for the panel and its title
    // row, 16:10, and never wider than the area itself (nor below 320 points).
    static double pictureWidth(platform::Size available);
    // The collection, the light (or "Interactive"), "Loop" for a video, and "Preview: full size
    // when applied" while the file is not on disk, joined with " · ".
    std::string detail() const;
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
