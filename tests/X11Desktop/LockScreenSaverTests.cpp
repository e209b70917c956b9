// The loopback HTTP server first: Xlib's headers define macros its names clash with.
#include <httplib.h>

#include <gtest/gtest.h>

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/PropertyList.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <chrono>
#include <functional>
#include <cstdlib>
#include <thread>

namespace tessaly::platform {
namespace {

constexpr Rgba8 kWallpaper{30, 140, 120, 255};
constexpr int kWidth = 1280, kHeight = 800;

bool isWallpaper(Rgba8 pixel) {
    return std::abs(pixel.r - kWallpaper.r) <= 6 && std::abs(pixel.g - kWallpaper.g) <= 6 &&
           std::abs(pixel.b - kWallpaper.b) <= 6;
}

// The pixels of a band of the window that differ from the wallpaper.
int drawnIn(const Bitmap& shot, int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < shot.width(); x += 2) count += !isWallpaper(shot.pixel(x, y));
    return count;
}

bool sameBand(const Bitmap& a, const Bitmap& b, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

Bitmap windowShot(Display* display, ::Window window) {
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    Bitmap picture(kWidth, kHeight);
    for (int y = 0; image && y < kHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture.row(y).data());
        for (int x = 0; x < kWidth; ++x) row[x] = std::uint32_t(XGetPixel(image, x, y)) | 0xFF000000u;
    }
    if (image) XDestroyImage(image);
    return picture;
}

// What a locked screen needs: an X desktop with a window manager and a private session bus, a
// stand-in media player playing a tagged track there, a loopback lyrics service, and the settings
// and lock-screen picture a running tessaly keeps, in a home of the test's own.
struct LockedDesk {
    testing::XvfbSession x{{.width = kWidth, .height = kHeight, .compositor = false, .sessionBus = true,
                            .windowManager = "openbox"}};
    testing::TemporaryDirectory home;
    httplib::Server lyrics;
    std::thread serving;
    std::map<std::string, std::string> environment = testing::inheritedEnvironment();
    std::shared_ptr<Process> player;

    LockedDesk() {
        if (!x.isRunning() || x.busAddress().empty()) return;
        lyrics.Get("/api/get", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"trackName":"First Song","artistName":"Fake Artist","duration":200,)"
                                 R"("syncedLyrics":"[00:00.00]Rain on the glass\n[00:30.00]Snow on the roof"})",
                                 "application/json");
        });
        const int port = lyrics.bind_to_any_port("127.0.0.1");
        serving = std::thread([this] { lyrics.listen_after_bind(); });
        PropertyList::Dictionary settings{{"lockScreen.player", true},
                                          {"lockScreen.lyrics", true},
                                          {"lockScreen.lyricsService", "http://127.0.0.1:" + std::to_string(port)}};
        std::filesystem::create_directories(home / "config/tessaly");
        AtomicFile::write(home / "config/tessaly/tessaly.plist",
                          PropertyList(settings).serialize(PropertyList::Format::xml));
        const auto exchange = home / "data/tessaly/Lock Screen Exchange";
        std::filesystem::create_directories(exchange);
        Bitmap wallpaper(64, 40);
        for (int y = 0; y < 40; ++y)
            for (int x0 = 0; x0 < 64; ++x0) wallpaper.setPixel(x0, y, kWallpaper);
        writeImageFile(exchange / "still-1.png", wallpaper, ImageFormat::png);
        AtomicFile::write(exchange / "current.json", R"({"revision":1,"picture":"still-1.png"})");
        environment["DISPLAY"] = x.display();
        environment["DBUS_SESSION_BUS_ADDRESS"] = x.busAddress();
        environment["HOME"] = home.path().string();
        environment["XDG_CONFIG_HOME"] = (home / "config").string();
        environment["XDG_DATA_HOME"] = (home / "data").string();
        environment["XDG_CACHE_HOME"] = (home / "cache").string();
        player = Process::launch({.executable = std::string(TESSALY_TOOLS_DIR) + "/tessaly-fake-media-player",
                                  .environment = environment,
                                  .standardInput = ProcessStream::pipe,
                                  .standardOutput = ProcessStream::null,
                                  .standardError = ProcessStream::null});
    }
    ~LockedDesk() {
        if (player) {
            player->closeInput();
            player->waitFor(3);
        }
        if (serving.joinable()) {
            lyrics.stop();
            serving.join();
        }
    }
    bool isReady() const { return player != nullptr; }
};

