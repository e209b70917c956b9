#include "TessalyApp/Now/DesktopLook.hpp"

#include "Platform/Observation/NotificationPublisher.hpp"
#include "Platform/System/DesktopPictures.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

#include <utility>

namespace tessaly::DesktopLook {

namespace {

constexpr int kLargest = 1600;

} // namespace

Picture thumbnail(ThumbnailCache* thumbnails, const WallpaperSource& source, int maxPixels, Decode decode) {
    // The gallery's cache: it reads a changed file again and gives a video its first frame.
    if (!thumbnails) return nullptr;
    return decode == Decode::now ? thumbnails->imageNow(source, maxPixels) : thumbnails->image(source, maxPixels);
}

Picture systemPicture(const platform::WindowServer& server, ThumbnailCache* thumbnails, Decode decode) {
    const auto screen = server.mainScreen();
    if (!screen) return nullptr;
    const auto url = server.desktopImageURL(*screen);
    if (!url) return nullptr;
    const std::filesystem::path path(*url);
    // A path that classify() does not recognise is still tried as an image, so an unfamiliar
    // extension alone does not lose the picture.
    auto source = WallpaperSource::classify(path);
    if (!source) source = WallpaperSource{.url = path, .kind = WallpaperSource::Kind::image};
    return thumbnail(thumbnails, *source, kLargest, decode);
}

Picture picture(const WallpaperSettings& wallpaper, const DesktopSources& sources, Decode decode) {
    if (wallpaper.isOn())
        if (const auto selected = WallpaperCatalog::wallpaper(wallpaper.selectedID(), wallpaper.catalog())) {
            // A scene that has no still falls through to its thumbnail below.
            if (selected->source.kind == WallpaperSource::Kind::scene && sources.still)
                if (auto still = sources.still->image(selected->id)) return still;
            // Returned even when null: while a picture is being decoded `later`, the system
            // picture must not flash up in its place.
            return thumbnail(sources.thumbnails.get(), selected->source, kLargest, decode);
        }
    const auto server = sources.server.lock();
    return server ? systemPicture(*server, sources.thumbnails.get(), decode) : nullptr;
}

void followSystemPicture(platform::ViewContext& cx, const DesktopSources& sources) {
    if (const auto server = sources.server.lock())
        cx.observe(platform::notificationPublisher(server->notificationCenter(),
                                                   std::string(platform::kDesktopPicturesDidChange)));
}

} // namespace tessaly::DesktopLook
