#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"

#include "Platform/Foundation/Json.hpp"
#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/RemoteAddress.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalogText.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace tessaly {

using platform::JsonDecoder;

std::string_view lightName(Wallpaper::Light light) {
    switch (light) {
    case Wallpaper::Light::night: return "Night";
    case Wallpaper::Light::dusk: return "Dusk";
    case Wallpaper::Light::goldenHour: return "Golden hour";
    case Wallpaper::Light::day: return "Day";
    }
    return "Day";
}

std::vector<Wallpaper::Light> fallbacks(Wallpaper::Light light) {
    using enum Wallpaper::Light;
    switch (light) {
    case night: return {night, dusk, goldenHour, day};
    case dusk: return {dusk, night, goldenHour, day};
    case goldenHour: return {goldenHour, dusk, day, night};
    case day: return {day, goldenHour, dusk, night};
    }
    return {light};
}

std::string_view weatherName(WeatherKind kind) {
    switch (kind) {
    case WeatherKind::rain: return "Rain";
    case WeatherKind::snow: return "Snow";
    case WeatherKind::fireflies: return "Fireflies";
    }
    return "Rain";
}

std::set<WeatherKind> Wallpaper::weathers() const {
    std::set<WeatherKind> kinds;
    for (const auto& id : presets) {
        const auto& all = WeatherPreset::all();
        const auto found = std::ranges::find(all, id, &WeatherPreset::id);
        if (found != all.end()) kinds.insert(found->kind);
    }
    return kinds;
}

const std::set<std::string, std::less<>>& Wallpaper::indoorIDs() {
    static const std::set<std::string, std::less<>> ids = {
        "desk-2am",     "library-loft", "golden-train",   "record-shop",     "storm-window", "attic-room",
        "cafe-window", "apartment-view", "bookstore-cafe", "empty-classroom", "rain-on-glass"};
    return ids;
}

