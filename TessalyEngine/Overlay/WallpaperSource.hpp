#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tessaly {

// What a wallpaper shows: a still picture, a looping video or a scene folder, each given by its
// file path. Its classification of a path is the one rule the whole system uses to tell
// pictures, videos and scenes apart.
struct WallpaperSource {
    enum class Kind { image, video, scene };

    std::filesystem::path url;
    Kind kind = Kind::image;

    static const std::set<std::string, std::less<>>& imageExtensions(); // png jpg jpeg heic webp tif tiff
    static const std::set<std::string, std::less<>>& videoExtensions(); // mp4 mov m4v
    static constexpr std::string_view sceneManifest = "scene.json";
    static constexpr std::string_view sceneThumbnail = "thumb.jpg";

    // Classifies a path by its extension, compared in lower case: a picture or a video whether or
    // not the file exists; otherwise a scene when anything named "scene.json" lies inside it;
    // otherwise none. The extension comes first, so a folder named "x.png" is a picture.
    [[nodiscard]] static std::optional<WallpaperSource> classify(const std::filesystem::path& url);

    // For a scene, "thumb.jpg" inside its folder; for a picture or a video, the path itself (a
    // caller that needs a still of a video takes a frame itself).
    std::filesystem::path stillURL() const;

    bool operator==(const WallpaperSource&) const = default;
};

} // namespace tessaly

template <> struct std::hash<tessaly::WallpaperSource> {
    std::size_t operator()(const tessaly::WallpaperSource& source) const noexcept;
};
