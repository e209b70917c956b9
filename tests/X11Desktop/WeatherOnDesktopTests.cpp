#include <gtest/gtest.h>

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/Dock.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"
#include "TessalyEngine/Sky/SkyBackdropController.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <cstdlib>

namespace tessaly {
namespace {

using namespace platform;
using testing::PlainWindows;
using testing::TestConnection;
using testing::keep;
using testing::publishDesktopPicture;
using testing::snowShare;

// Another program's two windows under tessaly's snow, with the live sky as the desktop: snow
// gathers on both windows' top edges and nowhere else but in the air and on the ground, falls
// when a window moves away from under it, and clicks go through the overlay to the windows.
TEST(WeatherOnDesktop, SnowLandsOnOtherWindowsUnderTheSky) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    // GPU work completes on the shared loop.
    MainLoop& loop = MainLoop::shared();
    NotificationCenter centre;
    // Two plain windows of another application, as root pixels.
    struct Box { int x, y, width, height; };
    const Box first{200, 350, 420, 300}, second{820, 480, 480, 260};
    PlainWindows windows(x.display(), {"200,350,420,300,203060", "820,480,480,260,203060"});
    ASSERT_EQ(windows.ids().size(), 2u);

    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    const auto sky = SkyBackdropController::make(server);
    sky->setEnabled(true);
    sky->show(1750507200, 0); // noon at the default place, 21 June 2025: a blue sky
    loop.runFor(1);
    const auto skyShot = connection.screenshotWhen([](const Bitmap& s) { return s.pixel(60, 60) != (Rgba8{128, 128, 128, 255}); });
    keep(skyShot, "sky");
    // The sky is the desktop: the compositing manager's plain grey is gone, the windows stand on it.
    EXPECT_NE(skyShot.pixel(60, 60), (Rgba8{128, 128, 128, 255}));
    EXPECT_EQ(skyShot.pixel(first.x + 10, first.y + 10), (Rgba8{0x20, 0x30, 0x60, 255}));

    const auto weather = std::make_shared<WeatherOverlayController>(server, std::make_shared<Dock>());
    weather->setSnow(0.6f);
    weather->setFrameRateCap(30);
    weather->start();
    ASSERT_EQ(weather->overlays().size(), 1u) << "no sprite renderer";
    const auto onTop = [&](const Bitmap& picture, const Box& box) {
        return snowShare(picture, skyShot, box.x + 20, box.y - 3, box.width - 40, 3);
    };
    // 20 s of snow; a slow machine that draws fewer frames gets up to 40 s more to pile it up.
    loop.runFor(20);
    auto shot = connection.screenshot();
    for (int extra = 0; extra < 20 && (onTop(shot, first) <= 0.4 || onTop(shot, second) <= 0.4); ++extra) {
        loop.runFor(2);
        shot = connection.screenshot();
    }
    keep(shot, "snow");

    // Snow lies along both top edges.
    EXPECT_GT(onTop(shot, first), 0.4);
    EXPECT_GT(onTop(shot, second), 0.4);
    // Over the rest of the desktop only flakes in the air: a small share of the pixels.
    EXPECT_LT(snowShare(shot, skyShot, 0, 0, 1512, 300), 0.05);
    EXPECT_LT(snowShare(shot, skyShot, first.x + 20, first.y + 20, first.width - 40, first.height - 40), 0.05);
    EXPECT_LT(snowShare(shot, skyShot, second.x + 20, second.y + 20, second.width - 40, second.height - 40), 0.05);

    // A click over the click-through overlay reaches the window below.
    connection.click(first.x + 100, first.y + 150);
    EXPECT_EQ(windows.waitForLine("click 0", 5), "click 0 100 150");

    // The first window moves down and right: the snow on its old top edge falls.
    windows.move(0, 260, 620);
    loop.runFor(2);
    auto after = connection.screenshot();
    for (int extra = 0; extra < 8 && onTop(after, first) >= 0.1; ++extra) {
        loop.runFor(1);
        after = connection.screenshot();
    }
    keep(after, "moved");
    EXPECT_LT(onTop(after, first), 0.1);
    EXPECT_GT(onTop(after, second), 0.4);

