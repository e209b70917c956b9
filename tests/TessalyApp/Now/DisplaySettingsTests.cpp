/*
 * Checks the rules for switching tessaly, or its weather and sky layers, off on single displays,
 * and the helpers that order, size and label displays for the row. A virtual window server
 * supplies the screens, and a model made over it turns each choice into stored keys and into the
 * static sets of Displays. The fixture counts the screen-parameter notifications, so a test can
 * tell an accepted change from a refused one. Counting starts at `connect`, which resets the
 * counter after the screens are in place.
 */
#include "TessalyApp/Now/DisplaySettings.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyApp/Now/DisplayRow.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using Layer = DisplaySettings::Layer;
using platform::Rect;

class DisplaySettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = platform::VirtualWindowServer::make(scope.loop(), centre);
        observer = centre.addObserver(
            std::string(platform::WorkspaceNotifications::kApplicationDidChangeScreenParameters), nullptr,
            [this](const platform::Notification&) { ++posts; });
    }
    // The sets in Displays are static and outlive the fixture, so a key left in them would carry
    // over into the next test.
    void TearDown() override {
        Displays::setOff({});
        Displays::setWeatherOff({});
        Displays::setSkyOff({});
    }

    // Connects `count` displays with keys A, B, C (by UUID) and makes a model over them.
    std::shared_ptr<DisplaySettings> connect(int count) {
        std::vector<platform::Screen> screens;
        for (int i = 0; i < count; ++i) {
            // Screens stand side by side 2000 apart with a width of 1920, so a gap of 80 separates
            // neighbours. For i = 1 this gives number 2, x = 2000 and the name and UUID "B".
            auto screen = testing::screen(std::uint32_t(i + 1), {double(i) * 2000, 0, 1920, 1080},
                                          std::string(1, char('A' + i)));
            screen.uuid = std::string(1, char('A' + i));
            screens.push_back(screen);
        }
        server->setScreens(screens);
        // Reset after the screens are set, so that notifications from the setup itself don't count
        // towards a test's expectations.
        posts = 0;
        return DisplaySettings::make(server, defaults);
    }

    // Declared first, and so destroyed last: the server is made on this loop and must not outlive
    // it.
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter centre;
    std::shared_ptr<platform::VirtualWindowServer> server;
    platform::UserDefaults defaults = testing::freshDefaults();
    platform::ObserverToken observer;
    int posts = 0;
};

TEST_F(DisplaySettingsTest, NoDisplayThatShowsTessalyLosesTheLastOfALayer) {
    struct Case {
        int displays;
        std::vector<std::string> off, weatherOff;
        std::string key;
        bool canSwitchOff, canSwitchWeatherOff;
    };
    // A switch-off is allowed while some other connected display still shows tessaly and has the
    // layer on. With three displays, C off and B without weather, A is the only one left with
    // weather, so both switching A off and taking its weather are refused.
    const std::vector<Case> cases{
        {1, {}, {}, "A", false, false},
        {2, {}, {}, "A", true, true},
        {2, {}, {"B"}, "A", false, false}, // B has no weather: A keeps the last of it
        {2, {"B"}, {}, "A", false, false}, // B shows nothing of tessaly, so it keeps no weather
        {2, {"A"}, {}, "B", false, false},
        {3, {}, {"B"}, "A", true, true},
        {3, {"C"}, {"B"}, "A", false, false},
        {3, {}, {"B", "C"}, "B", true, true},    // B has no weather to lose; A keeps it
        {3, {"B", "C"}, {}, "A", false, false},
        // A stored key of a display that is not connected never counts.
        {2, {"Z"}, {"Z"}, "B", true, true},
    };
    for (const auto& c : cases) {
        // Stored before the model is made, so that the model starts from the choices of this case.
        // Each round replaces what the previous one left behind.
        defaults.set(Displays::defaultsKey, platform::PropertyList::Array(c.off.begin(), c.off.end()));
        defaults.set(Displays::weatherOffKey, platform::PropertyList::Array(c.weatherOff.begin(), c.weatherOff.end()));
        const auto model = connect(c.displays);
        // Dereferenced unchecked, so the key of a case has to belong to a connected display. "Z"
        // therefore appears only in the stored lists.
        const auto display = *model->display(c.key);
        SCOPED_TRACE(std::to_string(c.displays) + " displays, " + c.key);
        EXPECT_EQ(model->canSwitchOff(display), c.canSwitchOff);
        EXPECT_EQ(model->canSwitchOff(Layer::weather, display), c.canSwitchWeatherOff);

        // A refused switch-off writes and posts nothing; an accepted one writes, assigns, posts.
        const auto before = defaults.object(Displays::weatherOffKey);
        model->set(Layer::weather, display, false);
        EXPECT_EQ(posts, c.canSwitchWeatherOff ? 1 : 0);
        if (!c.canSwitchWeatherOff) {
            EXPECT_EQ(defaults.object(Displays::weatherOffKey), before);
            EXPECT_TRUE(model->isOn(Layer::weather, display));
        } else {
            EXPECT_FALSE(model->isOn(Layer::weather, display));
            EXPECT_TRUE(Displays::weatherOff().contains(c.key));
        }
        // Switching on is always written and posted.
        model->set(Layer::weather, display, true);
        EXPECT_TRUE(model->isOn(Layer::weather, display));
        // An accepted switch-off and the switch-on make two posts; after a refusal only the
        // switch-on has posted. This holds for B in the case where B already has no weather:
        // switching it off again is accepted and posts as well.
        EXPECT_EQ(posts, c.canSwitchWeatherOff ? 2 : 1);
        EXPECT_EQ(model->off(), std::set<std::string>(c.off.begin(), c.off.end())) << "the other sets stay";
    }
}

