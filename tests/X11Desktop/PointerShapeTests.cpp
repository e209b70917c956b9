// The pointer's shape over our windows on an X11 desktop, read back through XFixes: a text beam
// over a text field, the arrow elsewhere in the window.
// The view layer's headers come before Xlib's, whose macros take some of their names.
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/TextField.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"

#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <gtest/gtest.h>

#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <vector>

namespace tessaly::platform {
namespace {

using testing::TestConnection;

// The pointer's picture as the X server shows it now.
struct CursorPicture {
    int width = 0, height = 0, hotX = 0, hotY = 0;
    std::vector<unsigned long> pixels;
    bool operator==(const CursorPicture&) const = default;
};

CursorPicture currentCursor(Display* display) {
    CursorPicture picture;
    if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
        picture = {image->width, image->height, image->xhot, image->yhot,
                   std::vector<unsigned long>(image->pixels,
                                              image->pixels + image->width * image->height)};
        XFree(image);
    }
    return picture;
}

// The picture of a cursor of the X cursor font, shown over a window of the test's own.
CursorPicture fontCursor(Display* display, unsigned shape, int x, int y) {
    const ::Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, 40, 40, 0, 0, 0);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    const ::Cursor cursor = XCreateFontCursor(display, shape);
    XDefineCursor(display, window, cursor);
    XMapRaised(display, window);
    XSync(display, False);
    testing::XTestInput(display).movePointer(x + 20, y + 20);
    XSync(display, False);
    const CursorPicture picture = currentCursor(display);
    XDestroyWindow(display, window);
    XFreeCursor(display, cursor);
    XSync(display, False);
    return picture;
}

TEST(X11PointerShape, ATextBeamOverAFieldAndTheArrowElsewhere) {
    TESSALY_START_X(x, {.width = 800, .height = 600, .compositor = false});
    TestConnection screen(x.display());
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(screen.get(), &eventBase, &errorBase))
        GTEST_SKIP() << "the X server has no XFixes";
    const auto textBeam = fontCursor(screen.get(), XC_xterm, 600, 500);
    const auto arrow = fontCursor(screen.get(), XC_left_ptr, 600, 500);
    ASSERT_NE(textBeam, arrow);

    MainLoop loop;
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    std::string text;
    Binding<std::string> binding([&] { return text; },
                                 [&](const std::string& value) { text = value; });
    // The window's top at root y 600 - 400 = 200: the field is the top 30 points, bare space below.
    auto hosting =
        HostingWindow::make(server, Rect{100, 300, 400, 100},
                            AnyView(VStack({TextField({.prompt = "Stream address", .text = binding})
                                                .frame({.width = 400, .height = 30})}))
                                .frame(Frame::fill(), Align::topLeading()),
                            {.kind = WindowKind::panel});
    hosting->window()->makeKeyAndOrderFront();
    server->processPendingEvents();
    const struct {
        const char* place;
        int x, y;
        const CursorPicture& expected;
    } steps[] = {
        {"over the field", 300, 215, textBeam},
        {"below the field", 300, 270, arrow},
        {"over the field again", 150, 210, textBeam},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.place);
        // The window may take a moment to map on a loaded X server: the pointer is moved again
        // until the shape comes.
        const bool shown = testing::runUntil(
            loop,
            [&] {
                screen.movePointer(step.x, step.y + 1);
                screen.movePointer(step.x, step.y);
                return currentCursor(screen.get()) == step.expected;
            },
            10);
        EXPECT_TRUE(shown) << "the pointer did not take its shape";
    }
}

} // namespace
} // namespace tessaly::platform
