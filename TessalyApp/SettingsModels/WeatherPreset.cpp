/*
 * Holds the fixed table of weather presets and applies, recognises, describes and undoes them.
 * Which preset is active is not stored: active() compares the current settings with the table, so
 * apply() and matches() must cover the same fields, or a preset just applied would not be
 * recognised. PresetSwitch takes a WeatherBefore snapshot ahead of applying a preset, and
 * turnOff() puts it back.
 */
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"

#include "TessalyApp/L.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"

#include <cmath>

namespace tessaly {

namespace {

// The tolerance is half a hundredth: 0.553 counts as 0.55, but 0.56 does not.
bool near(double a, double b) { return std::abs(a - b) < 0.005; }

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += " · ";
        text += part;
    }
    return text;
}

WeatherPreset::Sound soundOf(bool ambient, bool thunder, std::optional<std::string> station) {
    return {.ambient = ambient, .thunder = thunder, .station = std::move(station)};
}

} // namespace

const std::vector<WeatherPreset>& WeatherPreset::all() {
    using enum RainKind;
    // Setting `rain`, `snow` or `fireflies` is what switches that weather on; fields left out take
    // the defaults of the type. The order counts, since active() returns the first match and
    // presets() keeps it. The last entry is of the fireflies kind although it also has rain.
    // Station names are ids from Station::builtIn().
    static const std::vector<WeatherPreset> presets = {
        {.id = "morning-drizzle", .kind = WeatherKind::rain, .title = "Morning Drizzle",
         .mood = "A fine, quiet rain with coffee and soft jazz.", .rain = 0.3, .rainKind = drizzle,
         .dropSize = 0.0, .wind = 0.05, .sound = soundOf(true, false, "coffee-and-jazz")},
        {.id = "rainy-window", .kind = WeatherKind::rain, .title = "Rainy Window",
         .mood = "Steady rain running down the glass, lo-fi in the room.", .rain = 0.55, .rainKind = steady,
         .dropSize = 0.5, .glassDrops = true, .wind = 0.15, .sound = soundOf(true, false, "rainy-window")},
        {.id = "distant-thunder", .kind = WeatherKind::rain, .title = "Distant Thunder",
         .mood = "Rain for the last pages, a storm far away.", .rain = 0.45, .rainKind = steady,
         .dropSize = 0.5, .lightning = LightningLevel::low, .wind = -0.2,
         .sound = soundOf(true, true, "late-night-study")},
        {.id = "summer-downpour", .kind = WeatherKind::rain, .title = "Summer Downpour",
         .mood = "Thick warm rain coming straight down. Just the rain.", .rain = 0.8, .rainKind = downpour,
         .dropSize = 1.0, .lightning = LightningLevel::low, .glassDrops = true, .wind = 0.1,
         .sound = soundOf(true, true, std::nullopt)},
        {.id = "thunderstorm", .kind = WeatherKind::rain, .title = "Thunderstorm",
         .mood = "Everything at once: a gale, sheets of rain, lightning close by.", .rain = 0.95,
         .rainKind = storm, .dropSize = 1.0, .lightning = LightningLevel::high, .glassDrops = true,
         .wind = 0.7, .sound = soundOf(true, true, std::nullopt)},
        {.id = "first-snow", .kind = WeatherKind::snow, .title = "First Snow",
         .mood = "A few slow flakes on a grey afternoon.", .snow = 0.3, .wind = 0.05,
         .sound = soundOf(true, false, "grey-afternoon")},
        {.id = "snow-day", .kind = WeatherKind::snow, .title = "Snow Day",
         .mood = "Snow piling up, a snowman on the panel, the café on the corner.", .snow = 0.65,
         .snowman = SnowmanMode::automatic, .wind = 0.15, .sound = soundOf(true, false, "corner-cafe")},
        {.id = "blizzard", .kind = WeatherKind::snow, .title = "Blizzard",
         .mood = "All the snow there is, driven sideways. Just the wind.", .snow = 1.0, .wind = 0.8,
         .sound = soundOf(true, false, std::nullopt)},
        {.id = "summer-night", .kind = WeatherKind::fireflies, .title = "Summer Night",
         .mood = "A few fireflies in still air, the radio on low.", .fireflies = 0.45, .wind = 0.05,
         .sound = soundOf(false, false, "lofi-radio")},
        {.id = "firefly-meadow", .kind = WeatherKind::fireflies, .title = "Firefly Meadow",
         .mood = "The whole field alight. Nothing else.", .fireflies = 1.0, .wind = 0.0,
         .sound = soundOf(false, false, std::nullopt)},
        {.id = "fireflies-in-the-rain", .kind = WeatherKind::fireflies, .title = "Fireflies in the Rain",
         .mood = "They fly low under a light drizzle.", .rain = 0.25, .rainKind = drizzle, .dropSize = 0.0,
         .fireflies = 0.7, .wind = 0.05, .sound = soundOf(true, false, "rainy-window")},
    };
    return presets;
}

