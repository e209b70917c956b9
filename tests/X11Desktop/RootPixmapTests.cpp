#include <gtest/gtest.h>

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/System/X11RootPixmapDesktopPictures.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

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

// Turns the loop until `done`, looking at least every 50 ms: work on other threads that posts
// nothing to the loop (the root's picture made on a queue) wakes it for nothing.
bool turnUntil(MainLoop& loop, const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!loop.runUntil(done, 0.05))
        if (std::chrono::steady_clock::now() >= end) return false;
    return true;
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
    MainLoop loop;
    X11RootPixmapDesktopPictures desktop([screen] { return std::vector<Screen>{screen}; },
                                         tessaly::testing::pictureDecoder(), loop.handle(), x.display());
    EXPECT_EQ(desktop.screenKeys(), std::vector<std::string>{screen.uuid});

    // The root's picture is made on a queue from the loop's next turn: set() returns at once.
    desktop.set(folder / "red.png", {}, screen.uuid);
    EXPECT_EQ(rootPixmap(display), earlier);
    ASSERT_TRUE(turnUntil(loop, [&] { return rootPixmap(display) != earlier; }, 10));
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
    EXPECT_TRUE(turnUntil(loop, [&] { return rootPixmap(display) != ours; }, 10));

    // Handed back on the queue, after the picture asked for before it.
    desktop.set(folder / "red.png", {}, screen.uuid);
    loop.runFor(0.05);
    desktop.handBack();
    EXPECT_TRUE(turnUntil(loop, [&] { return rootPixmap(display) == earlier; }, 10));
    loop.runFor(0.3);
    EXPECT_EQ(rootPixmap(display), earlier);
    EXPECT_NE(xprop(x.display()).find(hex(earlier)), std::string::npos);
    EXPECT_THROW(desktop.set(folder / "missing.png", {}, screen.uuid), DesktopPictureError);
}

// Another program puts a picture on the root (as feh does) while tessaly runs, with a compositing
// manager up: the window server says so once, when the new picture can be read (its file there
// and showing it), over the one connection that follows the root; and says nothing more once it
// has gone.
TEST(X11RootPixmapDesktopPictures, SaysWhenAnotherProgramSetsTheRootPicture) {
    TESSALY_START_X(x, {.width = 320, .height = 200, .compositor = true});
    testing::TestConnection connection(x.display());
    MainLoop loop;
    NotificationCenter centre;
    auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    auto desktop = makeSystemDesktopPictures(server, tessaly::testing::pictureDecoder());
    ASSERT_NE(dynamic_cast<X11RootPixmapDesktopPictures*>(desktop.get()), nullptr);
    std::vector<std::optional<Rgba8>> shown; // the picture's middle each time it is said
    auto token = centre.addObserver(std::string(kDesktopPicturesDidChange), nullptr, [&](const Notification&) {
        const auto url = server->desktopImageURL(*server->mainScreen());
        shown.push_back(url ? std::optional(decodeImageFile(*url).pixel(160, 100)) : std::nullopt);
    });
    const Rgba8 green{30, 160, 70, 255}, orange{230, 130, 20, 255};
    testing::publishDesktopPicture(connection.get(), green, 320, 200);
    ASSERT_TRUE(loop.runUntil([&] { return !shown.empty(); }, 10));
    loop.runFor(0.5);
    ASSERT_EQ(shown.size(), 1u) << "said once";
    EXPECT_EQ(shown.front(), green);

    testing::publishDesktopPicture(connection.get(), orange, 320, 200);
    ASSERT_TRUE(loop.runUntil([&] { return shown.size() > 1; }, 10));
    loop.runFor(0.5);
    ASSERT_EQ(shown.size(), 2u) << "said once";
    EXPECT_EQ(shown.back(), orange);

    desktop.reset();
    server.reset();
    const auto before = shown.size();
    testing::publishDesktopPicture(connection.get(), green, 320, 200);
    loop.runFor(0.4);
    EXPECT_EQ(shown.size(), before);
}

// Xvfb's screen has no EDID, as VNC's and most virtual machines' have none: the desktop's
// pictures key it by its output's name, as the window server does, so the picture tessaly sets
// reaches the root and the earlier one comes back when it hands the desktop back.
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
    // Made on a queue from the loop's next turn.
    EXPECT_TRUE(turnUntil(loop, [&] { return rootPixmap(display) != earlier; }, 10));
    EXPECT_NE(rootPixmap(display), earlier);
    EXPECT_EQ(connection.screenshot().pixel(160, 100), (Rgba8{220, 30, 30, 255}));

    desktop->handBack();
    EXPECT_TRUE(turnUntil(loop, [&] { return rootPixmap(display) == earlier; }, 10));
    EXPECT_EQ(rootPixmap(display), earlier);
    EXPECT_EQ(connection.screenshot().pixel(160, 100), (Rgba8{20, 90, 40, 255}));
    XFreePixmap(display, earlier);
}


// A picture setter's pixmap whose left half is green and right half orange.
Pixmap publishHalves(Display* display, int width, int height) {
    const auto pixmap = testing::publishDesktopPicture(display, {30, 160, 70, 255}, width, height);
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XSetForeground(display, gc, 0xE68214);
    XFillRectangle(display, pixmap, gc, width / 2, 0, unsigned(width - width / 2), unsigned(height));
    XFreeGC(display, gc);
    XSync(display, False);
    return pixmap;
}

