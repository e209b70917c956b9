#include <gtest/gtest.h>

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/System/Dock.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <X11/Xatom.h>

namespace tessaly {
namespace {

using namespace platform;
using testing::TestConnection;
using testing::keep;
using testing::snowShare;

constexpr int kWidth = 1024, kHeight = 640;

struct Bar {
    int x, y, width, height;
};

// A panel or a dock as a desktop's panel program makes one: a window of the dock type, mapped
// where it stands, keeping its strip of the screen (a strut) that the window manager takes off the
// work area.
::Window openBar(Display* display, const Bar& bar) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x404448;
    const ::Window window = XCreateWindow(display, DefaultRootWindow(display), bar.x, bar.y, unsigned(bar.width),
                                          unsigned(bar.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                          CWBackPixel, &attributes);
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    const bool top = bar.y == 0;
    long strut[12] = {};
    strut[top ? 2 : 3] = bar.height;
    strut[top ? 8 : 10] = bar.x;
    strut[top ? 9 : 11] = bar.x + bar.width - 1;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
    XMapWindow(display, window);
    return window;
}

// The work area a window manager publishes for those struts.
void publishWorkArea(Display* display, int top, int bottom) {
    const long area[4] = {0, top, kWidth, kHeight - top - bottom};
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
}

// Snow lands on the top of a panel or a dock at the bottom, as on a window: it never piles up
// over the bar (burying its tray and clock), and no ledge is made up for a dock that is not there.
// A top panel catches nothing. Cases: a top and a bottom panel; a top panel and a dock.
TEST(PanelsUnderSnow, SnowLiesOnTheTopOfABarAtTheBottomNotOverIt) {
    struct Case {
        const char* what;
        Bar bottom;
    };
    const Case cases[] = {
        {"a bottom panel", {0, kHeight - 28, kWidth, 28}},
        {"a dock", {312, kHeight - 48, 400, 48}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TESSALY_START_X(x, {.width = kWidth, .height = kHeight});
        TestConnection connection(x.display());
        Display* display = connection.get();
        const auto pixmap = testing::publishDesktopPicture(display, {30, 50, 90, 255}, kWidth, kHeight);
        const Bar top{0, 0, kWidth, 26};
        openBar(display, top);
        openBar(display, c.bottom);
        publishWorkArea(display, top.height, c.bottom.height);
        XSync(display, False);

        MainLoop& loop = MainLoop::shared();
        NotificationCenter centre;
        const auto server = X11WindowServer::connect(loop, centre, x.display());
        ASSERT_NE(server, nullptr);
        const auto before = connection.screenshotWhen([&](const Bitmap& shot) {
            return shot.pixel(c.bottom.x + c.bottom.width / 2, c.bottom.y + 4) == (Rgba8{0x40, 0x44, 0x48, 255});
        });
        const auto weather = std::make_shared<WeatherOverlayController>(server, std::make_shared<Dock>());
        weather->setSnow(0.8f);
        weather->setFrameRateCap(30);
        weather->start();
        ASSERT_EQ(weather->overlays().size(), 1u) << "no sprite renderer";
        // Along the bar's top, inset from its ends; over the bar, below its top edge.
        const auto onTop = [&](const Bitmap& shot) {
            return snowShare(shot, before, c.bottom.x + 30, c.bottom.y - 3, c.bottom.width - 60, 3);
        };
        const auto overBar = [&](const Bitmap& shot) {
            return snowShare(shot, before, c.bottom.x, c.bottom.y + 4, c.bottom.width, c.bottom.height - 4);
        };
        loop.runFor(20);
        auto shot = connection.screenshot();
        for (int extra = 0; extra < 20 && onTop(shot) <= 0.4; ++extra) {
            loop.runFor(2);
            shot = connection.screenshot();
        }
        keep(shot, std::string("snow-on-") + (c.bottom.width == kWidth ? "panel" : "dock"));
        EXPECT_GT(onTop(shot), 0.4) << "no snow along the bar's top";
        EXPECT_LT(overBar(shot), 0.02) << "snow piles up over the bar";
        EXPECT_LT(snowShare(shot, before, 0, 0, kWidth, top.height), 0.05) << "snow piles up over the top panel";
        if (c.bottom.width < kWidth) {
            // Beside the dock the snow lies on the ground, down to the screen's bottom.
            EXPECT_GT(snowShare(shot, before, 20, kHeight - 3, 250, 3), 0.4) << "no snow on the ground beside the dock";
        }
        weather->stop();
        loop.runFor(0.5);
        XFreePixmap(display, pixmap);
    }
}

} // namespace
} // namespace tessaly
