#pragma once

#include <concepts>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tessaly {

// A file path kept as its text alone. A `std::filesystem::path` also keeps each of its components
// as a path of its own, several times the text's size; a catalogue holds a hundred thousand
// wallpapers, each with the path of its local file. The path is made on demand. Two compact paths
// are equal, and hash alike, when their paths are: runs of separators count as one.
class CompactPath {
public:
    // Made from, and passed as, a path without a word, so records and callers read as with a path.
    CompactPath() = default;
    CompactPath(const std::filesystem::path& path) : mText(path.native()) {}
    CompactPath(const char* text) : mText(text) {}
    CompactPath(std::string text) : mText(std::move(text)) {}

    std::filesystem::path path() const { return mText; }
    operator std::filesystem::path() const { return mText; }
    const std::string& string() const { return mText; }
    const std::string& native() const { return mText; }
    bool empty() const { return mText.empty(); }

    bool operator==(const CompactPath& other) const;
    // Against anything a path is made from, compared as paths; chosen over converting either side,
    // which would be ambiguous.
    template <typename Other>
        requires(!std::same_as<Other, CompactPath> && std::constructible_from<std::filesystem::path, const Other&>)
    bool operator==(const Other& other) const {
        return *this == CompactPath(std::filesystem::path(other));
    }
    std::size_t hash() const noexcept;

private:
    std::string mText;
};

// What a wallpaper shows: a still picture, a looping video or a scene folder, each given by its
// file path. Its classification of a path is the one rule the whole system uses to tell
// pictures, videos and scenes apart.
struct WallpaperSource {
    enum class Kind { image, video, scene };

    CompactPath url;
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
