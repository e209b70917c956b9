#include <gtest/gtest.h>

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/System/X11RootPixmapDesktopPictures.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <X11/Xatom.h>

namespace tessaly::platform {
namespace {

// What `xprop -root _XROOTPMAP_ID` prints, e.g. "_XROOTPMAP_ID(PIXMAP): pixmap id # 0x200001".
std::string xprop(const std::string& display) {
    const auto outcome = Process::run(
        {.executable = "/usr/bin/xprop", .arguments = {"-display", display, "-root", "_XROOTPMAP_ID"}});
    return outcome.output;
}

std::string hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

unsigned long rootPixmap(Display* display) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0, value = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_XROOTPMAP_ID", False), 0, 1,
                       False, XA_PIXMAP, &type, &format, &count, &after, &data);
    if (data && count == 1) value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
}

// On a bare X11 desktop (no settings service of a desktop), the mirror's picture becomes the
// root pixmap that desktop programs read, and the one found before comes back at the end.
TEST(X11RootPixmapDesktopPictures, SetsTheRootPixmapAndHandsTheEarlierOneBack) {
    TESSALY_START_X(x, {.width = 320, .height = 200, .compositor = false});
    testing::TestConnection connection(x.display());
    Display* display = connection.get();
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/xprop")) << "xprop (x11-utils) is needed";

    // A desktop program's pixmap from before.
    const Pixmap earlier = XCreatePixmap(display, connection.root(), 320, 200, unsigned(DefaultDepth(display, 0)));
    XChangeProperty(display, connection.root(), XInternAtom(display, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&earlier), 1);
    XSync(display, False);
    ASSERT_NE(xprop(x.display()).find(hex(earlier)), std::string::npos);

    testing::TemporaryDirectory folder;
    Bitmap red(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int xx = 0; xx < 16; ++xx) red.setPixel(xx, y, {220, 30, 30, 255});
    writeImageFile(folder / "red.png", red, ImageFormat::png);
    Screen screen;
    screen.frame = {0, 0, 320, 200};
    screen.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    X11RootPixmapDesktopPictures desktop([screen] { return std::vector<Screen>{screen}; }, tessaly::testing::pictureDecoder(), x.display());
    EXPECT_EQ(desktop.screenKeys(), std::vector<std::string>{screen.uuid});

    desktop.set(folder / "red.png", {}, screen.uuid);
    const unsigned long ours = rootPixmap(display);
    ASSERT_NE(ours, 0u);
    EXPECT_NE(ours, earlier);
    EXPECT_NE(xprop(x.display()).find(hex(ours)), std::string::npos) << xprop(x.display());
    // The root shows it (a bare root has no compositor: the background is the screen).
    const auto shot = connection.screenshot();
    EXPECT_EQ(shot.pixel(160, 100), (Rgba8{220, 30, 30, 255}));
    // The pixmap outlives the connection that made it.
    ::Window root = 0;
    int px = 0, py = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    EXPECT_TRUE(XGetGeometry(display, ours, &root, &px, &py, &width, &height, &border, &depth));
    EXPECT_EQ(width, 320u);

    // A second picture replaces ours.
    desktop.set(folder / "red.png", {}, screen.uuid);
    EXPECT_NE(rootPixmap(display), ours);

    desktop.handBack();
    EXPECT_EQ(rootPixmap(display), earlier);
    EXPECT_NE(xprop(x.display()).find(hex(earlier)), std::string::npos);
    EXPECT_THROW(desktop.set(folder / "missing.png", {}, screen.uuid), DesktopPictureError);
}

// Xvfb's screen has no EDID, as VNC's and most virtual machines' have none: the desktop's
// pictures key it by its output's name, as the window server does, so the picture tessaly sets
// reaches the root and the earlier one comes back when it hands the desktop back.
// Another program puts a picture on the root (as feh does) while tessaly runs, with a compositing
// manager up: the desktop pictures say so on the loop, and say nothing more once they are gone.
TEST(X11RootPixmapDesktopPictures, SaysWhenAnotherProgramSetsTheRootPicture) {
    TESSALY_START_X(x, {.width = 320, .height = 200, .compositor = true});
    testing::TestConnection connection(x.display());
    MainLoop loop;
    auto desktop = std::make_unique<X11RootPixmapDesktopPictures>([] { return std::vector<Screen>{}; },
                                                                  tessaly::testing::pictureDecoder(), x.display());
    int said = 0;
    desktop->watch(loop.handle(), [&] { ++said; });
    // The watching connection is up once a change made before it is not missed: set until said.
    for (int tries = 0; said == 0 && tries < 40; ++tries) {
        testing::publishDesktopPicture(connection.get(), {30, 160, 70, 255}, 320, 200);
        loop.runUntil([&] { return said > 0; }, 0.25);
    }
    EXPECT_GT(said, 0);
    desktop.reset();
    const int before = said;
    testing::publishDesktopPicture(connection.get(), {230, 130, 20, 255}, 320, 200);
    loop.runFor(0.4);
    EXPECT_EQ(said, before);
}

TEST(X11RootPixmapDesktopPictures, KeysAScreenWithoutAnEdidByItsName) {
    TESSALY_START_X(x, {.width = 320, .height = 200, .compositor = false});
    testing::TestConnection connection(x.display());
    Display* display = connection.get();
    const auto earlier = testing::publishDesktopPicture(display, {20, 90, 40, 255}, 320, 200);
    ASSERT_EQ(rootPixmap(display), earlier);

    MainLoop loop{MainLoop::ClockKind::manual};
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->screens().size(), 1u);
    ASSERT_TRUE(server->screens().front().uuid.empty()) << "Xvfb reports an EDID";
    ::unsetenv("XDG_CURRENT_DESKTOP");
    const auto desktop = makeSystemDesktopPictures(server, tessaly::testing::pictureDecoder());
    ASSERT_NE(dynamic_cast<X11RootPixmapDesktopPictures*>(desktop.get()), nullptr);
    const auto keys = desktop->screenKeys();
    ASSERT_EQ(keys, std::vector<std::string>{server->screens().front().localizedName});
    EXPECT_FALSE(keys.front().empty());

    testing::TemporaryDirectory folder;
    Bitmap red(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int xx = 0; xx < 16; ++xx) red.setPixel(xx, y, {220, 30, 30, 255});
    writeImageFile(folder / "red.png", red, ImageFormat::png);
    desktop->set(folder / "red.png", {}, keys.front());
    EXPECT_NE(rootPixmap(display), earlier);
    EXPECT_EQ(connection.screenshot().pixel(160, 100), (Rgba8{220, 30, 30, 255}));

    desktop->handBack();
    EXPECT_EQ(rootPixmap(display), earlier);
    EXPECT_EQ(connection.screenshot().pixel(160, 100), (Rgba8{20, 90, 40, 255}));
    XFreePixmap(display, earlier);
}

} // namespace
} // namespace tessaly::platform