std::vector<WeatherPreset> WeatherPreset::presets(WeatherKind kind) {
    std::vector<WeatherPreset> result;
    for (const auto& preset : all())
        if (preset.kind == kind) result.push_back(preset);
    return result;
}

// Sound plays no part in the comparison, so a preset stays active when the user changes the sound.
std::optional<WeatherPreset> WeatherPreset::active(const WeatherSettings& settings) {
    for (const auto& preset : all())
        if (preset.matches(settings)) return preset;
    return std::nullopt;
}

bool WeatherPreset::matches(const WeatherSettings& s) const {
    // The switches must agree both ways: snow that is on although the preset has none rules it out
    // as much as missing snow does.
    if (s.rainOn() != rain.has_value() || s.snowOn() != snow.has_value() || s.firefliesOn() != fireflies.has_value())
        return false;
    // The sign counts here: a wind of 0.2 does not match the -0.2 of "distant-thunder".
    if (!near(s.wind(), wind)) return false;
    // Details are compared just for weather the preset has, mirroring apply(): lightning left over
    // from a storm does not keep a snow preset from matching.
    if (rain && !(near(s.rainAmount(), *rain) && s.rainKind() == rainKind && near(s.rainDropSize(), dropSize) &&
                  s.lightningLevel() == lightning && s.glassDropsOn() == glassDrops))
        return false;
    if (snow && !(near(s.snowAmount(), *snow) && s.snowmanMode() == snowman)) return false;
    if (fireflies && !near(s.firefliesAmount(), *fireflies)) return false;
    return true;
}

// Weather the preset lacks is switched off, but its amount and details are not written, so they
// keep the user's values.
void WeatherPreset::apply(WeatherSettings& s) const {
    s.setRainOn(rain.has_value());
    s.setSnowOn(snow.has_value());
    s.setFirefliesOn(fireflies.has_value());
    if (rain) {
        s.setRainAmount(*rain);
        s.setRainKind(rainKind);
        s.setRainDropSize(dropSize);
        s.setLightningLevel(lightning);
        s.setGlassDropsOn(glassDrops);
    }
    if (snow) {
        s.setSnowAmount(*snow);
        s.setSnowmanMode(snowman);
    }
    if (fireflies) s.setFirefliesAmount(*fireflies);
    s.setWind(wind);
    s.setSelectedWeather(kind);
}

// Before translation, "rainy-window" gives "Steady · Breeze". The wind part is added without a
// condition, so the text has at least one part.
std::string WeatherPreset::summary() const {
    std::vector<std::string> parts;
    if (rain) {
        if (kind == WeatherKind::rain) {
            switch (rainKind) {
            case RainKind::drizzle: parts.push_back(L("Drizzle")); break;
            case RainKind::steady: parts.push_back(L("Steady")); break;
            case RainKind::downpour: parts.push_back(L("Downpour")); break;
            case RainKind::storm: parts.push_back(L("Storm")); break;
            }
        } else {
            // Reached by "fireflies-in-the-rain", which has rain under another kind.
            parts.push_back(rainTitle(rainKind));
        }
    }
    // The limits belong to the upper step: 0.4 is already "Snow" and 0.85 "Heavy snow". The
    // table's 0.3, 0.65 and 1.0 give one of each.
    if (snow) parts.push_back(L(*snow < 0.4 ? "Light snow" : *snow < 0.85 ? "Snow" : "Heavy snow"));
    // Left out when it also rains, so "fireflies-in-the-rain" gets no count.
    if (fireflies && !rain && kind == WeatherKind::fireflies) parts.push_back(L(*fireflies < 0.6 ? "A few" : "Many"));
    // The sign is dropped: -0.2 reads "Breeze" just like 0.2, while 0.0 is "Calm" and 0.7 "Gale".
    const double strength = std::abs(wind);
    parts.push_back(L(strength < 0.03 ? "Calm" : strength < 0.45 ? "Breeze" : "Gale"));
    if (rain && lightning != LightningLevel::off) parts.push_back(summaryTitle(lightning));
    if (snow && snowman != SnowmanMode::off) parts.push_back(L("Snowman"));
    return joined(parts);
}