// Shots until the lock view is complete (at most 20 s: under load the first frame can take a
// while; the time to it is a goal the benchmark measures), then the checks of what it shows.
Bitmap expectLockView(const std::function<Bitmap()>& take, const std::string& name) {
    const int column = int(0.47 * kHeight);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Bitmap shot;
    for (;;) {
        shot = take();
        const bool ready = isWallpaper(shot.pixel(8, kHeight - 8)) && drawnIn(shot, column - 80, column) > 500 &&
                           drawnIn(shot, column + 40, column + 90) > 200;
        if (ready || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(isWallpaper(shot.pixel(8, kHeight - 8))) << "the lock-screen wallpaper fills the window";
    EXPECT_GT(drawnIn(shot, column - 80, column), 500) << "the music card shows";
    EXPECT_GT(drawnIn(shot, column + 40, column + 90), 200) << "the lyrics show below the card";
    EXPECT_GT(drawnIn(shot, int(0.10 * kHeight), int(0.24 * kHeight)), 100) << "the clock shows";
    if (const char* folder = std::getenv("TESSALY_RENDER_DIR"))
        writeImageFile(std::filesystem::path(folder) / name, shot, ImageFormat::png);

    // The elapsed time moves on by itself, once a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto later = take();
    EXPECT_FALSE(sameBand(shot, later, column - 85, column + 85)) << "the elapsed time advances";
    EXPECT_TRUE(isWallpaper(later.pixel(8, 8)));
    return later;
}

// A screen locker's window (here the test's own), named by XSCREENSAVER_WINDOW as xsecurelock and
// xscreensaver name theirs: the saver draws the lock-screen wallpaper, the clock, the playing
// track's card with its advancing elapsed time and the synced lyrics from the lyrics service, and
// ends when the window goes away.
TEST(LockScreenSaver, DrawsTheLockViewIntoTheLockersWindow) {
    LockedDesk desk;
    if (!desk.x.isRunning()) GTEST_SKIP() << "no X server: " << desk.x.failure();
    ASSERT_TRUE(desk.isReady());
    testing::TestConnection connection(desk.x.display());
    Display* display = connection.get();
    // Lockers cover the screen with an override-redirect window, out of the window manager's hands.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    const ::Window window =
        XCreateWindow(display, connection.root(), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    for (int i = 0; i < 100; ++i) {
        XWindowAttributes state{};
        XGetWindowAttributes(display, window, &state);
        if (state.map_state == IsViewable) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto environment = desk.environment;
    environment["XSCREENSAVER_WINDOW"] = std::to_string(window);
    const auto saver = Process::launch(testing::sanitized({.executable = TESSALY_APP_PATH,
                                        .arguments = {"--lock-screen-saver"},
                                        .environment = environment,
                                        .standardOutput = ProcessStream::null,
                                        .standardError = ProcessStream::null}));
    expectLockView([&] { return windowShot(display, window); }, "lock-screen-saver.png");

    // The running tessaly gives the lock screen another picture: the saver follows.
    const auto exchange = desk.home / "data/tessaly/Lock Screen Exchange";
    Bitmap other(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x0 = 0; x0 < 8; ++x0) other.setPixel(x0, y, {200, 120, 40, 255});
    writeImageFile(exchange / "still-2.png", other, ImageFormat::png);
    AtomicFile::write(exchange / "current.json", R"({"revision":2,"picture":"still-2.png"})");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Rgba8 corner{};
    while (std::chrono::steady_clock::now() < until) {
        corner = windowShot(display, window).pixel(8, kHeight - 8);
        if (std::abs(corner.r - 200) <= 6 && std::abs(corner.g - 120) <= 6) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NEAR(corner.r, 200, 6);
    EXPECT_NEAR(corner.g, 120, 6);

    // The window going away ends the saver.
    XDestroyWindow(display, window);
    XSync(display, False);
    EXPECT_TRUE(saver->waitFor(30)) << "the saver ends with its window";
    if (saver->isRunning()) saver->kill();
}

// xsecurelock locking the screen with tessaly's saver (through a wrapper without arguments, as
// xsecurelock runs it): the locked screen shows the lock view.
TEST(LockScreenSaver, XsecurelockShowsTheLockViewWhileLocked) {
    if (!std::filesystem::exists("/usr/bin/xsecurelock")) GTEST_SKIP() << "xsecurelock is not installed";
    LockedDesk desk;
    if (!desk.x.isRunning()) GTEST_SKIP() << "no X server: " << desk.x.failure();
    ASSERT_TRUE(desk.isReady());
    const auto wrapper = desk.home / "tessaly-lock-screen-saver";
    AtomicFile::write(wrapper, std::string("#!/bin/sh\nexec '") + TESSALY_APP_PATH + "' --lock-screen-saver \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    auto environment = desk.environment;
    environment["XSECURELOCK_SAVER"] = wrapper.string();
    environment["XSECURELOCK_NO_COMPOSITE"] = "1";
    environment.erase("XSCREENSAVER_WINDOW");
    const auto locker = Process::launch(testing::sanitized({.executable = "/usr/bin/xsecurelock",
                                         .environment = environment,
                                         .standardOutput = ProcessStream::null,
                                         .standardError = ProcessStream::null}));
    testing::TestConnection connection(desk.x.display());
    expectLockView([&] { return connection.screenshot(); }, "lock-screen-xsecurelock.png");
    EXPECT_TRUE(locker->isRunning()) << "the screen stays locked";
    locker->kill();
    locker->waitFor(5);
}

} // namespace
} // namespace tessaly::platform