// Gives the X server's first output a monitor over `area` of the root (its automatic monitor over
// the whole root goes): the same screen, over another part of the root.
void moveOutputMonitor(Display* display, ::Window root, int x, int y, int width, int height) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    ASSERT_TRUE(resources && resources->noutput > 0);
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 1);
    monitor->outputs[0] = resources->outputs[0];
    XRRFreeScreenResources(resources);
    monitor->name = XInternAtom(display, "PART", False);
    monitor->x = x, monitor->y = y, monitor->width = width, monitor->height = height;
    monitor->mwidth = width / 4, monitor->mheight = height / 4;
    XRRSetMonitor(display, root, monitor);
    XRRFreeMonitors(monitor);
    XSync(display, False);
}

// The root's picture is read for the screen's area and kept as a file that views name (the
// thumbnails of the settings window decode it later). The same pixmap is read again for another
// area of the screen: the file of the first read stays readable, and stays the answer, until the
// second read's file (of a name of its own) is there and said; only then does the first go.
TEST(X11RootPicture, ReadsOfOnePixmapForTwoAreasKeepEachFileUntilItIsSuperseded) {
    TESSALY_START_X(x, {.width = 640, .height = 400, .compositor = false});
    testing::TestConnection connection(x.display());
    const auto pixmap = publishHalves(connection.get(), 640, 400);
    MainLoop loop;
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    int said = 0;
    auto token = centre.addObserver(std::string(WorkspaceNotifications::kDesktopPicturesDidChange), nullptr,
                                    [&](const Notification&) { ++said; });
    const auto url = [&] { return server->desktopImageURL(*server->mainScreen()); };
    ASSERT_TRUE(loop.runUntil([&] { return url().has_value(); }, 10));
    const std::filesystem::path first = *url();
    const auto whole = decodeImageFile(first);
    EXPECT_EQ(whole.width(), 640);
    EXPECT_EQ(whole.pixel(100, 200), (Rgba8{30, 160, 70, 255}));

    const int before = said;
    moveOutputMonitor(connection.get(), connection.root(), 320, 0, 320, 400);
    ASSERT_TRUE(loop.runUntil([&] { return server->mainScreen()->frame.width == 320; }, 5));
    // The read for the new area has begun; the first file stands meanwhile.
    EXPECT_EQ(url(), first.string());
    EXPECT_EQ(decodeImageFile(first).pixel(100, 200), (Rgba8{30, 160, 70, 255}));
    ASSERT_TRUE(loop.runUntil([&] { return said > before; }, 10)) << "the new area's picture was not said";
    const auto second = url();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first.string());
    const auto right = decodeImageFile(*second);
    EXPECT_EQ(right.width(), 320);
    EXPECT_EQ(right.pixel(100, 200), (Rgba8{230, 130, 20, 255}));
    EXPECT_FALSE(std::filesystem::exists(first)) << "the superseded file is left";

    // Back to the whole root: the same again, with a third file.
    XRRDeleteMonitor(connection.get(), connection.root(), XInternAtom(connection.get(), "PART", False));
    XSync(connection.get(), False);
    ASSERT_TRUE(loop.runUntil([&] { return server->mainScreen()->frame.width == 640; }, 5));
    EXPECT_EQ(url(), second);
    EXPECT_EQ(decodeImageFile(*second).width(), 320);
    ASSERT_TRUE(loop.runUntil([&] { return url() != second; }, 10));
    const auto third = url();
    ASSERT_TRUE(third);
    EXPECT_NE(*third, first.string());
    EXPECT_EQ(decodeImageFile(*third).width(), 640);
    EXPECT_FALSE(std::filesystem::exists(*second));
    XFreePixmap(connection.get(), pixmap);
}

// Threads of this process now.
int threadCount() {
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

// A picture setter changes the root's picture 50 times in 5 s on a large screen: the root is
// read by one thread at a time however quickly it changes (reads that a newer change superseded
// while they waited are skipped), and the last picture is the one shown.
TEST(X11RootPicture, FiftyChangesInFiveSecondsAreReadOneAtATimeAndTheLastIsShown) {
    constexpr int kWidth = 3840, kHeight = 2160;
    TESSALY_START_X(x, {.width = kWidth, .height = kHeight, .compositor = false});
    testing::TestConnection connection(x.display());
    Display* display = connection.get();
    auto pixmap = testing::publishDesktopPicture(display, {0, 0, 0, 255}, kWidth, kHeight);
    MainLoop loop;
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    const auto middle = [&]() -> std::optional<Rgba8> {
        const auto url = server->desktopImageURL(*server->mainScreen());
        if (!url) return std::nullopt;
        return decodeImageFile(*url).pixel(kWidth / 2, kHeight / 2);
    };
    ASSERT_TRUE(loop.runUntil([&] { return middle() == Rgba8{0, 0, 0, 255}; }, 30));
    loop.runFor(0.3);

    const int before = threadCount();
    std::atomic<bool> sampling = true;
    std::atomic<int> most = before;
    std::thread sampler([&] {
        while (sampling) {
            const int now = threadCount();
            if (now > most) most = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    Rgba8 last{};
    for (int change = 1; change <= 50; ++change) {
        last = Rgba8{std::uint8_t(change * 5), std::uint8_t(250 - change * 4), 90, 255};
        const auto next = testing::publishDesktopPicture(display, last, kWidth, kHeight);
        XFreePixmap(display, pixmap);
        XSync(display, False);
        pixmap = next;
        loop.runFor(0.1);
    }
    const bool shown = loop.runUntil([&] { return middle() == last; }, 60);
    sampling = false;
    sampler.join();
    EXPECT_TRUE(shown) << "the last of the pictures was not shown";
    // The sampler is one of the threads counted; the root reader may be another.
    EXPECT_LE(most - before, 2) << "the root was read on " << most - before - 1 << " threads at once";
    XFreePixmap(display, pixmap);
}

} // namespace
} // namespace tessaly::platform
