// tessaly showing a scene as the desktop's wallpaper on an X11 desktop, driven as a user drives
// it (an XTEST pointer pressed and dragged over it) and watched from outside: the frames that
// reach the wallpaper's window, counted with the DAMAGE extension.
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Process.hpp"
#include "tests/Support/SceneWallpaperSettings.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/X11Desktop/DesktopWindowOf.hpp"

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace tessaly::testing {
namespace {

constexpr int kDesktopWidth = 800, kDesktopHeight = 600;

// Counts the frames that reach one window: a damage report that comes more than a few
// milliseconds after the one before starts a new frame.
class WallpaperFrameWatch {
public:
    WallpaperFrameWatch(Display* display, ::Window window) : mDisplay(display) {
        int error = 0;
        if (!XDamageQueryExtension(display, &mEventBase, &error)) return;
        mDamage = XDamageCreate(display, window, XDamageReportNonEmpty);
        XSync(display, False);
    }
    ~WallpaperFrameWatch() {
        if (mDamage) XDamageDestroy(mDisplay, mDamage);
    }
    bool isWatching() const { return mDamage != 0; }

    // Takes the reports that came; the frames counted so far.
    int frames() {
        XSync(mDisplay, False);
        while (XPending(mDisplay) > 0) {
            XEvent event;
            XNextEvent(mDisplay, &event);
            if (event.type != mEventBase + XDamageNotify) continue;
            XDamageSubtract(mDisplay, mDamage, None, None);
            const auto now = std::chrono::steady_clock::now();
            if (now - mLast > std::chrono::milliseconds(4)) ++mFrames;
            mLast = now;
        }
        XFlush(mDisplay);
        return mFrames;
    }

private:
    Display* mDisplay;
    int mEventBase = 0;
    Damage mDamage = 0;
    int mFrames = 0;
    std::chrono::steady_clock::time_point mLast{};
};

// A scene wallpaper (neon ink, whose frames are limited to 30 a second) presents frame after
// frame while the pointer presses and drags over it, and none once it has come to rest, before
// the drag and after it.
TEST(SceneWallpaperOnDesktop, PresentsWhileDraggedAndNothingAtRest) {
    TESSALY_START_X(x, {.width = kDesktopWidth, .height = kDesktopHeight});
    TestConnection connection(x.display());
    Display* display = connection.get();
    TemporaryDirectory home;
    std::filesystem::create_directories(home / "config/tessaly");
    platform::AtomicFile::write(home / "config/tessaly/tessaly.plist", sceneWallpaperSettings("neon-ink"));
    std::map<std::string, std::string> environment = {
        {"DISPLAY", x.display()},
        {"HOME", home.path().string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"PATH", "/usr/bin:/bin"},
    };
    // Away from the middle, where the drag goes.
    XTestFakeMotionEvent(display, -1, kDesktopWidth - 10, kDesktopHeight - 10, CurrentTime);
    XSync(display, False);
    auto app = platform::Process::launch(sanitized({.executable = TESSALY_APP_PATH,
                                                    .environment = environment,
                                                    .standardOutput = platform::ProcessStream::null,
                                                    .standardError = platform::ProcessStream::null}));
    ::Window wallpaper = 0;
    ASSERT_TRUE(waitFor([&] { return (wallpaper = desktopWindowOf(display, app->processIdentifier(), kDesktopWidth, kDesktopHeight)) != 0; }, 30))
        << "the wallpaper window did not show";
    WallpaperFrameWatch watch(display, wallpaper);
    ASSERT_TRUE(watch.isWatching()) << "no DAMAGE extension";

    // At rest: three seconds in a row without a frame, once the opening motion is over.
    const auto comesToRest = [&] {
        return waitFor(
            [&] {
                const int before = watch.frames();
                std::this_thread::sleep_for(std::chrono::seconds(3));
                return watch.frames() == before;
            },
            60);
    };
    ASSERT_TRUE(comesToRest()) << "the scene never came to rest";

    const int beforeDrag = watch.frames();
    XTestFakeMotionEvent(display, -1, kDesktopWidth / 2 + 150, kDesktopHeight / 2, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    const auto began = std::chrono::steady_clock::now();
    for (auto now = began; now - began < std::chrono::seconds(4); now = std::chrono::steady_clock::now()) {
        const double angle = 2.5 * std::chrono::duration<double>(now - began).count();
        XTestFakeMotionEvent(display, -1, int(kDesktopWidth / 2 + 150 * std::cos(angle)),
                             int(kDesktopHeight / 2 + 100 * std::sin(angle)), CurrentTime);
        watch.frames();
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XTestFakeMotionEvent(display, -1, kDesktopWidth - 10, kDesktopHeight - 10, CurrentTime);
    XSync(display, False);
    // Frames come while it drags (how many depends on the machine: a loaded one renders few).
    EXPECT_GE(watch.frames() - beforeDrag, 6) << "no frames came while the pointer dragged";

    EXPECT_TRUE(comesToRest()) << "the scene did not come to rest after the drag";
    EXPECT_FALSE(app->termination()) << "tessaly ended";
    app->terminate();
    if (!app->waitFor(10)) app->kill();
    app->waitFor(3);
}

} // namespace
} // namespace tessaly::testing
