// The loopback HTTP server first: Xlib's headers define macros its names clash with.
#include <httplib.h>

#include <gtest/gtest.h>

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/PropertyList.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <chrono>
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

std::map<std::string, std::string> inheritedEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry(*variable);
        const auto equals = entry.find('=');
        if (equals != std::string::npos) environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return environment;
}

// A screen locker's window (here the test's own), named by XSCREENSAVER_WINDOW as xsecurelock and
// xscreensaver name theirs: the saver draws the lock-screen wallpaper, the playing track's card
// with its advancing elapsed time and the synced lyrics from the lyrics service, follows the
// window's size and ends when the window goes away.
TEST(LockScreenSaver, DrawsTheLockViewIntoTheLockersWindow) {
    TESSALY_START_X(x, {.width = kWidth, .height = kHeight, .compositor = false, .sessionBus = true,
                        .windowManager = "openbox"});
    ASSERT_FALSE(x.busAddress().empty());
    testing::TemporaryDirectory home;

    // The lyrics service, on loopback.
    httplib::Server lyrics;
    lyrics.Get("/api/get", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"trackName":"First Song","artistName":"Fake Artist","duration":200,)"
                             R"("syncedLyrics":"[00:00.00]Rain on the glass\n[00:30.00]Snow on the roof"})",
                             "application/json");
    });
    const int port = lyrics.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    struct Serving {
        httplib::Server& server;
        std::thread thread{[this] { server.listen_after_bind(); }};
        ~Serving() {
            server.stop();
            thread.join();
        }
    } serving{lyrics};

    // The settings the running tessaly keeps, and the picture it gives the lock screen.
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

    auto environment = inheritedEnvironment();
    environment["DISPLAY"] = x.display();
    environment["DBUS_SESSION_BUS_ADDRESS"] = x.busAddress();
    environment["HOME"] = home.path().string();
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    environment["XDG_CACHE_HOME"] = (home / "cache").string();
    const auto player = Process::launch({.executable = std::string(TESSALY_TOOLS_DIR) + "/tessaly-fake-media-player",
                                         .environment = environment,
                                         .standardInput = ProcessStream::pipe,
                                         .standardOutput = ProcessStream::null,
                                         .standardError = ProcessStream::null});

    testing::TestConnection connection(x.display());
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
    environment["XSCREENSAVER_WINDOW"] = std::to_string(window);
    const auto saver = Process::launch({.executable = TESSALY_APP_PATH,
                                        .arguments = {"--lock-screen-saver"},
                                        .environment = environment,
                                        .standardOutput = ProcessStream::null,
                                        .standardError = ProcessStream::null});

    // The wallpaper, and the player column (the card over the lyrics) in the middle of it.
    const int column = int(0.47 * kHeight);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Bitmap shot;
    for (;;) {
        shot = windowShot(display, window);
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
        writeImageFile(std::filesystem::path(folder) / "lock-screen-saver.png", shot, ImageFormat::png);

    // The elapsed time moves on by itself, once a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto later = windowShot(display, window);
    EXPECT_FALSE(sameBand(shot, later, column - 85, column + 85)) << "the elapsed time advances";
    EXPECT_TRUE(isWallpaper(later.pixel(8, 8)));
    if (const char* folder = std::getenv("TESSALY_RENDER_DIR"))
        writeImageFile(std::filesystem::path(folder) / "lock-screen-saver-later.png", later, ImageFormat::png);

    // The window going away ends the saver.
    XDestroyWindow(display, window);
    XSync(display, False);
    EXPECT_TRUE(saver->waitFor(5)) << "the saver ends with its window";
    if (saver->isRunning()) saver->kill();
    player->closeInput();
    player->waitFor(3);
}

} // namespace
} // namespace tessaly::platform
