#include "TessalyApp/Now/DesktopLook.hpp"

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

#include <map>
#include <system_error>
#include <utility>

namespace tessaly::DesktopLook {

namespace {

constexpr int kLargest = 1600;

Thumbnails& installed() {
    static Thumbnails thumbnails;
    return thumbnails;
}

// Decoded stills by file, size limit and modification time; a changed file is read again.
Picture decoded(const WallpaperSource& source, int maxPixels) {
    const auto file = source.stillURL();
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error || std::filesystem::is_directory(file, error)) return nullptr;
    using Key = std::pair<std::string, int>;
    static std::map<Key, std::pair<std::filesystem::file_time_type, Picture>> cache;
    const Key key{file.string(), maxPixels};
    if (const auto found = cache.find(key); found != cache.end() && found->second.first == modified)
        return found->second.second;
    Picture picture;
    try {
        picture = std::make_shared<const platform::Bitmap>(platform::decodeImageFile(
            file, {.maxPixelSize = maxPixels, .layout = platform::PixelLayout::bgra,
                   .alphaMode = platform::AlphaMode::premultiplied}));
    } catch (const std::exception&) {
        picture = nullptr; // a video or an unreadable file: no picture
    }
    if (cache.size() > 64) cache.clear();
    cache[key] = {modified, picture};
    return picture;
}

} // namespace

Picture thumbnail(const WallpaperSource& source, int maxPixels) {
    if (const auto& hook = installed()) return hook(source, maxPixels);
    return decoded(source, maxPixels);
}

void setThumbnails(Thumbnails thumbnails) { installed() = std::move(thumbnails); }

Picture systemPicture(const platform::WindowServer& server) {
    const auto screen = server.mainScreen();
    if (!screen) return nullptr;
    const auto url = server.desktopImageURL(*screen);
    if (!url) return nullptr;
    const std::filesystem::path path(*url);
    auto source = WallpaperSource::classify(path);
    if (!source) source = WallpaperSource{.url = path, .kind = WallpaperSource::Kind::image};
    return thumbnail(*source, kLargest);
}

Picture picture(const WallpaperSettings& wallpaper, const DesktopSources& sources) {
    if (wallpaper.isOn())
        if (const auto selected = WallpaperCatalog::wallpaper(wallpaper.selectedID(), wallpaper.catalog())) {
            if (selected->source.kind == WallpaperSource::Kind::scene && sources.still)
                if (auto still = sources.still->image(selected->id)) return still;
            return thumbnail(selected->source, kLargest);
        }
    const auto server = sources.server.lock();
    return server ? systemPicture(*server) : nullptr;
}

} // namespace tessaly::DesktopLook
