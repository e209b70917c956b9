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

} // namespace
} // namespace tessaly
