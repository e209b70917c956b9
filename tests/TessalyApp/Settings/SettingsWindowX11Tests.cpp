#include "TessalyApp/Settings/SettingsWindowController.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "tests/TessalyApp/Settings/SettingsTestSupport.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <X11/Xatom.h>

#include <filesystem>
#include <functional>

namespace tessaly {
namespace {

using namespace platform;

// The parent that frames a client, when a window manager has framed it.
::Window frameOf(Display* display, ::Window client) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, client, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent == root ? 0 : parent;
}

bool isViewable(Display* display, ::Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Under openbox: the window comes up with no decorations of the window manager's, its own title
// strip and buttons drawn at the top; zoom fills the screen's work area; a drag of the strip is
// handed to the window manager and moves the window; close hides it.
TEST(SettingsWindowOnX11, DrawsItsOwnTitleStripAndItsButtonsWorkUnderAWindowManager) {
    if (!tessaly::testing::onPath("openbox")) GTEST_SKIP() << "openbox is not installed";
    TESSALY_START_X(x, {.windowManager = "openbox"});
    tessaly::testing::TestConnection connection(x.display());
    MainLoop& loop = MainLoop::shared();
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    tessaly::testing::SettingsFixture f;
    const auto controller = SettingsWindowController::make(
        {.server = server, .settings = &f.settings, .pages = f.pages(), .defaults = f.defaults});
    const auto pump = [&](double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            server->processPendingEvents();
            loop.runFor(0.05);
        }
    };
    // Waits (at most 10 s, as a loaded machine may need) until `done` holds.
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) pump(0.05);
    };
    controller->show();
    const auto xid = ::Window(server->nativeWindow(controller->window()->windowNumber()));
    ASSERT_NE(xid, 0u);
    for (int i = 0; i < 100 && !frameOf(connection.get(), xid); ++i) pump(0.05);
    ASSERT_NE(frameOf(connection.get(), xid), 0u) << "the window manager manages the window";
    pump(1);

    // The window manager draws no title bar of its own: the client starts at its frame's top.
    int x0 = 0, y0 = 0;
    ::Window child = 0;
    XTranslateCoordinates(connection.get(), xid, connection.root(), 0, 0, &x0, &y0, &child);
    const ::Window frame = frameOf(connection.get(), xid);
    int fx = 0, fy = 0;
    XTranslateCoordinates(connection.get(), frame, connection.root(), 0, 0, &fx, &fy, &child);
    EXPECT_EQ(y0, fy);

    // The strip's own red close button, at 28, 28 in the window.
    const auto shot = connection.screenshotWhen([&](const Bitmap& picture) {
        const auto p = picture.pixel(x0 + 28, y0 + 28);
        return p.r > 200 && p.g < 130 && p.b < 130;
    });
    writeImageFile(std::filesystem::current_path() / "settings-x11-openbox.png", shot, ImageFormat::png);
    const auto close = shot.pixel(x0 + 28, y0 + 28);
    EXPECT_GT(close.r, 200);
    EXPECT_LT(close.g, 130);
    const auto zoomButton = shot.pixel(x0 + 68, y0 + 28);
    EXPECT_GT(zoomButton.g, 150);
    EXPECT_LT(zoomButton.r, 120);

    // Zoom fills the work area.
    connection.click(x0 + 68, y0 + 28);
    const Rect area = server->mainScreen()->visibleFrame;
    XWindowAttributes attributes{};
    pumpUntil([&] {
        XGetWindowAttributes(connection.get(), xid, &attributes);
        return controller->window()->frame() == area && attributes.width == int(area.width);
    });
    EXPECT_EQ(controller->window()->frame(), area);
    EXPECT_EQ(attributes.width, int(area.width));
    XTranslateCoordinates(connection.get(), xid, connection.root(), 0, 0, &x0, &y0, &child);
    connection.click(x0 + 68, y0 + 28);
    pumpUntil([&] { return controller->window()->frame().size() == Size{1128, 820}; });
    EXPECT_EQ(controller->window()->frame().size(), (Size{1128, 820}));

    // A drag on the strip goes to the window manager, which moves the window; the window follows.
    XTranslateCoordinates(connection.get(), xid, connection.root(), 0, 0, &x0, &y0, &child);
    const Rect before = controller->window()->frame();
    connection.movePointer(x0 + 600, y0 + 20);
    XTestFakeButtonEvent(connection.get(), 1, True, CurrentTime);
    XSync(connection.get(), False);
    pump(0.2);
    for (int i = 1; i <= 8; ++i) {
        connection.movePointer(x0 + 600 + 10 * i, y0 + 20 + 5 * i);
        pump(0.1);
    }
    XTestFakeButtonEvent(connection.get(), 1, False, CurrentTime);
    XSync(connection.get(), False);
    pumpUntil([&] { return controller->window()->frame().x - before.x >= 68; });
    pump(0.3);
    const Rect after = controller->window()->frame();
    EXPECT_NEAR(after.x - before.x, 80, 12);
    EXPECT_NEAR(after.y - before.y, -40, 12);

    // Close hides the window.
    XTranslateCoordinates(connection.get(), xid, connection.root(), 0, 0, &x0, &y0, &child);
    connection.click(x0 + 28, y0 + 28);
    pumpUntil([&] { return !controller->window()->isVisible() && !isViewable(connection.get(), xid); });
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_FALSE(isViewable(connection.get(), xid));
}

} // namespace
} // namespace tessaly
