/*
 * Checks how weather settings load from a defaults store, what each setter writes and announces,
 * and how the sky and the weathers exclude one another. The fixture observes the store and records
 * every key written, while a subscription counts change events; the tests compare both, including
 * the order of writes. Both records keep growing, so tests clear them after their set-up and
 * before the step they measure. Loading normally writes nothing, the exception being a stored
 * state that breaks the sky rule.
 */
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using platform::UserDefaults;

// A fresh domain per test, with a record of every key written to it.
class WeatherSettingsTest : public ::testing::Test {
protected:
    // The observer is added before a test builds its settings, so writes made during loading are
    // recorded too. It runs in the constructor body, when the writes list already exists.
    WeatherSettingsTest() : defaults(freshName()) {
        token = defaults.addObserver([this](const std::string& key) { writes.push_back(key); });
    }
    // The callback captures this, so it is removed before the members it uses are destroyed.
    ~WeatherSettingsTest() override { defaults.removeObserver(token); }

    // Static because it runs while defaults is being initialised, before the fixture is complete.
    // Tests also call it for further stores of their own.
    static std::string freshName() {
        static std::atomic<int> counter = 0;
        return "weather-test-" + std::to_string(counter++);
    }

    // Subscribes to `changes` and counts the events.
    void count(WeatherSettings& settings) {
        // Earlier events are not counted, which lets a test arrange its settings first and
        // subscribe afterwards.
        subscription = settings.changes.sink([this] { ++events; });
    }

    UserDefaults defaults;
    UserDefaults::ObserverToken token;
    std::vector<std::string> writes;
    platform::Cancellable subscription;
    int events = 0;
};

TEST_F(WeatherSettingsTest, EmptyStoreLoadsTheDefaultsAndWritesNothing) {
    WeatherSettings settings(defaults);
    EXPECT_TRUE(settings.rainOn());
    EXPECT_FALSE(settings.snowOn());
    EXPECT_FALSE(settings.firefliesOn());
    EXPECT_DOUBLE_EQ(settings.rainAmount(), 0.55);
    EXPECT_DOUBLE_EQ(settings.snowAmount(), 0.6);
    EXPECT_DOUBLE_EQ(settings.wind(), 0.18);
    EXPECT_TRUE(settings.windowsCatchRain());
    EXPECT_TRUE(settings.windowsCatchSnow());
    EXPECT_EQ(settings.placement(), WeatherPlacement::overWindows);
    EXPECT_EQ(settings.rainKind(), RainKind::steady);
    EXPECT_EQ(settings.lightningLevel(), LightningLevel::off);
    EXPECT_EQ(settings.snowmanMode(), SnowmanMode::off);
    EXPECT_EQ(settings.frameRateCap(), 30);
    EXPECT_EQ(settings.selectedWeather(), WeatherKind::rain);
    EXPECT_FALSE(settings.skyOn());
    EXPECT_TRUE(writes.empty());
}

TEST_F(WeatherSettingsTest, LegacyKeysAndBadValuesLoadByTheRules) {
    struct Case {
        double frequency;
        LightningLevel expected;
    };
    // The old frequency number becomes a level: 0.29 is low, 0.3 is already medium and 0.71 is
    // high.
    for (const auto& [frequency, expected] : std::vector<Case>{{0.3, LightningLevel::medium},
                                                                {0.29, LightningLevel::low},
                                                                {0.71, LightningLevel::high}}) {
        // A store for each case, so that no value from the case before can affect the level.
        UserDefaults store(freshName());
        store.set("weather.lightningOn", true);
        store.set("weather.lightningFrequency", frequency);
        EXPECT_EQ(WeatherSettings(store).lightningLevel(), expected) << frequency;
    }
    // Lightning that was on with no frequency stored counts as medium, not off.
    UserDefaults noFrequency(freshName());
    noFrequency.set("weather.lightningOn", true);
    EXPECT_EQ(WeatherSettings(noFrequency).lightningLevel(), LightningLevel::medium);

    // One old key stands for both of today's window settings, so false turns off catching rain and
    // catching snow alike. The old snowman switch likewise becomes the automatic mode.
    defaults.set("weather.windowsCatchWeather", false);
    defaults.set("weather.snowmanOn", true);
    defaults.set("weather.rainKind", "Storm");
    defaults.set("weather.rainAmount", 1.7);
    defaults.set("weather.snowAmount", -0.2);
    // Infinity loads as -1.0, the low end of the wind range, not as the high end.
    defaults.set("weather.wind", std::numeric_limits<double>::infinity());
    defaults.set("weather.rainOn", "yes"); // a string is no Boolean
    // The observer also recorded the test's own set calls. Clearing them here lets the last check
    // prove that corrected values stay in memory and are not written back.
    writes.clear();
    WeatherSettings settings(defaults);
    EXPECT_FALSE(settings.windowsCatchRain());
    EXPECT_FALSE(settings.windowsCatchSnow());
    EXPECT_EQ(settings.snowmanMode(), SnowmanMode::automatic);
    EXPECT_EQ(settings.rainKind(), RainKind::steady);
    EXPECT_DOUBLE_EQ(settings.rainAmount(), 1.0);
    EXPECT_DOUBLE_EQ(settings.snowAmount(), 0.0);
    EXPECT_DOUBLE_EQ(settings.wind(), -1.0);
    EXPECT_TRUE(settings.rainOn());
    EXPECT_TRUE(writes.empty());
}

