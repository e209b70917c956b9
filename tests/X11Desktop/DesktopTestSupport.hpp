#pragma once

#include <gtest/gtest.h>

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/KeptOutput.hpp"
#include "tests/X11Desktop/SanitizedChild.hpp"
#include "tests/X11Desktop/XTestInput.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::testing {

// Starts the X session or skips the test when no X server can start here.
#define TESSALY_START_X(session, ...)                                                     \
    ::tessaly::testing::XvfbSession session{__VA_ARGS__};                                \
    if (!session.isRunning()) GTEST_SKIP() << "no X server: " << session.failure();       \
    ::setenv("DISPLAY", session.display().c_str(), 1)

// A connection of the test's own, to look at the screen and to move the pointer.
class TestConnection {
public:
    explicit TestConnection(const std::string& display) : mDisplay(XOpenDisplay(display.c_str())) {
        // The windows a test looks at belong to other programs and may go between two requests:
        // Xlib's own handler would end the test at the first BadWindow. Failed requests give
        // no value, which the tests check. A handler a test set itself stays.
        const auto current = XSetErrorHandler(nullptr);
        const auto xlibDefault = XSetErrorHandler(current);
        if (current == xlibDefault) XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~TestConnection() {
        if (mDisplay) XCloseDisplay(mDisplay);
    }
    Display* get() const { return mDisplay; }
    ::Window root() const { return DefaultRootWindow(mDisplay); }

    // The screen as it shows now (the compositing manager's output), opaque BGRA.
    platform::Bitmap screenshot() const {
        XSync(mDisplay, False);
        XWindowAttributes attributes{};
        XGetWindowAttributes(mDisplay, root(), &attributes);
        XImage* image = XGetImage(mDisplay, root(), 0, 0, unsigned(attributes.width),
                                  unsigned(attributes.height), AllPlanes, ZPixmap);
        platform::Bitmap picture(attributes.width, attributes.height);
        for (int y = 0; image && y < attributes.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(picture.row(y).data());
            for (int x = 0; x < attributes.width; ++x)
                row[x] = std::uint32_t(XGetPixel(image, x, y)) | 0xFF000000u;
        }
        if (image) XDestroyImage(image);
        return picture;
    }

    // Screenshots until `done` holds for one (the compositing manager paints a moment after a
    // window changes), at most `seconds`; the last one taken.
    platform::Bitmap screenshotWhen(const std::function<bool(const platform::Bitmap&)>& done,
                                    double seconds = 3) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kWaitScale);
        for (;;) {
            auto shot = screenshot();
            if (done(shot) || std::chrono::steady_clock::now() > until) return shot;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Screenshots until the pixels at `points` (root pixels) read the same in two shots a quarter
    // of a second apart, at most `seconds`: what is drawn there has come in and stopped moving.
    // The last one taken.
    platform::Bitmap screenshotWhenStill(const std::vector<std::pair<int, int>>& points, double seconds = 5) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kWaitScale);
        auto before = screenshot();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            auto shot = screenshot();
            const bool still = std::all_of(points.begin(), points.end(), [&](const auto& point) {
                return shot.pixel(point.first, point.second) == before.pixel(point.first, point.second);
            });
            if (still || std::chrono::steady_clock::now() > until) return shot;
            before = std::move(shot);
        }
    }

    void movePointer(int x, int y) const { XTestInput(mDisplay).movePointer(x, y); }
    void click(int x, int y, unsigned button = 1) const { XTestInput(mDisplay).click(x, y, button); }

private:
    Display* mDisplay;
};

