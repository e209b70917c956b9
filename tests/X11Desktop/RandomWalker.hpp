#pragma once

// A seeded random walk through tessaly as a user makes one: the built program on Xvfb with Openbox
// and xcompmgr, driven only by XTEST keys and clicks (and the requests a task list sends the
// window manager), with the invariants a user relies on checked after every step. The same seed
// walks the same steps, so a failure names its seed and the steps that led to it.
// The loopback server's header comes before Xlib's, whose macros (None, Success) clash with it.
#include <httplib.h>

#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/PropertyList.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/ProcessTime.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <X11/Xatom.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::testing::walk {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;

// Steps that meet faults still being mended, left out of a walk unless asked for (none now).
inline const std::set<std::string> kKnownFaultSteps = {};

inline constexpr int kScreenWidth = 1512, kScreenHeight = 982;
inline const std::string kSettingsTitle = "tessaly Settings";
inline const std::string kTourTitle = "Welcome to tessaly";

// ---- Reading the desktop --------------------------------------------------------------------

inline long cardinalOf(Display* display, ::Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data && items == 1)
        value = long(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return value;
}

// The root's children and the clients inside the window manager's frames.
inline std::vector<::Window> windowsTwoDeep(Display* display) {
    std::vector<::Window> found;
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        found.push_back(children[i]);
        ::Window* inner = nullptr;
        unsigned innerCount = 0;
        if (XQueryTree(display, children[i], &rootReturn, &parent, &inner, &innerCount))
            for (unsigned j = 0; j < innerCount; ++j) found.push_back(inner[j]);
        if (inner) XFree(inner);
    }
    if (children) XFree(children);
    return found;
}

// The full-screen preview of `pid`, when it shows.
inline std::optional<ClientWindow> fullScreenWindow(Display* display, int pid) {
    return shownWindow(display, pid, "Full Screen Preview");
}

// ---- The sidebar ----------------------------------------------------------------------------

// The sidebar rows of the settings window, top to bottom, as the section shortcuts number them
// (Control+1 Now ... Control+6 Sound, Control+7 General, Control+8 Info): their label's middle in
// window pixels.
inline constexpr int kRowsY[] = {119, 156, 193, 230, 267, 304, 724, 761};
inline constexpr int kRowX = 80;
inline constexpr const char* kSectionNames[] = {"Now", "Weather", "Sky", "Wallpaper", "Lock Screen", "Sound", "General", "Info"};
inline constexpr int kInfo = 8;

// The accent colour the chosen row's label and symbol are drawn in.
inline bool isAccentRed(platform::Rgba8 pixel) { return pixel.r > 190 && pixel.g < 110 && pixel.b < 110; }

// The section the sidebar of a settings-window picture shows chosen (1-based, as its shortcut),
// or 0 when none stands out.
inline int chosenRow(const Bitmap& picture) {
    int best = 0, bestCount = 0;
    for (int row = 0; row < 8; ++row) {
        int count = 0;
        for (int y = kRowsY[row] - 10; y <= kRowsY[row] + 10; ++y)
            for (int x = 16; x < 200; ++x)
                if (x < picture.width() && y < picture.height() && isAccentRed(picture.pixel(x, y))) ++count;
        if (count > bestCount) best = row + 1, bestCount = count;
    }
    return bestCount >= 20 ? best : 0;
}

// ---- A catalogue served on the loopback -----------------------------------------------------

