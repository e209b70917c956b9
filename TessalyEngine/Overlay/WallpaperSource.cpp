#include "TessalyEngine/Overlay/WallpaperSource.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace tessaly {
namespace {

// The extension without its dot, in lower case; a path ending in a separator is taken by its
// last component, as a folder's URL would be.
std::string lowerExtension(std::filesystem::path url) {
    if (!url.has_filename()) url = url.parent_path();
    std::string extension = url.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

} // namespace

const std::set<std::string, std::less<>>& WallpaperSource::imageExtensions() {
    static const std::set<std::string, std::less<>> extensions = {"png", "jpg",  "jpeg", "heic",
                                                                  "webp", "tif", "tiff"};
    return extensions;
}

const std::set<std::string, std::less<>>& WallpaperSource::videoExtensions() {
    static const std::set<std::string, std::less<>> extensions = {"mp4", "mov", "m4v"};
    return extensions;
}

std::optional<WallpaperSource> WallpaperSource::classify(const std::filesystem::path& url) {
    const std::string extension = lowerExtension(url);
    if (imageExtensions().contains(extension)) return WallpaperSource{url, Kind::image};
    if (videoExtensions().contains(extension)) return WallpaperSource{url, Kind::video};
    std::error_code error;
    if (std::filesystem::exists(url / sceneManifest, error)) return WallpaperSource{url, Kind::scene};
    return std::nullopt;
}

std::filesystem::path WallpaperSource::stillURL() const {
    return kind == Kind::scene ? url / sceneThumbnail : url;
}

} // namespace tessaly

std::size_t std::hash<tessaly::WallpaperSource>::operator()(
    const tessaly::WallpaperSource& source) const noexcept {
    const std::size_t url = std::filesystem::hash_value(source.url);
    const auto kind = static_cast<std::size_t>(source.kind);
    return url ^ (kind + 0x9e3779b97f4a7c15ULL + (url << 6) + (url >> 2));
}
