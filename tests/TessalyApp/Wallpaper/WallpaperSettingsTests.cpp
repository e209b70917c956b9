/*
 * Checks how the chosen wallpaper reacts to the catalogue, the displays, the time of day, weather
 * presets and the sky, and how WallpaperDesk passes the screen between sky and wallpaper. The
 * fixture notes every key written to its defaults and counts the change events, because several
 * rules are about what must not be written or announced. Calls take effect before they return, so
 * no loop is needed. Tests that count first reset what their own set-up has caused.
 */
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace tessaly {
namespace {

// The id also serves as title and file name. No such file has to exist: whether a picture is
// usable is decided by the fixture's notDownloaded.
Wallpaper picture(std::string id, Wallpaper::Light light = Wallpaper::Light::day,
                  std::vector<std::string> presets = {}) {
    return {.id = id, .title = id, .light = light, .presets = std::move(presets),
            .source = {.url = "/wallpapers/" + id + ".jpg", .kind = WallpaperSource::Kind::image}};
}

class WallpaperSettingsTest : public ::testing::Test {
protected:
    WallpaperSettingsTest() : defaults(freshName()) {
        catalog = {picture("a"), picture("b"), picture("x"), picture("y", Wallpaper::Light::night, {"blizzard"})};
        token = defaults.addObserver([this](const std::string& key) { writes.push_back(key); });
    }
    // The observer captures this, so it is removed before the members it writes to are gone.
    ~WallpaperSettingsTest() override { defaults.removeObserver(token); }

    // Each call gives a new name, so no test finds a selection stored by another.
    static std::string freshName() {
        static std::atomic<int> counter = 0;
        return "wallpaper-test-" + std::to_string(counter++);
    }

    // The settings ask notDownloaded afresh at each check, so a test can change it after they are
    // made. The events are counted from after the construction; whatever the constructor settles
    // is not in the count.
    std::shared_ptr<WallpaperSettings> make() {
        auto settings = std::make_shared<WallpaperSettings>(
            defaults, catalog, [this](const Wallpaper& w) { return !notDownloaded.contains(w.id); });
        subscription = settings->changes.sink([this] { ++events; });
        return settings;
    }

    platform::UserDefaults defaults;
    platform::UserDefaults::ObserverToken token;
    std::vector<Wallpaper> catalog;
    std::set<std::string> notDownloaded;
    std::vector<std::string> writes;
    platform::Cancellable subscription;
    int events = 0;
};

TEST_F(WallpaperSettingsTest, UnusableSelectionIsReplacedInMemoryOnly) {
    notDownloaded = {"a", "b"};
    defaults.set("wallpaper.selected", "b");
    // The observer has noted the line above too; only writes by the settings should count.
    writes.clear();
    auto settings = make();
    // b is stored but not downloaded and neither is a, so the first usable picture in the order a,
    // b, x, y is x.
    EXPECT_EQ(settings->selectedID(), "x");
    EXPECT_EQ(defaults.stringForKey("wallpaper.selected"), "b");
    EXPECT_TRUE(writes.empty());

    notDownloaded.clear();
    settings->update(catalog); // still usable: one event, no write
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(writes.empty());
}

// The stored selection comes from a catalogue read after the settings were made (the gallery's
// cached one is read off the main thread): the stand-in selected meanwhile gives way to it once a
// catalogue holds it, without a write. A selection made by hand meanwhile stays.
TEST_F(WallpaperSettingsTest, TheStoredSelectionReturnsWhenALaterCatalogueHoldsIt) {
    const auto later = catalog;
    catalog = {picture("x"), picture("y")};
    defaults.set("wallpaper.selected", "b");
    writes.clear();
    auto settings = make();
    EXPECT_EQ(settings->selectedID(), "x");
    settings->update(later);
    EXPECT_EQ(settings->selectedID(), "b");
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(writes.empty());

    // Chosen by hand before the catalogue came: the choice holds.
    defaults.set("wallpaper.selected", "b");
    auto chosen = make();
    chosen->setSelectedID(std::string("y"));
    chosen->update(later);
    EXPECT_EQ(chosen->selectedID(), "y");
}

TEST_F(WallpaperSettingsTest, ChoosingByHandStopsFollowingTheTime) {
    auto settings = make();
    settings->setFollowsTime(true);
    events = 0;
    writes.clear();
    settings->choose(picture("a")); // already selected
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(settings->followsTime());
    settings->choose(picture("b"));
    EXPECT_EQ(events, 2);
    // Following the time is ended before the new picture is stored, with one event for each of the
    // two changes.
    EXPECT_EQ(writes, (std::vector<std::string>{"wallpaper.followsTime", "wallpaper.selected"}));
}

TEST_F(WallpaperSettingsTest, ChoosingPerDisplay) {
    auto settings = make();
    settings->choose(picture("x"));
    const std::vector<std::string> screens = {"A", "B"};
    settings->choose(picture("y"), "A", screens);
    // The choice for A becomes the general selection, and B, which showed x until then, gets an
    // entry of its own to keep it.
    EXPECT_EQ(settings->byDisplay(), (WallpaperSettings::ByDisplay{{"B", "x"}}));
    EXPECT_EQ(settings->selectedID(), "y");
    EXPECT_TRUE(settings->differs(screens));

    events = 0;
    settings->choose(picture("y"), "B", screens);
    EXPECT_EQ(events, 2);
    // B now shows the general selection y as well, so its entry is dropped. Entries exist only for
    // displays that differ.
    EXPECT_TRUE(settings->byDisplay().empty());
    EXPECT_FALSE(settings->differs({"A", "B", "C"}));

    // An entry for a display that is not connected, to show that it does not outlive a choice on a
    // single display.
    settings->setByDisplay({{"gone", "a"}});
    settings->choose(picture("b"), "A", {"A"}); // a single display clears every entry
    EXPECT_TRUE(settings->byDisplay().empty());
}

// The wallpaper gives way when the sky comes on and returns when it goes off. The settings
// remember this only if the wallpaper was on, so a sky switched on over nothing brings no
// wallpaper back.
TEST_F(WallpaperSettingsTest, SkyHandOff) {
    auto settings = make();
    settings->skySwitched(true); // wallpaper off: nothing
    EXPECT_FALSE(settings->resumesAfterSky());
    settings->setOn(true);
    settings->skySwitched(true);
    EXPECT_FALSE(settings->isOn());
    EXPECT_TRUE(settings->resumesAfterSky());
    settings->skySwitched(false);
    EXPECT_TRUE(settings->isOn());
    EXPECT_FALSE(settings->resumesAfterSky());

    settings->skySwitched(true);
    settings->setOn(true); // by hand: the wait ends
    EXPECT_FALSE(settings->resumesAfterSky());
}

TEST_F(WallpaperSettingsTest, NextLightAndPresets) {
    auto settings = make();
    settings->lightChanged(Wallpaper::Light::night); // not following the time
    EXPECT_EQ(settings->selectedID(), "a");
    settings->setFollowsTime(true);
    settings->lightChanged(Wallpaper::Light::night);
    EXPECT_EQ(settings->selectedID(), "y");

    // The time is no longer followed and a is chosen again, so that only the preset can lead to y
    // below.
    settings->setFollowsTime(false);
    settings->choose(picture("a"));
    settings->presetChosen("blizzard");
    EXPECT_EQ(settings->selectedID(), "y");

    settings->toggleFavorite(picture("b"));
    settings->toggleFavorite(picture("b"));
    EXPECT_TRUE(settings->favorites().empty());
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

TEST_F(WallpaperSettingsTest, DeskHandsTheSkyBackWhenTheWallpaperGoesOff) {
    auto settings = make();
    // The weather has a store of its own, so its keys do not show up in the fixture's writes.
    WeatherSettings weather{platform::UserDefaults(freshName())};
    WallpaperDesk desk;
    weather.setSkyOn(true);
    desk.setOn(true, *settings, weather);
    EXPECT_TRUE(settings->isOn());
    EXPECT_FALSE(weather.skyOn());
    desk.setOn(true, *settings, weather); // already on: the sky it took stays remembered
    desk.setOn(false, *settings, weather);
    EXPECT_FALSE(settings->isOn());
    EXPECT_TRUE(weather.skyOn());

    events = 0;
    desk.setOn(false, *settings, weather); // off already: nothing
    EXPECT_EQ(events, 0);
    weather.setSkyOn(false);
    desk.setOn(true, *settings, weather);
    desk.setOn(false, *settings, weather);
    // The sky was off when the wallpaper came on this time, so there is nothing to hand back. The
    // sky remembered in the first round must have been forgotten when it was returned.
    EXPECT_FALSE(weather.skyOn());
}

} // namespace
} // namespace tessaly
