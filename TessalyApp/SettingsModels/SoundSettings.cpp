/*
 * Keeps the sound choices in published properties backed by user defaults. The constructor reads
 * what is stored; after that each setter updates its property, then the defaults, then sends
 * `changes`, so a listener finds the new value in both places. The station choice is stored as an
 * id only and looked up among the built-in and custom stations when asked for.
 */
#include "TessalyApp/SettingsModels/SoundSettings.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

double clampedVolume(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

// Assigns the properties directly rather than through the setters, so loading writes nothing back
// and sends no `changes`. A key that is missing or holds another type leaves the property at its
// initial value.
SoundSettings::SoundSettings(platform::UserDefaults defaults) : mDefaults(std::move(defaults)) {
    const auto readBoolean = [this](std::string_view key, platform::Published<bool>& property) {
        if (const auto value = mDefaults.object(key); value && value->boolean()) property = *value->boolean();
    };
    const auto readVolume = [this](std::string_view key, platform::Published<double>& property) {
        const auto value = mDefaults.object(key);
        if (!value) return;
        // A whole number may be stored as an integer, so a stored 1 is read as the volume 1.0.
        // Clamping here guards against stored values out of range.
        if (const auto real = value->real()) property = clampedVolume(*real);
        else if (const auto integer = value->integer()) property = clampedVolume(static_cast<double>(*integer));
    };
    readBoolean(kAmbientOn, mAmbientOn);
    readBoolean(kThunderOn, mThunderOn);
    readVolume(kVolume, mVolume);
    readVolume(kRainVolume, mRainVolume);
    readVolume(kWindVolume, mWindVolume);
    readVolume(kThunderVolume, mThunderVolume);
    readBoolean(kPresetMusic, mPresetMusic);
    if (const auto value = mDefaults.object(kSelectedStation); value && value->string())
        mSelectedStation = std::optional<std::string>(*value->string());
    if (const auto value = mDefaults.object(kCustomStations); value && value->data()) {
        const auto& bytes = *value->data();
        try {
            mCustomStations = Station::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const StationCodingError&) {
            // Unreadable stations start as an empty list; the stored data stays until the list
            // is next changed.
        }
    }
}

void SoundSettings::setBoolean(platform::Published<bool>& property, std::string_view key, bool value) {
    property = value;
    mDefaults.set(key, value);
    changes.send();
}

void SoundSettings::clampAndSave(platform::Published<double>& property, std::string_view key, double value) {
    const double clamped = clampedVolume(value);
    property = clamped;
    mDefaults.set(key, clamped);
    changes.send();
}

void SoundSettings::setAmbientOn(bool value) { setBoolean(mAmbientOn, kAmbientOn, value); }
void SoundSettings::setThunderOn(bool value) { setBoolean(mThunderOn, kThunderOn, value); }
void SoundSettings::setPresetMusic(bool value) { setBoolean(mPresetMusic, kPresetMusic, value); }
void SoundSettings::setVolume(double value) { clampAndSave(mVolume, kVolume, value); }
void SoundSettings::setRainVolume(double value) { clampAndSave(mRainVolume, kRainVolume, value); }
void SoundSettings::setWindVolume(double value) { clampAndSave(mWindVolume, kWindVolume, value); }
void SoundSettings::setThunderVolume(double value) { clampAndSave(mThunderVolume, kThunderVolume, value); }

// No selection is stored as a missing key, not as an empty string.
void SoundSettings::setSelectedStation(std::optional<std::string> value) {
    mSelectedStation = value;
    if (value) mDefaults.set(kSelectedStation, *value);
    else mDefaults.removeObject(kSelectedStation);
    changes.send();
}

void SoundSettings::setCustomStations(std::vector<Station> value) {
    mCustomStations = std::move(value);
    std::string json;
    try {
        // Encodes from the property, as `value` has been moved from by now.
        json = Station::encode(mCustomStations.get());
    } catch (const StationCodingError&) {
        // A list without a stored form is kept in memory only: nothing is stored or announced.
        return;
    }
    mDefaults.set(kCustomStations, platform::PropertyList::Data(json.begin(), json.end()));
    changes.send();
}

// Built-in stations are searched first and win over a custom one with the same id. An id that
// matches neither gives none but stays selected.
std::optional<Station> SoundSettings::station() const {
    if (!mSelectedStation.get()) return std::nullopt;
    const auto& id = *mSelectedStation.get();
    for (const auto& station : Station::builtIn())
        if (station.id == id) return station;
    for (const auto& station : mCustomStations.get())
        if (station.id == id) return station;
    return std::nullopt;
}

std::optional<Station> SoundSettings::addStation(std::string_view link, std::string_view title) {
    const auto source = Station::Source::fromLink(link);
    // A link that gives no source ends here, before the list is touched.
    if (!source) return std::nullopt;
    auto name = std::string(trimmed(title));
    if (name.empty()) name = "My playlist";
    // The id comes from the source alone, so adding the same source again under another title
    // replaces the earlier entry and moves it to the end. The new station is returned but not
    // selected.
    Station station{.id = "custom-" + source->identity(), .title = name, .subtitle = "Added by you", .source = *source};
    auto list = mCustomStations.get();
    std::erase_if(list, [&](const Station& other) { return other.id == station.id; });
    setCustomStations(list);
    list.push_back(station);
    setCustomStations(std::move(list));
    return station;
}

void SoundSettings::removeStation(std::string_view id) {
    auto list = mCustomStations.get();
    std::erase_if(list, [&](const Station& other) { return other.id == id; });
    setCustomStations(std::move(list));
    // Comes after the list is updated, and clears the selection only if it named this id, so that
    // no removed station stays selected.
    if (mSelectedStation.get() == std::optional<std::string>(std::string(id))) setSelectedStation(std::nullopt);
}

} // namespace tessaly