// Here loading does write. The sky wins over the stored rain, and both weathers are stored as off,
// even snow, which had no stored value.
TEST_F(WeatherSettingsTest, StoredSkyWithRainLoadsTheSkyAndStoresTheWeathersOff) {
    defaults.set("sky.on", true);
    defaults.set("weather.rainOn", true);
    WeatherSettings settings(defaults);
    EXPECT_TRUE(settings.skyOn());
    EXPECT_FALSE(settings.rainOn());
    EXPECT_FALSE(settings.snowOn());
    EXPECT_EQ(defaults.object("weather.rainOn"), platform::PropertyList(false));
    EXPECT_EQ(defaults.object("weather.snowOn"), platform::PropertyList(false));
}

TEST_F(WeatherSettingsTest, EveryAssignmentWritesAndAnnouncesAndOutOfRangeTwice) {
    WeatherSettings settings(defaults);
    count(settings);
    // An out-of-range value costs two writes and two events, and what remains in the store is the
    // clamped 1.0. A listener must therefore expect to be called twice for one assignment.
    settings.setRainAmount(2);
    EXPECT_DOUBLE_EQ(settings.rainAmount(), 1.0);
    EXPECT_EQ(defaults.doubleForKey("weather.rainAmount"), 1.0);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(writes, (std::vector<std::string>{"weather.rainAmount", "weather.rainAmount"}));

    events = 0;
    writes.clear();
    settings.setRainOn(true); // unchanged: still written and announced once
    EXPECT_EQ(events, 1);
    EXPECT_EQ(writes, std::vector<std::string>{"weather.rainOn"});

    events = 0;
    // NaN cannot be ordered against the limits, so it needs a defined result: it ends at -1.0,
    // with two events like other values outside the range.
    settings.setWind(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(settings.wind(), -1.0);
    EXPECT_EQ(events, 2);
}

TEST_F(WeatherSettingsTest, TheSkyAndRainOrSnowAreNeverOnTogether) {
    WeatherSettings settings(defaults);
    settings.setSnowOn(true); // rain and snow on
    count(settings);
    writes.clear();
    // One call changes three settings, each with its own write and event, and the sky is written
    // first. The order is part of the check.
    settings.setSkyOn(true);
    EXPECT_EQ(events, 3);
    EXPECT_EQ(writes, (std::vector<std::string>{"sky.on", "weather.rainOn", "weather.snowOn"}));
    EXPECT_FALSE(settings.rainOn());
    EXPECT_FALSE(settings.snowOn());

    events = 0;
    writes.clear();
    // The rule works in the other direction as well: the weather is written first, then the sky is
    // switched off.
    settings.setSnowOn(true);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(writes, (std::vector<std::string>{"weather.snowOn", "sky.on"}));
    EXPECT_FALSE(settings.skyOn());

    settings.setSkyOn(true);
    events = 0;
    // Fireflies are exempt from the rule, so the sky stays on and only one event is sent.
    settings.setFirefliesOn(true);
    EXPECT_TRUE(settings.skyOn());
    EXPECT_EQ(events, 1);
}

TEST_F(WeatherSettingsTest, PressSelectsThenToggles) {
    WeatherSettings settings(defaults);
    // A fresh store has rain selected and snow off, so the first press both selects snow and turns
    // it on. Only a press on the weather already selected toggles it, and switching it off leaves
    // it selected.
    settings.press(WeatherKind::snow);
    EXPECT_EQ(settings.selectedWeather(), WeatherKind::snow);
    EXPECT_TRUE(settings.snowOn());
    settings.press(WeatherKind::snow);
    EXPECT_FALSE(settings.snowOn());
    EXPECT_EQ(settings.selectedWeather(), WeatherKind::snow);
    settings.press(WeatherKind::rain); // rain is on already: stays on
    EXPECT_TRUE(settings.rainOn());
}

TEST_F(WeatherSettingsTest, FrameRateCapAndLowPowerMode) {
    WeatherSettings settings(defaults);
    count(settings);
    settings.setFrameRate(FrameRateMode::display);
    // No value means no cap of the app's own, which differs from a cap of zero.
    EXPECT_EQ(settings.frameRateCap(), std::nullopt);
    events = 0;
    settings.setLowPowerMode(true);
    // Unlike setRainOn, repeating the same value here announces nothing.
    settings.setLowPowerMode(true);
    EXPECT_EQ(events, 1);
    // Low power mode puts a ceiling of 60 on the uncapped display mode; the 30 chosen below is
    // already lower and stays.
    EXPECT_EQ(settings.frameRateCap(), 60);
    settings.setFrameRate(FrameRateMode::thirty);
    EXPECT_EQ(settings.frameRateCap(), 30);
}

TEST_F(WeatherSettingsTest, MigrationCopiesOnlyIntoAnUntouchedStore) {
    UserDefaults legacy(freshName());
    legacy.set("weather.rainOn", false);
    legacy.set("weather.lightningOn", true);
    legacy.set("unrelated", 1);

    UserDefaults touched(freshName());
    // A single known key is enough to mark the store as used, and then nothing is copied, not even
    // keys it lacks.
    touched.set("sky.on", true);
    WeatherSettings::migrateLegacyDefaults(touched, &legacy);
    EXPECT_FALSE(touched.object("weather.rainOn"));

    // Old keys are copied under their old names, and a stored false is copied like any other
    // value. Turning lightningOn into a level is left to loading.
    WeatherSettings::migrateLegacyDefaults(defaults, &legacy);
    EXPECT_EQ(defaults.object("weather.rainOn"), platform::PropertyList(false));
    EXPECT_EQ(defaults.object("weather.lightningOn"), platform::PropertyList(true));
    EXPECT_FALSE(defaults.object("unrelated"));
    // A null legacy store is accepted, for when there is nothing to migrate from.
    WeatherSettings::migrateLegacyDefaults(defaults, nullptr);
}

} // namespace
} // namespace tessaly
