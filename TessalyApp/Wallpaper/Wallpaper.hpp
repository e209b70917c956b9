#pragma once

#include "TessalyEngine/Overlay/WallpaperSource.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

enum class WeatherKind;

// One wallpaper of the gallery: a still picture, a looping video or a live scene. Built-in ones
// come from the resource folder "Wallpapers" and the scenes; remote ones from the wallpaper
// server's catalogue, whose file is downloaded on demand to `source`.
struct Wallpaper {
    // The light of day a wallpaper shows.
    enum class Light { night, dusk, goldenHour, day };

    // Where a remote wallpaper's file lives on the server. Its texts, read only to fetch and check
    // the file, are kept in one block: a catalogue holds a hundred thousand of them.
    class Remote {
    public:
        Remote() = default;
        explicit Remote(std::string_view file, std::optional<std::string_view> thumbnail = std::nullopt,
                        std::optional<std::int64_t> size = std::nullopt,
                        std::optional<std::string_view> sha256 = std::nullopt);

        std::string_view file() const { return std::string_view(mText).substr(0, mFileEnd); } // absolute address
        std::optional<std::string_view> thumbnail() const;                                     // absolute address
        std::optional<std::string_view> sha256() const; // hexadecimal, either case
        std::optional<std::int64_t> size;                // bytes, as the catalogue says
        bool operator==(const Remote&) const = default;

    private:
        std::string mText; // the file's address, then the thumbnail's, then the digest
        std::uint32_t mFileEnd = 0, mThumbnailEnd = 0;
        bool mHasThumbnail = false, mHasSha256 = false;
    };

    std::string id;
    std::string title;      // localisation key
    std::string collection; // id of its WallpaperCollection
    Light light = Light::day;
    std::vector<std::string> presets; // ids of the weather presets it suits, best first
    // The local file or scene folder shown on the desktop; for a remote wallpaper the file its
    // download is installed as, which need not exist yet.
    WallpaperSource source;
    std::optional<Remote> remote; // only for a wallpaper of the remote catalogue
    bool operator==(const Wallpaper&) const = default;

    // The weather kinds of its presets (presets of no known kind are skipped).
    std::set<WeatherKind> weathers() const;

    // The eleven ids whose pictures show an interior (Shuffle turns the weather off on them).
    static const std::set<std::string, std::less<>>& indoorIDs();
};

// A group of wallpapers shown as one chip of the gallery.
struct WallpaperCollection {
    std::string id;
    std::string title;
    std::string blurb; // one line
    bool operator==(const WallpaperCollection&) const = default;
};

// "night", "dusk", "goldenHour", "day".
std::string_view rawValue(Wallpaper::Light light);
std::optional<Wallpaper::Light> lightFromRawValue(std::string_view raw);
// The fixed English names used by the search text and the tiles: "Night", "Dusk", "Golden hour",
// "Day".
std::string_view lightName(Wallpaper::Light light);
// The order in which lights are tried when a wallpaper is wanted for a light; the light first.
std::vector<Wallpaper::Light> fallbacks(Wallpaper::Light light);
// The fixed English names of the weather kinds: "Rain", "Snow", "Fireflies".
std::string_view weatherName(WeatherKind kind);
inline constexpr Wallpaper::Light kAllLights[] = {Wallpaper::Light::night, Wallpaper::Light::dusk,
                                                  Wallpaper::Light::goldenHour, Wallpaper::Light::day};

} // namespace tessaly