namespace WallpaperCatalog {
namespace {

bool existsOnDisk(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

WallpaperCollection interactiveCollection() {
    return {"interactive", "Interactive", "Scenes that answer the pointer."};
}

std::vector<Wallpaper> list(const std::optional<File>& file, const std::optional<std::filesystem::path>& folder) {
    std::vector<Wallpaper> result;
    if (!file || !folder) return result;
    for (const auto& entry : file->wallpapers) {
        const auto location = *folder / entry.file;
        if (!existsOnDisk(location)) continue;
        const auto source = WallpaperSource::classify(location);
        if (!source) continue;
        result.push_back({.id = entry.resolvedID(), .title = entry.title, .collection = entry.collection,
                          .light = entry.light, .presets = entry.presetIDs(), .source = *source});
    }
    return result;
}

Merged merge(const std::vector<Wallpaper>& bundled, const std::vector<WallpaperCollection>& bundledCollections,
             std::vector<Wallpaper> remote, const std::vector<WallpaperCollection>& remoteCollections) {
    std::map<std::string_view, const Wallpaper*> builtIn;
    for (const auto& wallpaper : bundled) builtIn.try_emplace(wallpaper.id, &wallpaper);
    std::set<std::string> seen;
    Merged merged;
    merged.wallpapers.reserve(remote.size() + bundled.size());
    for (auto& wallpaper : remote) {
        if (!seen.insert(wallpaper.id).second) continue;
        if (const auto found = builtIn.find(wallpaper.id); found != builtIn.end()) {
            wallpaper.source = found->second->source;
            wallpaper.remote.reset();
        }
        merged.wallpapers.push_back(std::move(wallpaper));
    }
    std::vector<Wallpaper>().swap(remote);
    for (const auto& wallpaper : bundled)
        if (seen.insert(wallpaper.id).second) merged.wallpapers.push_back(wallpaper);
    std::set<std::string> used;
    for (const auto& wallpaper : merged.wallpapers) used.insert(wallpaper.collection);
    std::set<std::string> kept;
    for (const auto* list : {&remoteCollections, &bundledCollections})
        for (const auto& collection : *list)
            if (used.contains(collection.id) && kept.insert(collection.id).second)
                merged.collections.push_back(collection);
    return merged;
}

std::optional<Wallpaper> wallpaper(const std::optional<std::string>& id, const std::vector<Wallpaper>& in) {
    if (!id) return std::nullopt;
    const auto found = std::ranges::find(in, *id, &Wallpaper::id);
    if (found == in.end()) return std::nullopt;
    return *found;
}

std::optional<Wallpaper> match(Wallpaper::Light light, const std::optional<Wallpaper>& current,
                               const std::vector<Wallpaper>& candidates) {
    for (const auto tried : fallbacks(light)) {
        if (current && current->light == tried) return current;
        const Wallpaper* first = nullptr;
        for (const auto& candidate : candidates) {
            if (candidate.light != tried) continue;
            if (current && candidate.collection == current->collection) return candidate;
            if (!first) first = &candidate;
        }
        if (first) return *first;
    }
    return current;
}

std::optional<Wallpaper> match(const std::string& preset, const std::optional<Wallpaper>& current,
                               const std::vector<Wallpaper>& candidates) {
    if (current && std::ranges::find(current->presets, preset) != current->presets.end()) return current;
    std::optional<Wallpaper> best;
    std::size_t bestPlace = 0;
    for (const auto& candidate : candidates) {
        const auto place = std::ranges::find(candidate.presets, preset);
        if (place == candidate.presets.end()) continue;
        const auto index = static_cast<std::size_t>(place - candidate.presets.begin());
        if (!best || index < bestPlace) {
            best = candidate;
            bestPlace = index;
        }
    }
    return best;
}

const std::optional<std::filesystem::path>& folder() {
    static const std::optional<std::filesystem::path> found = []() -> std::optional<std::filesystem::path> {
        try {
            auto path = AppResources::folder() / "Wallpapers";
            std::error_code error;
            if (std::filesystem::is_directory(path, error)) return path;
        } catch (const AppResourcesError&) {
            // No resource folder: no built-in pictures, as with a missing "Wallpapers".
        }
        return std::nullopt;
    }();
    return found;
}

const std::optional<File>& bundledFile() {
    static const std::optional<File> file = folder() ? File::read(*folder() / "catalog.json") : std::nullopt;
    return file;
}

const std::vector<Wallpaper>& pictures() {
    static const std::vector<Wallpaper> made = list(bundledFile(), folder());
    return made;
}

namespace {
const std::vector<Wallpaper>& builtInScenes() {
    static const std::vector<Wallpaper> made = [] {
        std::optional<std::filesystem::path> scenes;
        try {
            scenes = AppResources::folder() / "Scenes";
        } catch (const AppResourcesError&) {
            // No resource folder: no scenes.
        }
        return sceneWallpapers(scenes);
    }();
    return made;
}
} // namespace

const std::vector<Wallpaper>& bundled() {
    static const std::vector<Wallpaper> made = [] {
        auto all = pictures();
        const auto& scenes = builtInScenes();
        all.insert(all.end(), scenes.begin(), scenes.end());
        return all;
    }();
    return made;
}

const std::vector<WallpaperCollection>& collections() {
    static const std::vector<WallpaperCollection> made = [] {
        std::vector<WallpaperCollection> all;
        if (bundledFile()) all = bundledFile()->collections;
        if (!builtInScenes().empty()) all.push_back(interactiveCollection());
        return all;
    }();
    return made;
}

std::vector<Wallpaper> sceneWallpapers(const std::optional<std::filesystem::path>& scenesFolder) {
    std::vector<Wallpaper> result;
    if (!scenesFolder) return result;
    std::error_code error;
    std::vector<std::filesystem::path> folders;
    for (std::filesystem::directory_iterator it(*scenesFolder, error), end; !error && it != end; it.increment(error))
        folders.push_back(it->path());
    std::ranges::sort(folders, [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    for (const auto& sceneFolder : folders) {
        std::ifstream stream(sceneFolder / WallpaperSource::sceneManifest, std::ios::binary);
        if (!stream) continue;
        std::ostringstream bytes;
        bytes << stream.rdbuf();
        try {
            auto descriptor = SceneDescriptor::fromJson(bytes.str());
            if (const auto* type = NativeScenes::typeFor(descriptor.id)) descriptor = type->descriptor();
            result.push_back({.id = descriptor.id, .title = descriptor.title, .collection = "interactive",
                              .light = Wallpaper::Light::night,
                              .source = {.url = sceneFolder, .kind = WallpaperSource::Kind::scene}});
        } catch (const std::exception&) {
            // An unreadable scene description leaves that folder out; the others are listed.
            continue;
        }
    }
    return result;
}

std::optional<std::filesystem::path> picture(const std::string& key) {
    const auto& all = bundled();
    const auto found = std::ranges::find(all, key, &Wallpaper::id);
    if (found == all.end() || found->source.kind != WallpaperSource::Kind::image) return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_regular_file(found->source.url, error)) return std::nullopt;
    return found->source.url;
}

} // namespace WallpaperCatalog

std::vector<Wallpaper> WallpaperFilter::apply(const std::vector<Wallpaper>& to, const std::set<std::string>& favorites,
                                              const std::vector<WallpaperCollection>& collections) const {
    std::vector<Wallpaper> result;
    for (const auto position : positions(to, favorites, collections)) result.push_back(to[position]);
    return result;
}

std::vector<std::uint32_t> WallpaperFilter::positions(const std::vector<Wallpaper>& to,
                                                      const std::set<std::string>& favorites,
                                                      const std::vector<WallpaperCollection>& collections,
                                                      const std::function<bool(const Wallpaper&)>& considered) const {
    const auto searchWords = WallpaperCatalog::words(WallpaperCatalog::lowercased(text));
    std::vector<std::uint32_t> result;
    for (std::size_t position = 0; position < to.size(); ++position) {
        const auto& wallpaper = to[position];
        if (considered && !considered(wallpaper)) continue;
        if (favoritesOnly && !favorites.contains(wallpaper.id)) continue;
        if (collection && *collection != wallpaper.collection) continue;
        if (light && *light != wallpaper.light) continue;
        // Worked out only where the filter asks for them: a catalogue of thousands is filtered on
        // every change of it.
        const auto kinds = weather || !searchWords.empty() ? wallpaper.weathers() : std::set<WeatherKind>{};
        if (weather && !kinds.contains(*weather)) continue;
        if (!searchWords.empty()) {
            const auto found = std::ranges::find(collections, wallpaper.collection, &WallpaperCollection::id);
            std::string line = wallpaper.title + " " + (found != collections.end() ? found->title : "") + " " +
                               std::string(lightName(wallpaper.light)) + " ";
            bool first = true;
            for (const auto kind : kinds) {
                if (!first) line += " ";
                line += weatherName(kind);
                first = false;
            }
            line = WallpaperCatalog::lowercased(std::move(line));
            if (!std::ranges::all_of(searchWords, [&](const auto& word) { return line.find(word) != std::string::npos; }))
                continue;
        }
        result.push_back(std::uint32_t(position));
    }
    return result;
}

} // namespace tessaly
