/*
 * Finds, decodes and caches the application icon. image() turns points and scale into a pixel step
 * and gets the pixels from decoded(), which reads the file named by url(). Small sizes are reduced
 * from one kept copy, larger ones decoded from the file at each call. A failure at any stage comes
 * back as an empty result and is not stored, so a later call tries again.
 */
#include "TessalyApp/Settings/AppIcon.hpp"

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/Resample.hpp"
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
    // 76.8 points at scale 2 are 153.6 pixels, or 4.8 steps, rounded up to 5: 160 pixels.
    const double steps = std::ceil(points * scale / 32);
    // Tested before the cast below, as converting NaN or an out-of-range double to int is
    // undefined. NaN, infinity, zero and negative sizes all get the smallest step.
    if (!std::isfinite(steps) || steps < 1) return 32;
    return steps > 32 ? 1024 : 32 * static_cast<int>(steps);
}

namespace {

std::optional<platform::Bitmap> decodedFile(int pixels) {
    const auto file = url();
    if (!file) return std::nullopt;
    try {
        return platform::decodeImageFile(*file, {.maxPixelSize = pixels,
                                                 .layout = platform::PixelLayout::bgra,
                                                 .alphaMode = platform::AlphaMode::premultiplied});
    } catch (const platform::ImageError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<platform::Bitmap> decoded(int pixels) {
    // Decoding inflates the whole 1024-pixel file, whatever the size asked for. The small sizes
    // (three window icons at launch, the settings window's sidebar) are reduced from one copy
    // decoded at the largest of them, each once.
    static std::mutex lock;
    static std::optional<platform::Bitmap> kept;
    static std::map<int, platform::Bitmap> small;
    constexpr int kKeptSize = 256;
    if (pixels > kKeptSize) return decodedFile(pixels);
    // Held through the decoding too, so two threads cannot both fill the kept copy.
    std::lock_guard guard(lock);
    if (const auto found = small.find(pixels); found != small.end()) return found->second;
    if (!kept) kept = decodedFile(kKeptSize);
    if (!kept) return std::nullopt;
    // The longer side sets the factor: a 256 x 128 copy asked for at 64 gives 0.25, so 64 x 32.
    const double reduction = double(pixels) / std::max(kept->width(), kept->height());
    // The copy is never enlarged: an icon file smaller than the request comes back at its own
    // size.
    auto bitmap = reduction >= 1 ? std::optional(*kept) : std::nullopt;
    if (!bitmap) {
        // A very thin side could round to 0 pixels; it keeps at least one.
        const int width = std::max(1, int(std::lround(kept->width() * reduction)));
        const int height = std::max(1, int(std::lround(kept->height() * reduction)));
        const platform::Rect whole{0, 0, double(kept->width()), double(kept->height())};
        bitmap = platform::resampled(*kept, whole, {0, 0, double(width), double(height)}, width, height);
    }
    if (!bitmap) return std::nullopt;
    small.emplace(pixels, *bitmap);
    return bitmap;
}

std::shared_ptr<const Image> image(double points, double scale) {
    static std::map<std::pair<double, double>, std::shared_ptr<const Image>> small;
    const int pixels = pixelSize(points, scale);
    // Keyed by the request, not by pixels: 30 and 32 points at scale 1 share a 32-pixel bitmap but
    // need images with different `points`.
    const auto key = std::make_pair(points, scale);
    if (const auto found = small.find(key); found != small.end()) return found->second;
    auto bitmap = decoded(pixels);
    if (!bitmap) return nullptr;
    auto made = std::make_shared<const Image>(Image{.bitmap = std::move(*bitmap), .points = points});
    if (pixels <= 256) small.emplace(key, made);
    return made;
}

} // namespace tessaly::AppIcon