TEST_F(DisplaySettingsTest, SwitchingADisplayStoresSortedKeysAndTellsTheEngine) {
    const auto model = connect(3);
    const auto displays = model->displays();
    // C goes off before A, so the expected order "A", "C" shows that the stored list is sorted and
    // not in order of switching.
    model->set(displays[2], false);
    model->set(displays[0], false);
    EXPECT_EQ(defaults.stringArrayForKey(Displays::defaultsKey), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(Displays::off(), (std::set<std::string>{"A", "C"}));
    EXPECT_FALSE(model->canSwitchOff(displays[1]));
    // With A and C off, B is the last display showing tessaly. The call is refused, so the count
    // stays at the two posts from before.
    model->set(displays[1], false);
    EXPECT_EQ(posts, 2) << "the last display showing tessaly stays on";
    model->set(displays[0], true);
    EXPECT_EQ(defaults.stringArrayForKey(Displays::defaultsKey), (std::vector<std::string>{"C"}));
    // A is on again by now and keeps its sky, so B may lose its own. After that A is the only
    // display with a sky, since C is off altogether.
    model->set(Layer::sky, displays[1], false);
    EXPECT_EQ(defaults.stringArrayForKey(Displays::skyOffKey), (std::vector<std::string>{"B"}));
    EXPECT_EQ(Displays::skyOff(), (std::set<std::string>{"B"}));
    EXPECT_FALSE(model->canSwitchOff(Layer::sky, displays[0])) << "C shows nothing, B has no sky";

    // The model follows the screens it posted about; a display that leaves keeps its choices.
    server->setScreens({server->screens()[0]});
    // Only A is still connected, yet C stays in the stored set, so its choice is there when it
    // comes back. Looking up B, or no key at all, finds nothing.
    EXPECT_EQ(model->displays().size(), 1u);
    EXPECT_EQ(model->off(), (std::set<std::string>{"C"}));
    EXPECT_FALSE(model->display(std::string("B")));
    EXPECT_FALSE(model->display(std::nullopt));
}

TEST_F(DisplaySettingsTest, ListsDisplaysOnceForEachRealChange) {
    auto builtIn = testing::screen(7, {0, 0, 1512, 982.5}, "Color LCD", true);
    auto unnumbered = testing::screen(8, {1512, 0, 2560, 1440}, "Studio", true);
    // The screen still carries the built-in flag but has no number, which is the case that the key
    // and the built-in checks at the end look at.
    unnumbered.displayID.reset();
    server->setScreens({builtIn, unnumbered});
    // Connecting zero displays empties the server's screens, so the model is made without displays
    // and has to pick up the two screens from the change that follows.
    const auto model = connect(0);
    server->setScreens({builtIn, unnumbered});
    int published = 0;
    auto watch = model->objectWillChange.publisher().sink([&] { ++published; });
    server->setScreens({builtIn, unnumbered});
    // A bare notification without any change of screens must not publish either, so the model has
    // to compare the setup and not just react to the post.
    centre.post(std::string(platform::WorkspaceNotifications::kApplicationDidChangeScreenParameters));
    EXPECT_EQ(published, 0) << "an unchanged setup publishes nothing";
    server->setScreens({builtIn});
    EXPECT_EQ(published, 1);
    server->setScreens({builtIn, unnumbered});

    const auto& displays = model->displays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].id, builtIn.uuid);
    // The frame is 982.5 high and the text says 982, so the half is dropped and not rounded up to
    // 983.
    EXPECT_EQ(displays[0].detail, "Main display \u00b7 1512 \u00d7 982");
    EXPECT_TRUE(displays[0].isMain);
    EXPECT_TRUE(displays[0].isBuiltIn);
    EXPECT_EQ(displays[1].id, "Studio") << "no display number: keyed by its name";
    EXPECT_EQ(displays[1].detail, "2560 \u00d7 1440");
    EXPECT_FALSE(displays[1].isBuiltIn) << "a screen without a display number is not built in";
    EXPECT_FALSE(displays[1].isMain);
}

