#pragma once

#include "TessalyApp/Wallpaper/Wallpaper.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Reading "catalog.json" (the built-in copy, the server's answer and the cached copy of it) and
// turning catalogues into the gallery's one list of wallpapers.
namespace WallpaperCatalog {

// A "catalog.json" that cannot be read: not JSON, a missing required key, a value of the wrong
// type or an unknown light anywhere in it. Reading is all or nothing.
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One decoded "catalog.json".
struct File {
    struct Entry {
        std::optional<std::string> id;
        std::string file; // built in: relative to the folder; remote: relative to the base
        std::string title;
        std::string collection;
        Wallpaper::Light light = Wallpaper::Light::day;
        std::optional<std::vector<std::string>> presets;
        std::optional<std::string> thumb;
        std::optional<std::int64_t> size;
        std::optional<std::string> sha256;
        bool operator==(const Entry&) const = default;

        // "presets" split at every space, empty pieces dropped, in order.
        std::vector<std::string> presetIDs() const;
        // "id", else the last path component of "file" without its extension.
        std::string resolvedID() const;
    };

    std::optional<std::string> baseURL;
    std::vector<WallpaperCollection> collections;
    std::vector<Entry> wallpapers;
    bool operator==(const File&) const = default;

    // Throws FormatError.
    static File decode(std::string_view json);
    // The largest file read: a server's answer is held to the same.
    static constexpr std::int64_t kLimit = std::int64_t(32) << 20;
    // No value when the file cannot be read or decoded, is not a regular file (a FIFO, a device:
    // opened without waiting for a writer) or is larger than `limit` bytes (refused before its
    // bytes are read, or once more than that have come).
    static std::optional<File> read(const std::filesystem::path& path, std::int64_t limit = kLimit);
};

// The collection of the built-in scenes.
WallpaperCollection interactiveCollection();

// The wallpapers of a built-in catalogue whose files exist in `folder`, in file order.
std::vector<Wallpaper> list(const std::optional<File>& file, const std::optional<std::filesystem::path>& folder);

// The wallpapers of a remote catalogue: addresses resolved against `base` (which must end in "/"),
// each local file in `cache`. Only https addresses are taken (http too when the base itself is a
// loopback http address, for tests and a server on this machine); an entry must be a picture or a
// video. The local file is named after the wallpaper's id with the extension of its address, so
// no server text chooses a path and no two wallpapers share a file; an id that could not be a
// file name ("", ".", "..", "/" or a NUL inside) is skipped.
std::vector<Wallpaper> remoteList(const File& file, const std::string& base, const std::filesystem::path& cache);

// The one list: remote wallpapers first (the first of an id wins; a remote entry with a built-in
// id keeps the built-in file and no remote part), then the built-in ones the remote list lacks;
// the remote collections then the built-in ones, each once and only when a listed wallpaper uses it.
struct Merged {
    std::vector<Wallpaper> wallpapers;
    std::vector<WallpaperCollection> collections;
    bool operator==(const Merged&) const = default;
};
// The remote list is taken (moved from, not copied: a catalogue may hold a hundred thousand).
Merged merge(const std::vector<Wallpaper>& bundled, const std::vector<WallpaperCollection>& bundledCollections,
             std::vector<Wallpaper> remote, const std::vector<WallpaperCollection>& remoteCollections);

// The first wallpaper with that id; none for a none id or when absent.
std::optional<Wallpaper> wallpaper(const std::optional<std::string>& id, const std::vector<Wallpaper>& in);
// The wallpaper for a light: trying each light of fallbacks(light) in turn, the current wallpaper
// when it has it, else the first of that light in the current's collection, else the first of
// that light; the current one when nothing fits.
std::optional<Wallpaper> match(Wallpaper::Light light, const std::optional<Wallpaper>& current,
                               const std::vector<Wallpaper>& candidates);
// A candidate for the preset: the current wallpaper when it lists the preset, else the candidate
// that lists it earliest (list order on a tie); none when no candidate lists it.
std::optional<Wallpaper> match(const std::string& preset, const std::optional<Wallpaper>& current,
                               const std::vector<Wallpaper>& candidates);

// The application's own catalogue, read once from the resource folder "Wallpapers".
const std::optional<std::filesystem::path>& folder();
const std::optional<File>& bundledFile();
const std::vector<Wallpaper>& pictures();
// The built-in pictures and videos, then the built-in scenes.
const std::vector<Wallpaper>& bundled();
// The built-in catalogue's collections, then "interactive" when there are scenes.
const std::vector<WallpaperCollection>& collections();
// The built-in scenes as gallery items, in folder-name order of the resource folder "Scenes":
// collection "interactive", light night, no presets.
std::vector<Wallpaper> sceneWallpapers(const std::optional<std::filesystem::path>& scenesFolder);

// The file of the built-in picture with that id, when the first built-in wallpaper of that id is
// a picture whose file exists. Scenes use it to find their gallery pictures.
std::optional<std::filesystem::path> picture(const std::string& key);

} // namespace WallpaperCatalog

// The gallery's filter.
struct WallpaperFilter {
    bool favoritesOnly = false;
    std::optional<std::string> collection;
    std::optional<Wallpaper::Light> light;
    std::optional<WeatherKind> weather;
    std::string text;
    bool operator==(const WallpaperFilter&) const = default;

    bool isEmpty() const { return *this == WallpaperFilter{}; }
    // The wallpapers passing every set condition, in their given order. The search words (the
    // text lower-cased and split at spaces) must each occur in the line of the title, the
    // collection's title, the light's name and the weather names.
    std::vector<Wallpaper> apply(const std::vector<Wallpaper>& to, const std::set<std::string>& favorites,
                                 const std::vector<WallpaperCollection>& collections) const;
    // The same as positions in `to`, looking only at those `considered` takes (all without it): a
    // catalogue of thousands is not copied to be shown.
    std::vector<std::uint32_t> positions(const std::vector<Wallpaper>& to, const std::set<std::string>& favorites,
                                         const std::vector<WallpaperCollection>& collections,
                                         const std::function<bool(const Wallpaper&)>& considered = {}) const;
};

} // namespace tessaly
