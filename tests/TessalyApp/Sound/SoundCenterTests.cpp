/*
 * Runs SoundCenter between real settings and a real SoundEngine, with an offline output and a main
 * loop that the test moves by hand. A change in the weather or sound settings reaches the engine
 * when the loop next turns, and the gains then glide to their targets. Tests of the mix therefore
 * change a setting, run what is pending, let the glide finish and then read the engine. Strikes
 * and the summary are checked without turning the loop.
 */
#include "TessalyApp/Sound/SoundCenter.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Media/AudioPlayerNode.hpp"
#include "Platform/Media/OfflineAudioOutput.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Sound/SoundEngine.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace tessaly {
namespace {

platform::UserDefaults freshDefaults() {
    // Each call gets a store name of its own, so the sound and weather settings of one fixture,
    // and those of other tests in the process, do not see each other's values.
    static std::atomic<int> counter = 0;
    return platform::UserDefaults("sound-centre-test-" + std::to_string(counter++));
}

struct Fixture {
    platform::ManualMainLoopScope scope;
    platform::MainLoop& loop = scope.loop();
    SoundSettings sound{freshDefaults()};
    WeatherSettings weather{freshDefaults()};
    std::shared_ptr<platform::OfflineAudioOutput> output =
        std::make_shared<platform::OfflineAudioOutput>();
    std::shared_ptr<SoundEngine> engine =
        SoundEngine::make(output, loop, std::filesystem::path(TESSALY_RESOURCES_DIR) / "Sounds");
    // The centre is built from the settings, engine and loop above it, so it has to come after
    // them in the declaration order.
    std::shared_ptr<SoundCenter> centre = SoundCenter::make(
        sound, std::make_shared<MusicPlayer>(MusicPlayer::Services{}), engine, loop);
    Fixture() {
        weather.setRainOn(true);
        weather.setRainAmount(0.5);
        weather.setRainKind(RainKind::steady);
        weather.setWind(0.18);
        weather.setSnowOn(false);
    }
    void glide() {
        // The limit ends the loop even if a glide never settles, so a fault shows up as a failed
        // check and not as a hanging test.
        for (int i = 0; i < 400 && engine->isGliding(); ++i)
            loop.advance(SoundEngine::kGlideStep);
    }
};

TEST(SoundCenter, MixesTheWeatherOnEveryChangeOnTheMainLoop) {
    Fixture f;
    f.centre->attach(f.weather); // ambient sound is off: nothing wanted
    EXPECT_FALSE(f.engine->isRunning());
    f.sound.setAmbientOn(true);
    EXPECT_FALSE(f.engine->isRunning()); // not until the loop turns
    f.loop.runPending();
    EXPECT_TRUE(f.engine->isRunning());
    f.glide();
    EXPECT_NEAR(f.engine->current(SoundLayer::rainSteady), 0.5278, 1e-4);
    EXPECT_NEAR(f.engine->current(SoundLayer::windBreeze), 0.5770, 1e-4);

    // Only the master volume: the loops follow at the next glide tick.
    f.sound.setVolume(0.3);
    f.loop.runPending();
    EXPECT_DOUBLE_EQ(f.engine->masterVolume(), 0.3);
    f.loop.advance(SoundEngine::kGlideStep);
    // The layer's own gain stays at 0.5278 and the master volume is multiplied in on the way to
    // the player: 0.5278 * 0.3 ≈ 0.158.
    EXPECT_NEAR(f.engine->player(SoundLayer::rainSteady)->volume(), 0.5278 * 0.3, 1e-5);

    // Glass drops without rain add nothing; rain off and no snow silences everything.
    f.weather.setGlassDropsOn(true);
    // The wind is still 0.18 here, yet its loop must fall silent too: wind is not heard without
    // rain or snow.
    f.weather.setRainOn(false);
    f.loop.runPending();
    f.glide();
    for (const auto layer : allSoundLayers)
        EXPECT_EQ(f.engine->current(layer), 0.0) << rawValue(layer);

    f.centre->detach();
    // After detaching, the weather no longer reaches the mix, so this change leaves the gains at
    // zero.
    f.weather.setRainOn(true);
    f.loop.runPending();
    EXPECT_EQ(f.engine->current(SoundLayer::rainSteady), 0.0);
}

TEST(SoundCenter, StrikesNeedAmbientSoundAndThunder) {
    Fixture f;
    f.centre->attach(f.weather);
    const StrikeEvent strike{.kind = StrikeKind::close, .level = LightningLevel::high, .x = 0.5};
    f.centre->strike(strike);
    EXPECT_FALSE(f.engine->isRunning());
    f.sound.setAmbientOn(true);
    f.sound.setThunderOn(false);
    f.centre->strike(strike);
    // A negative time means that no thunder has been played yet.
    EXPECT_LT(f.engine->thunderUntil(), 0);
    f.centre->strike({.kind = StrikeKind::close, .level = LightningLevel::off});
    EXPECT_LT(f.engine->thunderUntil(), 0);
    f.sound.setThunderOn(true);
    f.centre->strike(strike);
    EXPECT_GT(f.engine->thunderUntil(), 14);
}

TEST(SoundCenter, SummaryOfWhatIsHeard) {
    Fixture f;
    EXPECT_EQ(f.centre->summary(), "Off");
    f.sound.setAmbientOn(true);
    EXPECT_EQ(f.centre->summary(), "Silent"); // not attached
    f.centre->attach(f.weather);
    // The loop has not turned since ambient sound came on, so the text follows the settings and
    // not what the engine is playing.
    EXPECT_EQ(f.centre->summary(), "Steady rain · Breeze");
    f.weather.setRainAmount(0);
    // Rain is still switched on, but an amount of 0 counts as none, and the wind is not named on
    // its own.
    EXPECT_EQ(f.centre->summary(), "Silent");
    f.weather.setRainOn(false);
    f.weather.setSnowOn(true);
    f.weather.setSnowAmount(0.6);
    // The sign does not weaken the wind: -0.5 still reads as a gale.
    f.weather.setWind(-0.5);
    EXPECT_EQ(f.centre->summary(), "Snow · Gale");
    f.weather.setWind(0.01);
    EXPECT_EQ(f.centre->summary(), "Snow · Calm");
}

TEST(SoundCenter, MirrorsWhatTheMusicPlayerPlays) {
    Fixture f;
    int announced = 0;
    auto subscription = f.centre->objectWillChange.publisher().sink([&] { ++announced; });
    const Station station{
        .id = "custom-ytv-v", .title = "V", .source = Station::Source::youtubeVideo("v")};
    f.centre->music().play(station);
    EXPECT_EQ(f.centre->playing(), station);
    // One for the stop that begins each play and one for the start.
    EXPECT_EQ(announced, 2);
    f.centre->music().stop();
    EXPECT_FALSE(f.centre->playing());
}

} // namespace
} // namespace tessaly
