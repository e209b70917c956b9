#include "TessalyApp/Settings/AppIcon.hpp"

#include "Platform/Graphics/ImageCodec.hpp"
#include "TessalyApp/AppResources.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <system_error>

namespace tessaly::AppIcon {

std::optional<std::filesystem::path> url() {
    try {
        auto path = AppResources::folder() / "AppIcon.png";
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) return path;
    } catch (const AppResourcesError&) {
        // No resource folder: no icon, as for a folder without one.
    }
    return std::nullopt;
}

int pixelSize(double points, double scale) {
    const double steps = std::ceil(points * scale / 32);
    if (!std::isfinite(steps) || steps < 1) return 32;
    return steps > 32 ? 1024 : 32 * static_cast<int>(steps);
}

std::optional<platform::Bitmap> decoded(int pixels) {
    // Each size decodes the whole 1024-pixel file: the small ones, asked for again by the
    // window icons at launch and by the settings window's sidebar, are decoded once.
    static std::mutex lock;
    static std::map<int, platform::Bitmap> small;
    constexpr int kKeptSize = 256;
    if (pixels <= kKeptSize) {
        std::lock_guard guard(lock);
        if (const auto found = small.find(pixels); found != small.end()) return found->second;
    }
    const auto file = url();
    if (!file) return std::nullopt;
    try {
        auto bitmap = platform::decodeImageFile(*file, {.maxPixelSize = pixels,
                                                        .layout = platform::PixelLayout::bgra,
                                                        .alphaMode = platform::AlphaMode::premultiplied});
        if (pixels <= kKeptSize) {
            std::lock_guard guard(lock);
            small.emplace(pixels, bitmap);
        }
        return bitmap;
    } catch (const platform::ImageError&) {
        return std::nullopt;
    }
}

std::shared_ptr<const Image> image(double points, double scale) {
    static std::map<std::pair<double, double>, std::shared_ptr<const Image>> small;
    const int pixels = pixelSize(points, scale);
    const auto key = std::make_pair(points, scale);
    if (const auto found = small.find(key); found != small.end()) return found->second;
    auto bitmap = decoded(pixels);
    if (!bitmap) return nullptr;
    auto made = std::make_shared<const Image>(Image{.bitmap = std::move(*bitmap), .points = points});
    if (pixels <= 256) small.emplace(key, made);
    return made;
}

} // namespace tessaly::AppIcon
