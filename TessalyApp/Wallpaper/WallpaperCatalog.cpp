#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"

#include <algorithm>

namespace tessaly::WallpaperCatalog {

std::optional<Wallpaper> wallpaper(const std::optional<std::string>& id, const std::vector<Wallpaper>& in) {
    if (!id) return std::nullopt;
    const auto found = std::ranges::find(in, *id, &Wallpaper::id);
    if (found == in.end()) return std::nullopt;
    return *found;
}

std::vector<Wallpaper::Light> lightOrder(Wallpaper::Light light) {
    using enum Wallpaper::Light;
    switch (light) {
    case night: return {night, dusk, goldenHour, day};
    case dusk: return {dusk, night, goldenHour, day};
    case goldenHour: return {goldenHour, dusk, day, night};
    case day: return {day, goldenHour, dusk, night};
    }
    return {light};
}

std::optional<Wallpaper> match(Wallpaper::Light light, const std::optional<Wallpaper>& current,
                               const std::vector<Wallpaper>& candidates) {
    if (current && current->light == light) return current;
    for (const auto tried : lightOrder(light)) {
        const auto found = std::ranges::find(candidates, tried, &Wallpaper::light);
        if (found != candidates.end()) return *found;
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

} // namespace tessaly::WallpaperCatalog
