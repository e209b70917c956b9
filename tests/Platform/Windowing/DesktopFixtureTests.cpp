/*
 * Checks how the virtual server's desktop is described: the default screen it starts with, a JSON
 * file that replaces it, and malformed documents. What was loaded is read back through the
 * server's ordinary queries for screens, applications, windows and desktop pictures. A document
 * that cannot be decoded throws an error carrying the path of the offending value, and the screens
 * must then be the ones from before.
 */
#include "tests/Platform/Windowing/WindowingTestSupport.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Platform/Windowing/Virtual/DesktopFixture.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <fstream>

namespace tessaly::testing {
namespace {

TEST(DesktopFixture, TheDefaultDesktopIsOneBuiltInRetinaScreen) {
    WindowingFixture desk;
    const auto screens = desk.server->screens();
    ASSERT_EQ(screens.size(), 1u);
    const auto& screen = screens.front();
    EXPECT_EQ(screen.frame, (Rect{0, 0, 1512, 982}));
    EXPECT_DOUBLE_EQ(screen.backingScaleFactor, 2);
    EXPECT_EQ(screen.maximumFramesPerSecond, 120);
    EXPECT_TRUE(screen.isBuiltIn);
    EXPECT_EQ(screen.uuid.size(), 36u);
    EXPECT_GT(screen.safeAreaInsets.top, 0);
    EXPECT_EQ(desk.server->mainScreen(), screen);
    // The picture is measured in pixels: 1512 points at scale 2 give 3024.
    EXPECT_EQ(desk.picture(VirtualWindowServer::kDefaultDisplayID).width(), 3024);

    // Its display links tick at the screen's rate on the loop's clock.
    int ticks = 0;
    auto link = desk.server->makeDisplayLink(screen, [&](const DisplayLinkFrame&) { ++ticks; });
    desk.loop.advance(1.0);
    // The tolerance of one leaves open whether a tick falls on the very start or end of the
    // second.
    EXPECT_NEAR(ticks, 120, 1);
}

TEST(DesktopFixture, LoadsScreensApplicationsWindowsAndPictures) {
    WindowingFixture desk;
    TemporaryDirectory folder;
    const auto path = folder / "desk.json";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before it is loaded.
    std::ofstream(path) << R"({
      "screens": [
        {"frame": [0, 0, 1512, 982], "visibleFrame": [0, 70, 1512, 875], "scale": 2,
         "refreshRate": 120, "displayID": 1, "name": "Built-in", "builtIn": true,
         "safeAreaInsets": {"top": 32}},
        {"frame": [1512, 0, 2560, 1440], "scale": 1, "refreshRate": 60, "displayID": 5,
         "uuid": "0A1B2C3D-0000-0000-0000-00000000CAFE", "name": "Studio"}
      ],
      "applications": [{"pid": 4194401, "bundleIdentifier": "org.example.editor", "name": "Editor", "active": true}],
      "windows": [
        {"number": 71, "pid": 4194401, "owner": "Editor", "title": "Notes", "layer": 0, "alpha": 1,
         "bounds": [100, 120, 800, 500], "color": [10, 20, 30]},
        {"number": 72, "pid": 4194401, "layer": 0, "bounds": [1600, 0, 300, 200], "onScreen": false}
      ],
      "desktopPictures": {"Built-in": "pictures/one.heic"}
    })";
    desk.server->loadDesktopFile(path);

    const auto screens = desk.server->screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].visibleFrame, (Rect{0, 70, 1512, 875}));
    EXPECT_EQ(screens[1].visibleFrame, screens[1].frame) << "defaults to the frame";
    EXPECT_EQ(screens[1].uuid, "0A1B2C3D-0000-0000-0000-00000000CAFE");
    // The first screen gives no uuid, so it gets the one derived from its display ID.
    EXPECT_EQ(screens[0].uuid, displayUUIDForID(1));
    // The fixture marks the editor active, which leaves our own application inactive.
    EXPECT_FALSE(desk.server->isActive());
    EXPECT_EQ(desk.server->frontmostApplication()->bundleIdentifier, "org.example.editor");
    // The fixture keys pictures by screen name, and the relative path comes back as written.
    EXPECT_EQ(desk.server->desktopImageURL(screens[0]), "pictures/one.heic");
    EXPECT_EQ(desk.server->desktopImageURL(screens[1]), std::nullopt);

    WindowListOptions onScreen;
    // Window 72 is marked off screen, so this option leaves 71 alone, while the default options
    // below list both.
    onScreen.onScreenOnly = true;
    const auto list = desk.server->windowList(onScreen);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().name, "Notes");
    EXPECT_EQ(list->front().bounds, (Rect{100, 120, 800, 500}));
    EXPECT_EQ(desk.server->windowList({})->size(), 2u);

    // Our windows are numbered past the fixture's.
    auto ours = desk.window({0, 0, 10, 10}, Color::white());
    // 72 is the fixture's highest number, held by a window that is off screen, so hidden windows
    // count too when numbers are kept apart.
    EXPECT_GT(ours->windowNumber(), 72);
}

TEST(DesktopFixture, RejectsMalformedFixturesNamingTheValueAndChangesNothing) {
    // Pairs a document with the path its error must report, list index included.
    struct Case { const char* json; const char* keyPath; };
    const Case cases[] = {
        {R"({"screens": [{"frame": [0, 0, 10]}]})", "screens[0].frame"},
        {R"({"screens": [{"frame": [0, 0, 0, 0]}]})", "screens[0].frame"},
        {R"({"screens": [{"frame": [0, 0, 10, 10], "scale": 0}]})", "screens[0].scale"},
        {R"({"windows": [{"number": "seven"}]})", "windows[0].number"},
        {R"({"windows": [{"color": [300, 0, 0]}]})", "windows[0].color"},
        {R"({"applications": [{"name": "no pid"}]})", "applications[0].pid"},
    };
    for (const auto& c : cases) {
        // A new desk for each case keeps one document from affecting the next.
        WindowingFixture desk;
        try {
            desk.server->loadDesktop(Json::parse(c.json));
            // Reached only if loading did not throw. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.keyPath, c.keyPath) << c.json;
        }
        // A document whose screens are refused must not leave them half replaced, so the default
        // screen has to be there still.
        EXPECT_EQ(desk.server->screens(), std::vector<Screen>{VirtualWindowServer::defaultScreen()});
    }
}

} // namespace
} // namespace tessaly::testing