// Another application's plain windows (the tessaly-x11-windows tool), with what it printed.
class PlainWindows {
public:
    // Each window as "x,y,width,height[,rrggbb]" in root pixels.
    PlainWindows(const std::string& display, const std::vector<std::string>& windows) {
        auto environment = inheritedEnvironment();
        environment["DISPLAY"] = display;
        mProcess = platform::Process::launch({
            .executable = std::string(TESSALY_TOOLS_DIR) + "/tessaly-x11-windows",
            .arguments = windows,
            .environment = environment,
            .standardInput = platform::ProcessStream::pipe,
            .standardOutput = platform::ProcessStream::pipe,
            .onOutputLine = [this](std::string line) {
                std::lock_guard lock(mMutex);
                mLines.push_back(std::move(line));
                mChanged.notify_all();
            },
        });
        const auto ready = waitForLine("ready", 10);
        std::istringstream ids(ready.substr(std::min(ready.size(), std::size_t(5))));
        for (unsigned long id = 0; ids >> id;) mIds.push_back(std::int64_t(id));
    }
    ~PlainWindows() {
        mProcess->closeInput();
        if (!mProcess->waitFor(3)) mProcess->kill();
    }
    const std::vector<std::int64_t>& ids() const { return mIds; }
    int processIdentifier() const { return mProcess->processIdentifier(); }
    void move(int index, int x, int y) {
        mProcess->write("move " + std::to_string(index) + " " + std::to_string(x) + " " + std::to_string(y) + "\n");
        waitForLine("moved " + std::to_string(index), 5);
    }
    void hide(int index) {
        mProcess->write("hide " + std::to_string(index) + "\n");
        waitForLine("hide " + std::to_string(index), 5);
    }
    // The first line printed since the start that begins with `prefix` and was not taken yet;
    // empty when none comes in time.
    std::string waitForLine(const std::string& prefix, double seconds) {
        std::unique_lock lock(mMutex);
        std::string found;
        mChanged.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            for (std::size_t i = mTaken; i < mLines.size(); ++i)
                if (mLines[i].rfind(prefix, 0) == 0) {
                    found = mLines[i];
                    mTaken = i + 1;
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    std::shared_ptr<platform::Process> mProcess;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
    std::size_t mTaken = 0;
    std::vector<std::int64_t> mIds;
};

// Waits for a program the test started to end, `seconds` scaled as the desktop tests' waits are;
// no value when it still runs then.
inline std::optional<platform::ProcessTermination> waitForEnd(platform::Process& process, double seconds) {
    return process.waitFor(seconds * kWaitScale);
}

// Asks the window manager to give `window` the keyboard, as a task list does, and waits until
// the X server's input focus is on it (asking again now and then: a window manager busy mapping
// another window may pass over the request). False when it never gets there in `seconds`.
inline bool activateAndWait(Display* display, ::Window window, double seconds = 10) {
    int polls = 0;
    return waitFor([&] {
        if (polls++ % 20 == 0) activate(display, window);
        return hasKeyboard(display, window);
    }, seconds);
}

// Whether another client holds the keyboard grabbed (a menu that takes keys does). A grab of this
// connection tells: it fails with AlreadyGrabbed then, and a success is undone at once.
inline bool keyboardGrabbedElsewhere(Display* display) {
    const int grab = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync,
                                   CurrentTime);
    if (grab == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    return grab == AlreadyGrabbed;
}

// Turns a real main loop until `done` or `seconds` pass.
inline bool runUntil(platform::MainLoop& loop, const std::function<bool()>& done, double seconds = 5) {
    return loop.runUntil(done, seconds);
}

// A window's own picture (what it drew, whatever lies over it: a redirected window keeps its
// pixels under a compositing manager), opaque BGRA; empty when it cannot be read.
inline platform::Bitmap windowPicture(Display* display, ::Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return {};
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) return {};
    platform::Bitmap picture(attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture.row(y).data());
        for (int x = 0; x < attributes.width; ++x) row[x] = std::uint32_t(XGetPixel(image, x, y)) | 0xFF000000u;
    }
    XDestroyImage(image);
    return picture;
}

inline platform::Rgba8 at(const platform::Bitmap& picture, int x, int y) { return picture.pixel(x, y); }

// Snow is white and bright; the plain windows are dark blue and the sky is darker than snow.
inline bool isSnow(platform::Rgba8 pixel) { return pixel.r > 200 && pixel.g > 200 && pixel.b > 200; }

// The share of pixels in a rectangle of root pixels that are snow-white in `shot` and were not
// in `before` (the sun is white too).
inline double snowShare(const platform::Bitmap& shot, const platform::Bitmap& before, int left, int top,
                        int width, int height) {
    int snow = 0, all = 0;
    for (int y = std::max(top, 0); y < std::min(top + height, shot.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, shot.width()); ++x, ++all)
            snow += isSnow(shot.pixel(x, y)) && !isSnow(before.pixel(x, y));
    return all ? double(snow) / all : 0;
}

// Sets a plain desktop picture as xsetroot or feh would: the root's background pixmap, named by
// _XROOTPMAP_ID. The caller frees the pixmap.
inline Pixmap publishDesktopPicture(Display* display, platform::Rgba8 colour, int width, int height) {
    const ::Window root = DefaultRootWindow(display);
    const auto pixmap = XCreatePixmap(display, root, unsigned(width), unsigned(height),
                                      unsigned(DefaultDepth(display, DefaultScreen(display))));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XSetForeground(display, gc, (unsigned long)(colour.r) << 16 | (unsigned long)(colour.g) << 8 | colour.b);
    XFillRectangle(display, pixmap, gc, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(display, gc);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    const unsigned long id = pixmap;
    XChangeProperty(display, root, XInternAtom(display, "_XROOTPMAP_ID", False), XInternAtom(display, "PIXMAP", False),
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(display, False);
    return pixmap;
}

// The environment tessaly gets on an Xvfb session with a session bus, as a desktop session gives
// it: its home and XDG folders below `home` (the runtime folder made, private), shared-memory
// presenting.
inline std::map<std::string, std::string>
desktopSessionEnvironment(const XvfbSession& x, const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    std::map<std::string, std::string> environment{
        {"DISPLAY", x.display()}, {"DBUS_SESSION_BUS_ADDRESS", x.busAddress()},
        {"HOME", home.string()},  {"PATH", "/usr/bin:/bin"},
        {"LANG", "C.UTF-8"},      {"TESSALY_X11_PRESENT", "shm"}};
    for (const auto& [name, folder] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_RUNTIME_DIR", "runtime"}})
        environment[name] = (home / folder).string();
    return environment;
}

// Starts a program as the desktop tests start tessaly (see sanitized): its standard output
// dropped, its standard error kept in `errors` for the test's messages.
inline std::shared_ptr<platform::Process> launchKeepingErrors(platform::ProcessLaunch launch,
                                                              const KeptOutput& errors) {
    launch.standardOutput = platform::ProcessStream::null;
    launch.standardError = platform::ProcessStream::pipe;
    launch.onErrorLine = errors.sink();
    return platform::Process::launch(sanitized(std::move(launch)));
}

// Writes a picture for people to look at when TESSALY_TEST_PICTURES names a folder.
inline void keep(const platform::Bitmap& shot, const std::string& name) {
    if (const char* folder = std::getenv("TESSALY_TEST_PICTURES"))
        platform::writeImageFile(std::string(folder) + "/" + name + ".png", shot, platform::ImageFormat::png);
}

} // namespace tessaly::testing
