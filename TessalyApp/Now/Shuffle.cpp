/*
 * Picks a random wallpaper with matching weather and music and puts it on the desktop. draw makes
 * the random choices and only returns a plan; apply then changes the wallpaper, weather and music,
 * looking the plan's preset and station ids up again. surprise runs both and plays the haptic only
 * if something was drawn.
 */
#include "TessalyApp/Now/Shuffle.hpp"

#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Now/NowWeather.hpp"
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"
#include "TessalyApp/Sound/SoundCenter.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

#include <algorithm>
#include <random>

namespace tessaly {

namespace {

// Built-in stations come first, so the front of the list is one of the user's own only when there
// are no built-in ones.
std::vector<Station> allStations(const SoundSettings& sound) {
    auto stations = Station::builtIn();
    const auto& own = sound.customStations();
    stations.insert(stations.end(), own.begin(), own.end());
    return stations;
}

} // namespace

RandomIndex systemRandomIndex() {
    return [](std::size_t count) {
        std::random_device device;
        // count must be at least 1, as count - 1 would wrap around at 0; the callers here check
        // for empty lists first.
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(device);
    };
}

std::optional<Wallpaper> randomPick(const WallpaperSettings& wallpaper, const RandomIndex& random) {
    std::vector<Wallpaper> pool;
    for (auto& favourite : wallpaper.favoriteWallpapers())
        if (wallpaper.isUsable(favourite)) pool.push_back(std::move(favourite));
    // A single favourite could leave nothing to change to, so the pool falls back to the whole
    // usable catalogue.
    if (pool.size() < 2) {
        pool.clear();
        for (const auto& item : wallpaper.catalog())
            if (wallpaper.isUsable(item)) pool.push_back(item);
    }
    std::vector<Wallpaper> candidates;
    for (const auto& item : pool)
        if (item.id != wallpaper.selectedID()) candidates.push_back(item);
    if (!candidates.empty()) return candidates[random(candidates.size())];
    if (pool.empty()) return std::nullopt;
    // Reached when the selected wallpaper is the only usable one, so it is picked again.
    return pool.front();
}

std::optional<ShufflePlan> Shuffle::draw(const RandomIndex& random) const {
    auto pick = randomPick(wallpaper, random);
    if (!pick) return std::nullopt;
    ShufflePlan plan{.wallpaper = std::move(*pick)};

    std::optional<WeatherPreset> preset;
    if (!plan.wallpaper.presets.empty()) {
        const auto& id = plan.wallpaper.presets[random(plan.wallpaper.presets.size())];
        const auto& table = WeatherPreset::all();
        const auto found = std::ranges::find(table, id, &WeatherPreset::id);
        if (found != table.end()) preset = *found;
    }
    // Indoor wins over a drawn preset, but that preset can still supply the station below.
    if (Wallpaper::indoorIDs().contains(plan.wallpaper.id)) plan.weather = {.which = ShufflePlan::Weather::Case::off};
    else if (preset) plan.weather = {.which = ShufflePlan::Weather::Case::preset, .preset = preset->id};

    // With a station playing and no preset music to use, plan.station stays empty and apply starts
    // no station itself.
    const auto& sound = center.sound();
    if (sound.presetMusic() && preset && preset->sound.station) {
        plan.station = preset->sound.station;
    } else if (!center.playing()) {
        if (const auto selected = sound.station()) {
            plan.station = selected->id;
        } else {
            const auto stations = allStations(sound);
            if (!stations.empty()) plan.station = stations.front().id;
        }
    }
    return plan;
}

void Shuffle::apply(const ShufflePlan& plan) const {
    wallpaper.choose(plan.wallpaper);
    desk.setOn(true, wallpaper, settings);

    switch (plan.weather.which) {
    case ShufflePlan::Weather::Case::off:
        if (NowWeather::isOn(settings)) NowWeather::set(false, settings, weatherBefore);
        break;
    case ShufflePlan::Weather::Case::preset: {
        const auto& table = WeatherPreset::all();
        const auto found = std::ranges::find(table, plan.weather.preset, &WeatherPreset::id);
        if (found != table.end()) presets.turnOn(*found, settings, center.sound(), false);
        break;
    }
    case ShufflePlan::Weather::Case::keep: break;
    }

    if (plan.station) {
        const auto stations = allStations(center.sound());
        const auto found = std::ranges::find(stations, *plan.station, &Station::id);
        // A station that already plays is left running instead of being started again; one that
        // has gone from the list since the draw is skipped.
        const bool alreadyPlaying = center.playing() && center.playing()->id == *plan.station;
        if (found != stations.end() && !alreadyPlaying) {
            center.sound().setSelectedStation(found->id);
            center.music().play(*found);
        }
    }
}

bool Shuffle::surprise(const RandomIndex& random) const {
    const auto plan = draw(random);
    if (!plan) return false;
    apply(*plan);
    playHaptic(platform::HapticPattern::generic);
    return true;
}

} // namespace tessaly