    weather->stop();
    sky->setEnabled(false);
    loop.runFor(0.5);
}

// Without a compositing manager the weather cannot blend with what lies under it: it stands
// just over tessaly's own sky and draws the sky's picture under its snow. So snow shows over the
// sky (not hidden under it, nor over the desktop picture the sky hides), never over another
// program's window; the weather's picture follows the sky's as that changes, and the desktop's
// own once the sky goes.
TEST(WeatherOnDesktop, WithoutACompositorSnowFallsOverTheSky) {
    if (!testing::onPath("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    TESSALY_START_X(x, {.width = 1280, .height = 800, .compositor = false, .windowManager = "openbox"});
    TestConnection connection(x.display());
    Display* display = connection.get();
    MainLoop& loop = MainLoop::shared();
    NotificationCenter centre;
    // A plain desktop picture, which the sky hides, published as xsetroot or feh would (the
    // root's background pixmap, named by _XROOTPMAP_ID), and another program's window.
    const Rgba8 desk{40, 70, 110, 255}, other{0x20, 0x30, 0x60, 255};
    const auto pixmap = publishDesktopPicture(display, desk, 1280, 800);
    PlainWindows windows(x.display(), {"440,250,400,300,203060"});
    ASSERT_EQ(windows.ids().size(), 1u);
    const auto sameColour = [](Rgba8 a, Rgba8 b) {
        return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
    };
    // The share of a band of the desk (the screen's top, above the window) showing `colour`.
    const auto deskShare = [&](const Bitmap& shot, Rgba8 colour) {
        int same = 0, all = 0;
        for (int y = 0; y < 200; y += 2)
            for (int x = 0; x < shot.width(); x += 2, ++all) same += sameColour(shot.pixel(x, y), colour);
        return double(same) / all;
    };

    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    const auto sky = SkyBackdropController::make(server);
    sky->setEnabled(true);
    sky->show(1750507200, 0); // noon at the default place, 21 June 2025: a blue sky
    loop.runFor(1);
    const auto skyShot = connection.screenshotWhen([&](const Bitmap& s) { return deskShare(s, desk) < 0.1; }, 10);
    keep(skyShot, "no-compositor-sky");
    ASSERT_LT(deskShare(skyShot, desk), 0.1) << "the sky did not show";

    const auto weather = std::make_shared<WeatherOverlayController>(server, std::make_shared<Dock>());
    weather->setSnow(0.8f);
    weather->setFrameRateCap(30);
    weather->start();
    ASSERT_EQ(weather->overlays().size(), 1u) << "no sprite renderer";
    // Flakes over the sky above the window, none on the window; the desktop picture nowhere.
    const auto snowOverSky = [&](const Bitmap& shot) { return snowShare(shot, skyShot, 0, 0, 1280, 200); };
    Bitmap shot;
    for (int second = 0; second < 30; ++second) {
        loop.runFor(1);
        shot = connection.screenshot();
        if (snowOverSky(shot) > 0.002) break;
    }
    keep(shot, "no-compositor-snow-over-sky");
    EXPECT_GT(snowOverSky(shot), 0.002) << "no snow over the sky";
    EXPECT_LT(deskShare(shot, desk), 0.1) << "the weather shows the desktop picture the sky hides";
    EXPECT_TRUE(sameColour(shot.pixel(640, 420), other)) << "the weather covers the other program's window";
    EXPECT_LT(snowShare(shot, skyShot, 460, 290, 360, 260), 0.001) << "snow over the other program's window";

    // Dusk: the sky's new picture comes through the weather.
    sky->show(1750507200 + 9 * 3600, 0);
    bool followed = false;
    for (int second = 0; second < 20 && !followed; ++second) {
        loop.runFor(1);
        const auto now = connection.screenshot();
        followed = !sameColour(now.pixel(20, 780), skyShot.pixel(20, 780)) &&
                   !sameColour(now.pixel(1260, 20), skyShot.pixel(1260, 20));
        if (followed) keep(now, "no-compositor-snow-over-dusk");
    }
    EXPECT_TRUE(followed) << "the weather still shows the noon sky";

    // Without the sky the weather draws the desktop picture again.
    sky->setEnabled(false);
    bool bare = false;
    for (int second = 0; second < 20 && !bare; ++second) {
        loop.runFor(1);
        bare = deskShare(connection.screenshot(), desk) > 0.8;
    }
    EXPECT_TRUE(bare) << "the weather still shows the sky that went";

    weather->stop();
    loop.runFor(0.5);
    XFreePixmap(display, pixmap);
}

} // namespace
} // namespace tessaly