// "rainy-window" gives "Rain · Rainy Window" before translation if its station is in the list, and
// "firefly-meadow", with neither ambient sound nor station, gives "Silent".
std::string WeatherPreset::soundSummary(const std::vector<Station>& stations) const {
    std::vector<std::string> parts;
    if (sound.ambient) {
        // Thunder is named when the preset has both the sound and lightning. Rain takes precedence
        // over snow, and ambient sound with neither adds no part.
        if (rain) parts.push_back(L(sound.thunder && lightning != LightningLevel::off ? "Rain and thunder" : "Rain"));
        else if (snow) parts.push_back(L("Wind"));
    }
    if (sound.station) {
        // An id missing from the list is passed over without a part; the text can then still end
        // as "Silent".
        for (const auto& station : stations) {
            if (station.id != *sound.station) continue;
            parts.push_back(L(station.title));
            break;
        }
    }
    if (parts.empty()) return L("Silent");
    return joined(parts);
}

// From the sound it keeps just the two switches; volumes and the selected station are not part of
// the snapshot and are not put back.
WeatherBefore WeatherBefore::take(const WeatherSettings& s, const SoundSettings& sound) {
    return {.rainOn = s.rainOn(), .snowOn = s.snowOn(), .firefliesOn = s.firefliesOn(), .skyOn = s.skyOn(),
            .rainAmount = s.rainAmount(), .snowAmount = s.snowAmount(), .firefliesAmount = s.firefliesAmount(),
            .wind = s.wind(), .rainKind = s.rainKind(), .rainDropSize = s.rainDropSize(),
            .lightning = s.lightningLevel(), .glassDrops = s.glassDropsOn(), .snowman = s.snowmanMode(),
            .selected = s.selectedWeather(), .ambientOn = sound.ambientOn(), .thunderOn = sound.thunderOn()};
}

// Amounts and details are written before the switches, so weather that comes back on does so with
// its old values in place.
void WeatherBefore::restore(WeatherSettings& s, SoundSettings& sound) const {
    s.setRainAmount(rainAmount);
    s.setSnowAmount(snowAmount);
    s.setFirefliesAmount(firefliesAmount);
    s.setWind(wind);
    s.setRainKind(rainKind);
    s.setRainDropSize(rainDropSize);
    s.setLightningLevel(lightning);
    s.setGlassDropsOn(glassDrops);
    s.setSnowmanMode(snowman);
    s.setSelectedWeather(selected);
    s.setFirefliesOn(firefliesOn);
    s.setRainOn(rainOn);
    s.setSnowOn(snowOn);
    // The sky is switched on if it was on before; a sky that was off is left as it is now.
    if (skyOn) s.setSkyOn(true);
    sound.setAmbientOn(ambientOn);
    sound.setThunderOn(thunderOn);
}

void PresetSwitch::turnOn(const WeatherPreset& preset, WeatherSettings& settings, SoundSettings& sound,
                          bool withSound) {
    // Must run before apply() overwrites the settings. Going from the user's own weather to
    // "blizzard" takes a snapshot; going on to "first-snow" keeps it, as a preset is active, so
    // turnOff() returns to the user's own weather. Once the user alters a preset's weather, none
    // matches and the next call takes a new snapshot.
    if (!WeatherPreset::active(settings) || !mBefore) mBefore = WeatherBefore::take(settings, sound);
    preset.apply(settings);
    if (withSound) {
        sound.setAmbientOn(preset.sound.ambient);
        // A preset without ambient sound leaves the thunder switch as the user had it.
        if (sound.ambientOn()) sound.setThunderOn(preset.sound.thunder);
    }
}

void PresetSwitch::turnOff(WeatherSettings& s, SoundSettings& sound) {
    if (mBefore) {
        mBefore->restore(s, sound);
    } else {
        // Used when a preset is active but no snapshot is held. These values must not match a
        // preset, or one would still show as active: "rainy-window" shares the rain amount, kind
        // and drop size, but differs in glass drops and in wind, 0.15 against 0.18.
        s.setRainAmount(0.55);
        s.setSnowAmount(0.6);
        s.setFirefliesAmount(0.6);
        s.setWind(0.18);
        s.setRainKind(RainKind::steady);
        s.setRainDropSize(0.5);
        s.setLightningLevel(LightningLevel::off);
        s.setGlassDropsOn(false);
        s.setSnowmanMode(SnowmanMode::off);
        s.setSelectedWeather(WeatherKind::rain);
        s.setFirefliesOn(false);
        s.setSnowOn(false);
        s.setRainOn(true);
        sound.setAmbientOn(false);
    }
    // Dropping the snapshot makes the next turnOn() take a fresh one.
    mBefore.reset();
}

} // namespace tessaly
