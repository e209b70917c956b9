#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "TessalyEngine/Overlay/WallpaperSource.hpp"

#include <functional>
#include <memory>

namespace tessaly::platform {
class ViewContext;
class WindowServer;
}

namespace tessaly {

class SceneStill;
class SkyModel;
class ThumbnailCache;
class WallpaperSettings;

// What the miniatures of the desktop draw from: the window server (the system's desktop
// pictures), the still of the running scene, the sky clock and the gallery's thumbnail cache
// (none: no wallpaper or desktop picture is read).
struct DesktopSources {
    std::weak_ptr<platform::WindowServer> server;
    std::shared_ptr<SceneStill> still;
    std::shared_ptr<SkyModel> sky;
    std::shared_ptr<ThumbnailCache> thumbnails;
};

// A still picture of what the desktop shows, always through small cached thumbnails and the
// scene still, never a full-size decode. Main thread only.
namespace DesktopLook {

using Picture = std::shared_ptr<const platform::Bitmap>;

// How a picture the cache does not hold yet is read. `later`: on the cache's queue, none
// meanwhile, and the cache's revision rises when it is there (a view on screen observes the
// cache and shows its stand-in until then). `now`: on the calling thread, waiting for the
// decoder (off-screen renders, which must come out whole and the same every time).
enum class Decode { later, now };

// A cached picture of the source's still at most `maxPixels` on its longer side; none when it
// cannot be read (a missing or unreadable file), there is no cache, or it decodes `later`. Read
// through the gallery's thumbnail cache: a video gives its first frame, a scene its "thumb.jpg".
Picture thumbnail(ThumbnailCache* thumbnails, const WallpaperSource& source, int maxPixels, Decode decode);

// The main screen's current desktop picture (read as a picture whatever its extension, through
// `thumbnails`), at most 1600 pixels; none without a main screen, a readable picture or a cache.
Picture systemPicture(const platform::WindowServer& server, ThumbnailCache* thumbnails, Decode decode);
// The running scene's still, else the selected wallpaper's picture (none when that cannot be
// read); the system picture while the wallpaper is off or the selection is not in the catalogue.
Picture picture(const WallpaperSettings& wallpaper, const DesktopSources& sources, Decode decode);

// Builds the view again whenever the desktop says its own picture changed
// (kDesktopPicturesDidChange on the server's application centre), so it shows the new one.
void followSystemPicture(platform::ViewContext& cx, const DesktopSources& sources);

} // namespace DesktopLook
} // namespace tessaly
