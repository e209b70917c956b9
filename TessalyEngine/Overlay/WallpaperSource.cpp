#include "TessalyEngine/Overlay/WallpaperSource.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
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

// Calls `visit` with each character of a path's text, a run of separators given as one: the
// characters by which `std::filesystem::path` tells two paths apart on this system.
template <typename Visit> void forEachSignificant(std::string_view text, Visit&& visit) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '/' && index > 0 && text[index - 1] == '/') continue;
        visit(text[index]);
    }
}

} // namespace

bool CompactPath::operator==(const CompactPath& other) const {
    if (mText == other.mText) return true;
    // Walks both texts at once, skipping the second and later separators of each run.
    const std::string_view left = mText, right = other.mText;
    std::size_t l = 0, r = 0;
    const auto skipRun = [](std::string_view text, std::size_t& index) {
        while (index < text.size() && text[index] == '/' && index > 0 && text[index - 1] == '/') ++index;
    };
    for (;;) {
        skipRun(left, l);
        skipRun(right, r);
        if (l == left.size() || r == right.size()) return l == left.size() && r == right.size();
        if (left[l++] != right[r++]) return false;
    }
}

std::size_t CompactPath::hash() const noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a
    forEachSignificant(mText, [&](char c) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    });
    return static_cast<std::size_t>(hash);
}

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
    return kind == Kind::scene ? url.path() / sceneThumbnail : url.path();
}

} // namespace tessaly

std::size_t std::hash<tessaly::WallpaperSource>::operator()(
    const tessaly::WallpaperSource& source) const noexcept {
    const std::size_t url = source.url.hash();
    const auto kind = static_cast<std::size_t>(source.kind);
    return url ^ (kind + 0x9e3779b97f4a7c15ULL + (url << 6) + (url >> 2));
}
