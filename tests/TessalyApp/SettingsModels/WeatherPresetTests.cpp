/*
 * Checks that weather presets describe themselves correctly, are recognised once applied, and can
 * be switched off without losing the user's own weather. A preset writes into WeatherSettings,
 * active() works backwards from those settings to a preset, and PresetSwitch keeps a snapshot from
 * before the first preset for turnOff to restore. The last part passes presets to SoundCenter with
 * a recording player, to see when music starts, continues or stops.
 */
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"
#include "TessalyApp/Sound/SoundCenter.hpp"
#include "TessalyApp/Sound/SoundEngine.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Media/OfflineAudioOutput.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace tessaly {
namespace {

// Each call gives a new store, so the weather and sound settings within one test do not share keys
// either.
platform::UserDefaults freshDefaults() {
    static std::atomic<int> counter = 0;
    return platform::UserDefaults("preset-test-" + std::to_string(counter++));
}

// The reference points into the list behind all(), so that list has to outlive the call. Tests
// that alter a preset take a copy with auto first. A mistyped id throws, which fails the test at
// once.
const WeatherPreset& preset(const std::string& id) {
    for (const auto& candidate : WeatherPreset::all())
        if (candidate.id == id) return candidate;
    throw std::runtime_error("no preset " + id);
}

TEST(WeatherPreset, SummariesAndSoundLines) {
    struct Row {
        std::string id, summary, sound;
    };
    // The rows follow the order of all(), because the loop pairs them by index; a new or moved
    // preset needs the same change here.
    const std::vector<Row> rows = {
        {"morning-drizzle", "Drizzle · Breeze", "Rain · Coffee & Jazz"},
        {"rainy-window", "Steady · Breeze", "Rain · Rainy Window"},
        {"distant-thunder", "Steady · Breeze · Lightning low", "Rain and thunder · Late Night Study"},
        {"summer-downpour", "Downpour · Breeze · Lightning low", "Rain and thunder"},
        {"thunderstorm", "Storm · Gale · Lightning high", "Rain and thunder"},
        {"first-snow", "Light snow · Breeze", "Wind · Grey Afternoon"},
        {"snow-day", "Snow · Breeze · Snowman", "Wind · Corner Café"},
        {"blizzard", "Heavy snow · Gale", "Wind"},
        {"summer-night", "A few · Breeze", "Lo-fi Radio"},
        {"firefly-meadow", "Many · Calm", "Silent"},
        {"fireflies-in-the-rain", "Drizzle rain · Breeze", "Rain · Rainy Window"},
    };
    // An ASSERT, since the loop below would index past the shorter list.
    ASSERT_EQ(WeatherPreset::all().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& p = WeatherPreset::all()[i];
        EXPECT_EQ(p.id, rows[i].id);
        EXPECT_EQ(p.summary(), rows[i].summary) << p.id;
        EXPECT_EQ(p.soundSummary(Station::builtIn()), rows[i].sound) << p.id;
    }
    auto silent = preset("firefly-meadow");
    // Ambient sound switched on with nothing to play still reads as silent.
    silent.sound.ambient = true;
    EXPECT_EQ(silent.soundSummary(Station::builtIn()), "Silent");
    EXPECT_EQ(WeatherPreset::presets(WeatherKind::snow).size(), 3u);
}

TEST(WeatherPreset, MatchingIsStrictWithinTolerance) {
    WeatherSettings settings(freshDefaults());
    EXPECT_FALSE(WeatherPreset::active(settings)); // factory weather matches none

    // The presets are applied one after another with no reset between them, so each must overwrite
    // every setting that active() compares, or a leftover from the one before would spoil the
    // match.
    for (const auto& p : WeatherPreset::all()) {
        p.apply(settings);
        EXPECT_EQ(WeatherPreset::active(settings)->id, p.id);
    }

    preset("snow-day").apply(settings);
    // The preset's wind is 0.15. A difference of 0.004 still matches and 0.005 does not, so the
    // tolerance excludes its own limit.
    settings.setWind(0.15 + 0.004);
    EXPECT_EQ(WeatherPreset::active(settings)->id, "snow-day");
    settings.setWind(0.15 + 0.005);
    EXPECT_FALSE(WeatherPreset::active(settings));

    preset("thunderstorm").apply(settings);
    // The selected weather is only what the settings page shows, so it does not break a match;
    // switching on another weather does.
    settings.setSelectedWeather(WeatherKind::fireflies);
    EXPECT_EQ(WeatherPreset::active(settings)->id, "thunderstorm");
    settings.setSnowOn(true);
    EXPECT_FALSE(WeatherPreset::active(settings));
}

TEST(PresetSwitch, TurningOffBringsBackTheUsersOwnWeather) {
    WeatherSettings settings(freshDefaults());
    SoundSettings sound(freshDefaults());
    PresetSwitch presets;
    settings.setRainAmount(0.2);
    settings.setFirefliesOn(true);
    presets.turnOn(preset("thunderstorm"), settings, sound, true);
    EXPECT_TRUE(sound.ambientOn());
    // The second preset must not replace the snapshot. If it did, turnOff would bring back the
    // thunderstorm instead of the rain amount of 0.2 and the fireflies set above.
    presets.turnOn(preset("blizzard"), settings, sound, true);
    presets.turnOff(settings, sound);
    EXPECT_DOUBLE_EQ(settings.rainAmount(), 0.2);
    EXPECT_TRUE(settings.rainOn());
    EXPECT_FALSE(settings.snowOn());
    EXPECT_TRUE(settings.firefliesOn());
    EXPECT_FALSE(sound.ambientOn());
    EXPECT_FALSE(presets.before());
}

TEST(PresetSwitch, TurningOffWithoutSnapshotGivesTheFactoryWeather) {
    WeatherSettings settings(freshDefaults());
    SoundSettings sound(freshDefaults());
    settings.setSkyOn(true);
    sound.setAmbientOn(true);
    PresetSwitch presets;
    // With no snapshot to restore, the result is the factory weather: rain on, sky off, wind 0.18.
    // Ambient sound goes off as well.
    presets.turnOff(settings, sound);
    EXPECT_TRUE(settings.rainOn());
    EXPECT_FALSE(settings.skyOn());
    EXPECT_FALSE(sound.ambientOn());
    EXPECT_DOUBLE_EQ(settings.wind(), 0.18);
}

TEST(PresetSwitch, SnapshotWithTheSkyTurnsItBackOn) {
    WeatherSettings settings(freshDefaults());
    SoundSettings sound(freshDefaults());
    // Turning the sky on also switches off the rain that a fresh store starts with, so the
    // snapshot holds the sky with neither rain nor snow.
    settings.setSkyOn(true);
    sound.setThunderOn(false);
    PresetSwitch presets;
    presets.turnOn(preset("summer-night"), settings, sound, true); // ambient false: thunder stays
    EXPECT_FALSE(sound.thunderOn());
    // This preset's rain pushes the sky out, so the sky can return below only from the snapshot
    // taken before the first preset.
    presets.turnOn(preset("rainy-window"), settings, sound, true);
    EXPECT_FALSE(settings.skyOn());
    presets.turnOff(settings, sound);
    EXPECT_TRUE(settings.skyOn());
    EXPECT_FALSE(settings.rainOn());
    EXPECT_FALSE(settings.snowOn());
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// Logs calls in order instead of playing. Both overrides also call setPlaying, so the base class's
// idea of what is playing stays in step with the log.
struct RecordingPlayer final : MusicPlayer {
    RecordingPlayer() : MusicPlayer({}) {}
    std::vector<std::string> calls;
    void play(const Station& station) override {
        calls.push_back("play " + station.id);
        setPlaying(station);
    }
    void stop() override {
        calls.push_back("stop");
        setPlaying(std::nullopt);
    }
};

TEST(SoundCenter, PresetMusic) {
    SoundSettings sound(freshDefaults());
    // Declared before the centre and so destroyed after it, because the centre and its engine are
    // both handed this scope's loop.
    platform::ManualMainLoopScope scope;
    auto player = std::make_shared<RecordingPlayer>();
    auto centre = SoundCenter::make(sound, player,
                                    SoundEngine::make(std::make_shared<platform::OfflineAudioOutput>(), scope.loop(), {}),
                                    scope.loop());
    centre->apply(preset("rainy-window"), true);
    EXPECT_EQ(sound.selectedStation(), "rainy-window");
    centre->apply(preset("fireflies-in-the-rain"), true); // the same station goes on
    centre->apply(preset("rainy-window"), false);
    centre->apply(preset("blizzard"), true); // no station: stops nothing more
    // Four applies give one play and one stop: the second preset names the station already
    // playing, and by the fourth the music has stopped.
    EXPECT_EQ(player->calls, (std::vector<std::string>{"play rainy-window", "stop"}));
    sound.setCustomStations({{.id = "mine", .title = "Mine"}});
    auto custom = preset("blizzard");
    // "mine" is found among the custom stations just stored. "gone" is in no list, so applying it
    // stops the music as a preset without a station would.
    custom.sound.station = "mine";
    centre->apply(custom, true);
    auto unknown = preset("blizzard");
    unknown.sound.station = "gone";
    centre->apply(unknown, true);
    EXPECT_EQ(player->calls, (std::vector<std::string>{"play rainy-window", "stop", "play mine", "stop"}));
}

} // namespace
} // namespace tessaly