// The gallery's remote catalogue: two wallpapers with thumbnails, served over loopback HTTP.
class LoopbackGallery {
public:
    LoopbackGallery() {
        Bitmap picture(640, 400);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, {std::uint8_t(40 + x / 8), std::uint8_t(60 + y / 8), 140, 255});
        const auto bytes = platform::encodeImage(picture, platform::ImageFormat::jpeg);
        mPicture.assign(bytes.begin(), bytes.end());
        mServer.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/catalog.json") {
                response.set_content(
                    R"({"collections": [{"id": "walk", "title": "Walk", "blurb": "Served on the loopback."}],
                        "wallpapers": [
                          {"id": "walk-harbour", "file": "harbour.jpg", "title": "Walk Harbour", "collection": "walk", "light": "dusk", "thumb": "harbour.jpg"},
                          {"id": "walk-attic", "file": "attic.jpg", "title": "Walk Attic", "collection": "walk", "light": "night", "thumb": "harbour.jpg"}]})",
                    "application/json");
            } else if (request.path == "/harbour.jpg" || request.path == "/attic.jpg") {
                response.set_content(mPicture, "image/jpeg");
            } else {
                response.status = 404;
            }
        });
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        while (!mServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackGallery() {
        mServer.stop();
        mThread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/"; }

private:
    httplib::Server mServer;
    std::string mPicture;
    int mPort = 0;
    std::thread mThread;
};

// ---- The walk -------------------------------------------------------------------------------

struct WalkOptions {
    unsigned seed = 1;
    int steps = 25;
    // Steps left out (kKnownFaultSteps unless asked otherwise).
    std::set<std::string> leftOut = kKnownFaultSteps;
};

// One walk: a desktop of its own, tessaly started once with a home of its own, `steps` random
// steps each followed by the invariants' check. `run` returns empty when every invariant held,
// else what broke, the seed and the steps so far.
class RandomWalk {
public:
    explicit RandomWalk(WalkOptions options) : mOptions(std::move(options)), mRandom(mOptions.seed) {}
    ~RandomWalk() {
        for (auto& app : mApps)
            if (!app->termination()) {
                app->terminate();
                if (!waitForEnd(*app, 10)) app->kill();
            }
        mApps.clear();
    }

    std::string run();

private:
    struct Step {
        std::string name;
        std::function<void()> act;
    };

    // The desktop and the program.
    bool start(std::string& failure);
    std::shared_ptr<Process> launch(std::vector<std::string> arguments);
    std::string log() {
        std::lock_guard lock(mLogMutex);
        return mLog;
    }

    // Input, as a hand makes it: the pointer rests over the place, the button is held a moment.
    void click(int x, int y, unsigned button = 1) {
        mScreen->movePointer(x, y);
        pause(0.12);
        XTestFakeButtonEvent(display(), button, True, CurrentTime);
        XSync(display(), False);
        pause(0.06);
        XTestFakeButtonEvent(display(), button, False, CurrentTime);
        XSync(display(), False);
    }
    void doubleClick(int x, int y) {
        mScreen->movePointer(x, y);
        pause(0.12);
        for (int i = 0; i < 2; ++i) {
            XTestFakeButtonEvent(display(), 1, True, CurrentTime);
            XTestFakeButtonEvent(display(), 1, False, CurrentTime);
            XSync(display(), False);
            pause(0.08);
        }
    }
    void drag(int x, int y, int dx, int dy) {
        mScreen->movePointer(x, y);
        pause(0.12);
        XTestFakeButtonEvent(display(), 1, True, CurrentTime);
        XSync(display(), False);
        for (int i = 1; i <= 8; ++i) {
            mScreen->movePointer(x + dx * i / 8, y + dy * i / 8);
            pause(0.03);
        }
        XTestFakeButtonEvent(display(), 1, False, CurrentTime);
        XSync(display(), False);
    }
    void key(KeySym symbol, std::vector<KeySym> modifiers = {}) { mInput->tap(symbol, modifiers); }
    static void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

    Display* display() const { return mScreen->get(); }
    int pid() const { return mApp->processIdentifier(); }
    std::optional<ClientWindow> settingsWindow() const { return shownWindow(display(), pid(), kSettingsTitle); }
    std::optional<ClientWindow> tourWindow() const { return shownWindow(display(), pid(), kTourTitle); }
    // The settings window, given the keyboard; none when it is not on show.
    std::optional<ClientWindow> focusedSettings();
    // Shows a section of the settings window by its key and waits until the sidebar says so.
    bool showSection(const ClientWindow& window, int section, double seconds);

    // The random choices.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(mRandom); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(mRandom) < p; }
    bool allowed(const std::string& step) const { return !mOptions.leftOut.contains(step); }
    int randomSection();

    std::vector<Step> steps();
    void record(const std::string& what) { mTrail.push_back(what); }

    // The invariants; the first broken one's description, empty when all hold.
    std::string check();
    std::string checkAnswers(const ClientWindow& window);
    // Whether a menu or popover of tessaly's is open.
    bool popupShown() const;
    std::string checkRests();
    std::string checkWeatherFalls();
    std::optional<platform::PropertyList> settingsFile(std::string& problem) const;
    bool settingsSayMoving(const platform::PropertyList& settings) const;
    bool weatherOn(const platform::PropertyList& settings) const;

    std::string report(const std::string& broken);

    WalkOptions mOptions;
    std::mt19937 mRandom;
    std::vector<std::string> mTrail;

    TemporaryDirectory mHome;
    std::unique_ptr<XvfbSession> mX;
    std::unique_ptr<TestConnection> mScreen;
    std::unique_ptr<XTestInput> mInput;
    std::unique_ptr<LoopbackGallery> mGallery;
    std::map<std::string, std::string> mEnvironment;
    std::vector<std::shared_ptr<Process>> mApps;
    std::shared_ptr<Process> mApp;
    std::mutex mLogMutex;
    std::string mLog;
    // The section the walk last showed (1-based), 0 when not known.
    int mSection = 0;
    // What a step found broken while it ran (a window that did not open or close).
    std::string mBroken;
};

} // namespace tessaly::testing::walk