TEST(DisplayRow, OrdersLeftToRightAndSizesRelativeToTheTallest) {
    const auto display = [](std::string id, Rect frame) { return DisplaySettings::Display{.id = std::move(id), .frame = frame}; };
    // "top" and "left" both start at x = 0; the one at y = 1080 is expected before the one at y =
    // 0. "right" starts at x = 1920 and comes last.
    const auto ordered = DisplayRow::ordered({display("right", {1920, 0, 2560, 1440}), display("top", {0, 1080, 1920, 1080}),
                                              display("left", {0, 0, 1920, 1080})});
    std::vector<std::string> ids;
    for (const auto& d : ordered) ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"top", "left", "right"}));

    // The tallest frame, 1440, maps to 150, a factor of about 0.104. So 1920 × 1080 becomes 200 ×
    // 112.5 and 2560 × 1440 becomes 266.67 × 150. A frame without height comes out as zero in both
    // directions, even though it is 800 wide.
    const auto sizes = DisplayRow::screens({{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}, {0, 0, 800, 0}}, 150);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_DOUBLE_EQ(sizes[0].width, 200);
    EXPECT_DOUBLE_EQ(sizes[0].height, 112.5);
    EXPECT_NEAR(sizes[1].width, 266.67, 0.01);
    EXPECT_DOUBLE_EQ(sizes[1].height, 150);
    EXPECT_EQ(sizes[2], (platform::Size{0, 0}));
    // With no height at all there is no tallest frame to divide by, and the result has to be
    // zeros, not infinity or NaN.
    EXPECT_EQ(DisplayRow::screens({{0, 0, 10, 0}, {0, 0, 0, 0}}, 36), (std::vector<platform::Size>{{0, 0}, {0, 0}}));
    EXPECT_TRUE(DisplayRow::screens({}, 36).empty());
}

TEST_F(DisplaySettingsTest, WhatEachDisplayShows) {
    const auto model = connect(3);
    const std::vector<Wallpaper> catalog{{.id = "shared", .title = "Shared"}, {.id = "own", .title = "Own"}};
    WallpaperSettings wallpaper(testing::freshDefaults(), catalog, [](const Wallpaper&) { return true; });
    WeatherSettings weather(testing::freshDefaults());
    const auto d = model->displays();
    // The three displays now differ: A has a wallpaper of its own, B has no sky and uses the
    // shared wallpaper, and C is off. Each check below reads them in that order.
    model->set(d[2], false);
    model->set(Layer::sky, d[1], false);
    wallpaper.setSelectedID(std::string("shared"));
    wallpaper.setByDisplay({{"A", "own"}});

    // Captures by reference, so every call reads the settings as they are at that moment.
    const auto shows = [&] {
        std::vector<DesktopShows> all;
        for (const auto& display : d) all.push_back(DisplayRow::shows(display, *model, wallpaper, weather));
        return all;
    };
    weather.setSkyOn(true);
    wallpaper.setOn(true);
    // Sky and wallpaper are both on here, and the wallpaper wins on A.
    EXPECT_EQ(shows(), (std::vector<DesktopShows>{DesktopShows::wallpaper(catalog[1]), DesktopShows::wallpaper(catalog[0]),
                                                  DesktopShows::off()}));
    wallpaper.setOn(false);
    // Without the wallpaper, A falls back to the sky. B has its sky switched off, so it shows the
    // user's own desktop picture, which is `DesktopShows::own()` and not the catalogue entry with
    // the id "own".
    EXPECT_EQ(shows(), (std::vector<DesktopShows>{DesktopShows::sky(), DesktopShows::own(), DesktopShows::off()}));
    weather.setSkyOn(false);
    EXPECT_EQ(shows(), (std::vector<DesktopShows>{DesktopShows::own(), DesktopShows::own(), DesktopShows::off()}));

    EXPECT_EQ(DesktopShows::off().title(), "Off");
    EXPECT_EQ(DesktopShows::own().title(), "Your wallpaper");
    EXPECT_EQ(DesktopShows::sky().title(), "Live sky");
    EXPECT_EQ(DesktopShows::wallpaper(catalog[0]).title(), "Shared");
    // Equality looks beyond the id: the same id with another title counts as a different value.
    EXPECT_NE(DesktopShows::wallpaper(catalog[0]),
              DesktopShows::wallpaper({.id = "shared", .title = "Renamed"}));
}

} // namespace
} // namespace tessaly
