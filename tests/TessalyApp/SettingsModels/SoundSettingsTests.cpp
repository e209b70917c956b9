/*
 * Checks the sound settings through two views at once: the values the object returns and what ends
 * up in the defaults store beneath it. A small wrapper counts change events, so the tests can also
 * tell which calls store and announce and which stay silent. The settings and the test hold copies
 * of one UserDefaults object, and the checks rely on both reaching the same stored values.
 */
#include "TessalyApp/SettingsModels/SoundSettings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>

namespace tessaly {
namespace {

// The counter gives sound-test-0, sound-test-1 and so on, so no two calls in one run share stored
// values.
platform::UserDefaults freshDefaults() {
    static std::atomic<int> counter = 0;
    return platform::UserDefaults("sound-test-" + std::to_string(counter++));
}

// The subscription captures this, so a Counted must stay where it was built. It is declared last
// and therefore destroyed first, while settings and events still exist.
struct Counted {
    SoundSettings settings;
    int events = 0;
    platform::Cancellable subscription;
    explicit Counted(platform::UserDefaults defaults) : settings(std::move(defaults)) {
        subscription = settings.changes.publisher().sink([this] { ++events; });
    }
};

TEST(SoundSettings, FreshDefaults) {
    SoundSettings settings(freshDefaults());
    EXPECT_FALSE(settings.ambientOn());
    EXPECT_TRUE(settings.thunderOn());
    EXPECT_DOUBLE_EQ(settings.volume(), 0.6);
    EXPECT_DOUBLE_EQ(settings.rainVolume(), 0.8);
    EXPECT_DOUBLE_EQ(settings.windVolume(), 0.6);
    EXPECT_DOUBLE_EQ(settings.thunderVolume(), 0.8);
    EXPECT_TRUE(settings.presetMusic());
    EXPECT_FALSE(settings.selectedStation());
    EXPECT_TRUE(settings.customStations().empty());
}

TEST(SoundSettings, VolumesAreClampedOnReadAndOnWrite) {
    auto defaults = freshDefaults();
    defaults.set(SoundSettings::kVolume, 1.7);
    defaults.set(SoundSettings::kCustomStations, platform::PropertyList::Data{'n', 'o'});
    // Bad values are stored before the settings are built, so this covers loading; the zero events
    // below show that loading announces nothing.
    Counted counted(defaults);
    EXPECT_DOUBLE_EQ(counted.settings.volume(), 1.0);
    EXPECT_EQ(defaults.object(SoundSettings::kVolume)->real(), 1.7); // not written back
    EXPECT_TRUE(counted.settings.customStations().empty());          // corrupt data reads as empty
    EXPECT_EQ(counted.events, 0);

    counted.settings.setRainVolume(-0.2);
    EXPECT_EQ(defaults.object(SoundSettings::kRainVolume)->real(), 0.0);
    EXPECT_EQ(counted.events, 1);
    // Infinity is not treated as a large number: it reads back as 0.0, where 1.7 above read as
    // 1.0.
    counted.settings.setThunderVolume(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(counted.settings.thunderVolume(), 0.0);
    counted.settings.setWindVolume(
        counted.settings.windVolume()); // the same value still stores and sends
    // One event for each of the three setters, whether or not the value had to be clamped.
    EXPECT_EQ(counted.events, 3);
    // 0.6 was only a default until now; setting it again put it in the store.
    EXPECT_EQ(defaults.object(SoundSettings::kWindVolume)->real(), 0.6);
    EXPECT_DOUBLE_EQ(SoundSettings(defaults).rainVolume(), 0.0);
}

TEST(SoundSettings, AddingReplacingAndRemovingStations) {
    auto defaults = freshDefaults();
    Counted counted(defaults);
    auto& settings = counted.settings;
    EXPECT_FALSE(settings.addStation("https://example.com/nothing", "x"));
    EXPECT_EQ(counted.events, 0);

    // The id is "custom-" followed by the source's identity, here ytl-PL1, and a title of blanks
    // gives way to a stock one.
    const auto first = settings.addStation("https://www.youtube.com/playlist?list=PL1", "   ");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, "custom-ytl-PL1");
    EXPECT_EQ(first->title, "My playlist");
    EXPECT_EQ(first->subtitle, "Added by you");
    settings.addStation("spotify:track:T1", "Song");
    settings.addStation("https://www.youtube.com/playlist?list=PL1", " Again ");
    // Three adds leave two stations, because the third link has the same id as the first.
    ASSERT_EQ(settings.customStations().size(), 2u);
    EXPECT_EQ(settings.customStations()[1].title, "Again"); // replaced and moved to the end
    EXPECT_EQ(SoundSettings(defaults).customStations(), settings.customStations());

    settings.setSelectedStation("custom-ytl-PL1");
    EXPECT_EQ(settings.station()->title, "Again");
    const int before = counted.events;
    settings.removeStation("custom-ytl-PL1");
    EXPECT_FALSE(settings.selectedStation());
    EXPECT_FALSE(defaults.object(SoundSettings::kSelectedStation));
    // Removing the selected station sends two events, one for the list and one for the cleared
    // selection. An unknown id below still sends one.
    EXPECT_EQ(counted.events, before + 2);
    settings.removeStation("custom-missing");
    EXPECT_EQ(counted.events, before + 3);

    // A title that is not UTF-8 has no stored form: nothing is stored or announced.
    const auto stored = defaults.object(SoundSettings::kCustomStations);
    const int quiet = counted.events;
    settings.setCustomStations({{.id = "custom-x", .title = "bad \xff"}});
    EXPECT_EQ(defaults.object(SoundSettings::kCustomStations), stored);
    EXPECT_EQ(counted.events, quiet);

    // Built-in stations are found first.
    settings.setCustomStations({{.id = "lofi-radio", .title = "Impostor"}});
    settings.setSelectedStation("lofi-radio");
    EXPECT_EQ(settings.station()->title, "Lo-fi Radio");
    settings.setSelectedStation("nowhere");
    EXPECT_FALSE(settings.station());
}

} // namespace
} // namespace tessaly
