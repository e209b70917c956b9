// The mouse on a real X11 desktop (Xvfb, Openbox, xcompmgr), driven only through XTEST: double
// clicks numbered as the desktop numbers them, the wheel scrolling by lines, and a window
// manager's ping answered once. What tessaly does is read from outside: its windows, the
// screen, its settings file, its CPU time.
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/PropertyList.hpp"
#include "tests/Support/DiceTable.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/X11Desktop/DesktopWindowOf.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessaly::testing {
namespace mouse {
namespace {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;

const std::string kSettingsTitle = "tessaly Settings";

// Nothing that moves on the desktop: no weather, sky, wallpaper or sound.
const std::string kStill = "<key>onboardingCompleted</key><true/><key>askedAccessibilityOnce</key><true/>"
                           "<key>weather.rainOn</key><false/><key>weather.snowOn</key><false/>"
                           "<key>weather.firefliesOn</key><false/><key>weather.glassDropsOn</key><false/>"
                           "<key>sky.on</key><false/><key>wallpaper.on</key><false/>"
                           "<key>sound.ambientOn</key><false/>";

// The desktop of one test: X server, Openbox, a compositing manager and a session bus; GSettings
// kept in a key file of the test's home, so the test sets the desktop's preferences.
class MouseDesktop {
public:
    static std::string missing() {
        for (const char* program : {"Xvfb", "openbox", "xcompmgr", "dbus-daemon", "gsettings"})
            if (programPath(program).empty()) return program;
        return {};
    }

    MouseDesktop() {
        x = std::make_unique<XvfbSession>(XvfbSession::Options{
            .width = 1280, .height = 900, .compositor = true, .sessionBus = true, .windowManager = "openbox"});
        if (!x->isRunning()) return;
        environment = desktopSessionEnvironment(*x, home.path());
        environment["GSETTINGS_BACKEND"] = "keyfile";
        screen = std::make_unique<TestConnection>(x->display());
        input = std::make_unique<XTestInput>(screen->get());
    }
    ~MouseDesktop() {
        if (app && !app->termination()) {
            app->terminate();
            if (!waitForEnd(*app, 10)) app->kill();
        }
    }

    // The desktop's preferences as GNOME keeps them, e.g. {"org/gnome/desktop/wm/preferences",
    // "action-double-click-titlebar", "'minimize'"}: read afresh by every reader.
    void setPreference(const std::string& group, const std::string& key, const std::string& value) {
        preferences[group][key] = value;
        const auto folder = home / "config" / "glib-2.0" / "settings";
        std::filesystem::create_directories(folder);
        std::ofstream file(folder / "keyfile");
        for (const auto& [name, entries] : preferences) {
            file << "[" << name << "]\n";
            for (const auto& [entry, text] : entries) file << entry << "=" << text << "\n";
        }
    }

    // tessaly with these settings, its standard error kept for failure messages.
    void launch(const std::string& settings, std::vector<std::string> arguments) {
        std::filesystem::create_directories(home / "config/tessaly");
        std::ofstream(home / "config/tessaly/tessaly.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << settings
            << "</dict></plist>\n";
        app = launchKeepingErrors(
            {.executable = TESSALY_APP_PATH, .arguments = std::move(arguments), .environment = environment}, mLog);
    }
    std::string log() {
        return mLog.text();
    }
    // A number tessaly saved in its settings file; none when it is not there.
    std::optional<double> savedNumber(const std::string& key) const {
        try {
            const auto settings = platform::PropertyList::readFile(home / "config/tessaly/tessaly.plist");
            if (const auto* entry = settings.find(key)) return entry->real();
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    // Ends tessaly as a session's end does (it saves its settings); whether it ended so.
    bool quit() {
        app->terminate();
        const auto ended = waitForEnd(*app, 20);
        return ended && ended->succeeded();
    }

    Display* display() const { return screen->get(); }
    std::optional<ClientWindow> shown(const std::string& name = kSettingsTitle) const {
        return shownWindow(display(), app->processIdentifier(), name);
    }
    // The settings window once it shows, has the keyboard and its picture stands still.
    std::optional<ClientWindow> settingsWindow() {
        std::optional<ClientWindow> window;
        if (!waitFor([&] { return bool(window = shown()); }, 30)) return std::nullopt;
        activateAndWait(display(), window->id);
        screen->screenshotWhenStill({{window->x + window->width / 2, window->y + window->height / 2},
                                     {window->x + 100, window->y + 100}});
        return shown();
    }

    // Two clicks of the left button, as quick as a user's double click.
    void doubleClick(int x, int y) {
        input->click(x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        input->click(x, y);
    }

    TemporaryDirectory home;
    std::unique_ptr<XvfbSession> x;
    std::map<std::string, std::string> environment;
    std::unique_ptr<TestConnection> screen;
    std::unique_ptr<XTestInput> input;
    std::shared_ptr<Process> app;

private:
    std::map<std::string, std::map<std::string, std::string>> preferences;
    KeptOutput mLog;
};

#define TESSALY_MOUSE_DESKTOP(desktop)                                                            \
    if (const auto absent = MouseDesktop::missing(); !absent.empty())                            \
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";                \
    MouseDesktop desktop;                                                                         \
    if (!desktop.x->isRunning()) GTEST_SKIP() << "no X server: " << desktop.x->failure()

// Openbox pings a window it closes; tessaly answers that ping, once. Its answer goes to the root
// window, whose children tessaly listens to: were it answered again on its way back, tessaly
// would spin for good. After Alt+F4 it rests.
TEST(MouseOnDesktop, AfterAltF4ThePingIsAnsweredOnceAndTessalyRests) {
    TESSALY_MOUSE_DESKTOP(desktop);
    desktop.launch(kStill, {"--settings"});
    const auto settings = desktop.settingsWindow();
    ASSERT_TRUE(settings) << "the settings window did not show; tessaly said:\n" << desktop.log();
    ASSERT_TRUE(desktop.input->tap(XK_F4, {XK_Alt_L}));
    ASSERT_TRUE(waitFor([&] { return !desktop.shown(); }, 10)) << "Alt+F4 left the settings window";
    // The window's last frames and the window manager's ping come and go.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int pid = desktop.app->processIdentifier();
    const double before = cpuSeconds(pid).value_or(0);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const double used = cpuSeconds(pid).value_or(0) - before;
    ASSERT_FALSE(desktop.app->termination()) << "Alt+F4 ended tessaly:\n" << desktop.log();
    EXPECT_LT(used / 4, 0.01) << "tessaly used " << used << " s of CPU in 4 s with no window showing";
}

// A double click on the title strip does what the desktop's preference says, read at each double
// click: zoom (the window fills the screen's free area, and a second double click puts it back),
// minimise, or nothing. Two clicks too slow, or a single one, do nothing.
TEST(MouseOnDesktop, ADoubleClickOnTheTitleStripDoesTheDesktopsAction) {
    TESSALY_MOUSE_DESKTOP(desktop);
    const std::string group = "org/gnome/desktop/wm/preferences", key = "action-double-click-titlebar";
    desktop.setPreference(group, key, "'toggle-maximize'");
    desktop.launch(kStill, {"--settings"});
    auto settings = desktop.settingsWindow();
    ASSERT_TRUE(settings) << "the settings window did not show; tessaly said:\n" << desktop.log();
    const ClientWindow first = *settings;
    // The strip's middle, over the page's heading (no control of its own there).
    const auto strip = [&](const ClientWindow& window) { return std::pair{window.x + window.width / 2, window.y + 18}; };
    const auto sizeStays = [&](const ClientWindow& was) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const auto now = desktop.shown();
        return now && now->width == was.width && now->height == was.height;
    };

    auto [x, y] = strip(first);
    desktop.input->click(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    desktop.input->click(x, y);
    EXPECT_TRUE(sizeStays(first)) << "two clicks 0.7 s apart made a double click";

    desktop.doubleClick(x, y);
    std::optional<ClientWindow> zoomed;
    EXPECT_TRUE(waitFor([&] { return (zoomed = desktop.shown()) && zoomed->width > first.width + 100; }, 5))
        << "a double click did not zoom the window; tessaly said:\n" << desktop.log();
    ASSERT_TRUE(zoomed);
    std::tie(x, y) = strip(*zoomed);
    desktop.screen->screenshotWhenStill({{x, y + 100}});
    desktop.doubleClick(x, y);
    std::optional<ClientWindow> back;
    EXPECT_TRUE(waitFor([&] { return (back = desktop.shown()) && back->width == first.width; }, 5))
        << "a second double click did not put the window back";

    desktop.setPreference(group, key, "'none'");
    settings = desktop.shown();
    ASSERT_TRUE(settings);
    desktop.screen->screenshotWhenStill({{settings->x + 100, settings->y + 100}});
    std::tie(x, y) = strip(*settings);
    desktop.doubleClick(x, y);
    EXPECT_TRUE(sizeStays(*settings)) << "with the action 'none' a double click changed the window";

    desktop.setPreference(group, key, "'minimize'");
    desktop.doubleClick(x, y);
    EXPECT_TRUE(waitFor([&] { return !desktop.shown(); }, 5)) << "a double click did not minimise the window";
    EXPECT_FALSE(desktop.app->termination()) << desktop.log();
}

// A double click on a dial puts back its default: the Weather section's rain amount, set to 0.9,
// is 0.55 again, as tessaly saves it. A single click leaves the value as it is.
TEST(MouseOnDesktop, ADoubleClickOnADialRestoresItsDefault) {
    TESSALY_MOUSE_DESKTOP(desktop);
    desktop.launch(kStill + "<key>weather.rainAmount</key><real>0.9</real>", {"--settings"});
    auto settings = desktop.settingsWindow();
    ASSERT_TRUE(settings) << "the settings window did not show; tessaly said:\n" << desktop.log();
    ASSERT_TRUE(desktop.input->shortcut(XK_2));
    // The rain dial's cap, first of the Amount dials.
    const int x = settings->x + 532, y = settings->y + 439;
    desktop.screen->screenshotWhenStill({{x, y}, {x + 86, y}});
    desktop.input->click(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    desktop.input->click(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(desktop.quit()) << desktop.log();
    EXPECT_NEAR(desktop.savedNumber("weather.rainAmount").value_or(-1), 0.9, 1e-9) << "single clicks changed the dial";

    desktop.launch(kStill + "<key>weather.rainAmount</key><real>0.9</real>", {"--settings"});
    settings = desktop.settingsWindow();
    ASSERT_TRUE(settings) << desktop.log();
    ASSERT_TRUE(desktop.input->shortcut(XK_2));
    desktop.screen->screenshotWhenStill({{x, y}, {x + 86, y}});
    desktop.doubleClick(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(desktop.quit()) << desktop.log();
    EXPECT_NEAR(desktop.savedNumber("weather.rainAmount").value_or(-1), 0.55, 1e-9)
        << "a double click did not restore the dial's default; tessaly said:\n" << desktop.log();
}

// The full-screen preview (Control+Alt+F on the Now page) closes on a double click anywhere.
TEST(MouseOnDesktop, ADoubleClickClosesTheFullScreenPreview) {
    TESSALY_MOUSE_DESKTOP(desktop);
    desktop.launch(kStill, {"--settings"});
    ASSERT_TRUE(desktop.settingsWindow()) << "the settings window did not show; tessaly said:\n" << desktop.log();
    ASSERT_TRUE(desktop.input->shortcut(XK_1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(desktop.input->shortcut(XK_f, {XK_Control_L, XK_Alt_L}));
    const std::string title = "Full Screen Preview";
    std::optional<ClientWindow> preview;
    ASSERT_TRUE(waitFor([&] { return bool(preview = desktop.shown(title)); }, 10))
        << "Control+Alt+F showed no full-screen preview; tessaly said:\n" << desktop.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const int x = preview->x + preview->width / 2, y = preview->y + preview->height / 2;
    desktop.input->click(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(desktop.shown(title)) << "a single click closed the preview";
    desktop.doubleClick(x, y);
    EXPECT_TRUE(waitFor([&] { return !desktop.shown(title); }, 5)) << "a double click left the preview open";
}

// A stand-in for the desktop's settings manager: it owns _XSETTINGS_S0 with a window of its own
// and keeps Net/DoubleClickTime in that window's _XSETTINGS_SETTINGS, as a user's change of the
// double-click time in the desktop's settings rewrites it.
class SettingsManager {
public:
    SettingsManager(Display* display, int doubleClickTime) : mDisplay(display) {
        mWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        setDoubleClickTime(doubleClickTime);
        XSetSelectionOwner(display, XInternAtom(display, "_XSETTINGS_S0", False), mWindow, CurrentTime);
        XSync(display, False);
    }
    ~SettingsManager() {
        XDestroyWindow(mDisplay, mWindow);
        XSync(mDisplay, False);
    }
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    void setDoubleClickTime(int milliseconds) {
        std::vector<std::uint8_t> bytes;
        const auto card = [&](std::uint32_t value, int size) {
            for (int i = 0; i < size; ++i) bytes.push_back(std::uint8_t(value >> (8 * i)));
        };
        const std::string name = "Net/DoubleClickTime";
        bytes.push_back(0); // LSBFirst
        bytes.insert(bytes.end(), 3, 0);
        card(++mSerial, 4);
        card(1, 4); // one setting
        bytes.push_back(0); // an integer
        bytes.push_back(0);
        card(std::uint32_t(name.size()), 2);
        bytes.insert(bytes.end(), name.begin(), name.end());
        while (bytes.size() % 4) bytes.push_back(0);
        card(mSerial, 4);
        card(std::uint32_t(milliseconds), 4);
        const Atom property = XInternAtom(mDisplay, "_XSETTINGS_SETTINGS", False);
        XChangeProperty(mDisplay, mWindow, property, property, 8, PropModeReplace, bytes.data(), int(bytes.size()));
        XSync(mDisplay, False);
    }

private:
    Display* mDisplay;
    ::Window mWindow = 0;
    std::uint32_t mSerial = 0;
};

// The double-click time follows the desktop's settings manager while tessaly runs: two clicks
// on the title strip 0.7 s apart are no double click at 250 ms, zoom the window once the manager
// says 1500 ms, and are none again once another manager takes over saying 250 ms.
TEST(MouseOnDesktop, TheDoubleClickTimeFollowsTheSettingsManagerWhileTessalyRuns) {
    TESSALY_MOUSE_DESKTOP(desktop);
    desktop.setPreference("org/gnome/desktop/wm/preferences", "action-double-click-titlebar", "'toggle-maximize'");
    SettingsManager first(desktop.display(), 250);
    desktop.launch(kStill, {"--settings"});
    const auto settings = desktop.settingsWindow();
    ASSERT_TRUE(settings) << "the settings window did not show; tessaly said:\n" << desktop.log();
    const auto strip = [&](const ClientWindow& window) { return std::pair{window.x + window.width / 2, window.y + 18}; };
    const auto slowDoubleClick = [&](const ClientWindow& window) {
        const auto [x, y] = strip(window);
        desktop.input->click(x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        desktop.input->click(x, y);
    };
    const auto sizeStays = [&](const ClientWindow& was) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const auto now = desktop.shown();
        return now && now->width == was.width && now->height == was.height;
    };

    slowDoubleClick(*settings);
    EXPECT_TRUE(sizeStays(*settings)) << "two clicks 0.7 s apart made a double click at 250 ms";

    first.setDoubleClickTime(1500);
    slowDoubleClick(*settings);
    std::optional<ClientWindow> zoomed;
    EXPECT_TRUE(waitFor([&] { return (zoomed = desktop.shown()) && zoomed->width > settings->width + 100; }, 5))
        << "two clicks 0.7 s apart made no double click once the time was 1500 ms; tessaly said:\n" << desktop.log();
    ASSERT_TRUE(zoomed);
    desktop.screen->screenshotWhenStill({{zoomed->x + zoomed->width / 2, zoomed->y + 100}});

    SettingsManager second(desktop.display(), 250);
    slowDoubleClick(*zoomed);
    EXPECT_TRUE(sizeStays(*zoomed)) << "the new settings manager's 250 ms were not followed";
    const auto [x, y] = strip(*zoomed);
    desktop.doubleClick(x, y);
    EXPECT_TRUE(waitFor([&] { const auto back = desktop.shown(); return back && back->width == settings->width; }, 5))
        << "a quick double click did not put the window back";
    EXPECT_FALSE(desktop.app->termination()) << desktop.log();
}

// The dice wallpaper shown, the pointer out of the way while the dice fall; whether it showed.
bool showDice(MouseDesktop& desktop) {
    desktop.input->movePointer(1270, 890);
    desktop.launch(kDiceWallpaper, {});
    return waitFor([&] { return desktopWindowOf(desktop.display(), desktop.app->processIdentifier(), 1280, 900) != 0; }, 30);
}

// The screen once the dice rest (see diceAtRest); none when they do not.
std::optional<Bitmap> restingDice(MouseDesktop& desktop) {
    return diceAtRest([&] { return std::optional(desktop.screen->screenshot()); }, desktop.app->processIdentifier());
}

// A double click on the bare table of the dice wallpaper rolls every die: the dice fly and land
// elsewhere, all over the table. A single click there moves nothing. Told apart by how much of
// the table changed once the dice rest again: a roll moves all thirteen dice, while anything a
// click could do to one die (a push, a pick-up) changes a few tiles around it.
TEST(MouseOnDesktop, ADoubleClickOnTheDiceTableRollsTheDice) {
    TESSALY_MOUSE_DESKTOP(desktop);
    ASSERT_TRUE(showDice(desktop)) << "the dice wallpaper did not show; tessaly said:\n" << desktop.log();
    const auto first = restingDice(desktop);
    ASSERT_TRUE(first) << "the dice did not come to rest; tessaly said:\n" << desktop.log();
    keep(*first, "mouse-dice-before");
    const auto spot = bareTable(*first);
    ASSERT_TRUE(spot) << "the dice left no bare table to click";
    const auto [x, y] = *spot;
    // Resting over the bare table: the pointer's arrival pushes no die.
    desktop.input->movePointer(x, y);
    const auto parked = restingDice(desktop);
    ASSERT_TRUE(parked) << "the dice did not rest with the pointer over the table";

    desktop.input->click(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto clicked = restingDice(desktop);
    ASSERT_TRUE(clicked) << "the dice did not rest after a single click";
    EXPECT_LE(changedTiles(*parked, *clicked), 2) << "a single click on the bare table moved the dice";

    desktop.doubleClick(x, y);
    EXPECT_TRUE(waitFor([&] { return changedTiles(*clicked, desktop.screen->screenshot()) > 0; }, 10))
        << "nothing moved after a double click on the bare table";
    const auto rolled = restingDice(desktop);
    ASSERT_TRUE(rolled) << "the rolled dice did not come to rest";
    keep(*rolled, "mouse-dice-rolled");
    const int moved = changedTiles(*clicked, *rolled);
    EXPECT_GE(moved, 60) << "a double click on the bare table changed " << moved << " tiles; tessaly said:\n"
                         << desktop.log();
    EXPECT_FALSE(desktop.app->termination()) << desktop.log();
}

// A die picked up and carried up against the top of the screen stays in hand: carried on from
// there to a bare place of the table, it is still under the pointer there. (The screen's top row
// of pixels once counted as off the wallpaper, and the die fell from the hand up there.)
TEST(MouseOnDesktop, ADieCarriedAlongTheTopOfTheScreenStaysInHand) {
    TESSALY_MOUSE_DESKTOP(desktop);
    ASSERT_TRUE(showDice(desktop)) << "the dice wallpaper did not show; tessaly said:\n" << desktop.log();
    const auto resting = restingDice(desktop);
    ASSERT_TRUE(resting) << "the dice did not come to rest; tessaly said:\n" << desktop.log();
    const Bitmap& before = *resting;
    const auto die = dieOn(before);
    // A bare place in the lower half, well away from the top where a fallen die would lie.
    const auto bare = bareTable(before, before.height() / 2 + 80);
    ASSERT_TRUE(die && bare) << "no die, or no bare table to carry it to";
    // Light pixels within `half` of a point: a die there shows hundreds.
    const auto lightNear = [](const Bitmap& shot, std::pair<int, int> at, int half) {
        int light = 0;
        for (int y = std::max(0, at.second - half); y < std::min(shot.height(), at.second + half); ++y)
            for (int x = std::max(0, at.first - half); x < std::min(shot.width(), at.first + half); ++x) {
                const auto pixel = shot.pixel(x, y);
                light += std::max({pixel.r, pixel.g, pixel.b}) > 96;
            }
        return light;
    };
    // The pointer goes from `from` to `to` in steps of at most `step` pixels, 16 ms apart.
    const auto glide = [&](std::pair<int, int> from, std::pair<int, int> to, int step) {
        const int steps = std::max(1, std::max(std::abs(to.first - from.first), std::abs(to.second - from.second)) / step);
        for (int i = 1; i <= steps; ++i) {
            desktop.input->movePointer(from.first + (to.first - from.first) * i / steps,
                                       from.second + (to.second - from.second) * i / steps);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    };
    Display* display = desktop.display();
    desktop.input->movePointer(die->first, die->second);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Up to the top row and along it, then down to the bare place, the last stretch slowly.
    const std::pair top{std::clamp(die->first, 200, 1000), 0};
    const std::pair along{top.first + (top.first < 640 ? 240 : -240), 0};
    glide(*die, top, 12);
    glide(top, along, 8);
    glide(along, *bare, 16);
    // The die follows the pointer at its own pace, a slow machine's frames later: it is looked for
    // under the pointer until it is there, or for long enough that a die still in hand has come.
    Bitmap held;
    waitFor([&] { return lightNear(held = desktop.screen->screenshot(), *bare, 60) > 300; }, 30);
    keep(held, "mouse-dice-carried");
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(lightNear(before, *bare, 60), 0) << "the place chosen to carry the die to was not bare";
    EXPECT_GT(lightNear(held, *bare, 60), 300)
        << "the die carried along the top of the screen was not under the pointer at the end; tessaly said:\n"
        << desktop.log();
    EXPECT_FALSE(desktop.app->termination()) << desktop.log();
}

// How far the picture in `area` (x, y, width, height of root pixels) moved up from `before` to
// `after`: the shift that makes them agree best (the gallery moves whole pixels); none when no
// shift up to `most` makes them agree.
std::optional<int> movedUp(const Bitmap& before, const Bitmap& after, int x, int y, int width, int height, int most) {
    std::optional<int> best;
    long bestDiffering = -1;
    for (int shift = 0; shift <= most; ++shift) {
        long differing = 0, compared = 0;
        for (int row = y; row + shift < y + height; row += 2)
            for (int column = x; column < x + width; column += 2, ++compared) {
                const auto a = after.pixel(column, row), b = before.pixel(column, row + shift);
                differing += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
            }
        if (compared < 2000) break;
        if (bestDiffering < 0 || differing < bestDiffering) bestDiffering = differing, best = shift;
    }
    if (!best) return std::nullopt;
    return best;
}

// Ten notches of the wheel over the wallpaper gallery (its interactive wallpapers) move it by
// more than two rows: each notch moves it by a few lines, not by a point.
TEST(MouseOnDesktop, TenWheelNotchesMoveTheGalleryByRows) {
    TESSALY_MOUSE_DESKTOP(desktop);
    desktop.launch(kStill, {"--settings"});
    const auto settings = desktop.settingsWindow();
    ASSERT_TRUE(settings) << "the settings window did not show; tessaly said:\n" << desktop.log();
    ASSERT_TRUE(desktop.input->shortcut(XK_4));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    desktop.input->click(settings->x + 489, settings->y + 36); // the Interactive tab
    // The gallery's tiles: 215 pixels from one row to the next, five rows.
    constexpr int kRowPitch = 215;
    const int left = settings->x + 300, top = settings->y + 80, width = 780, height = 690;
    auto shot = desktop.screen->screenshotWhenStill({{left + 100, top + 400}, {left + 500, top + 500}}, 10);
    int moved = 0;
    for (int notch = 0; notch < 10; ++notch) {
        desktop.input->click(left + width / 2, top + height / 2, 5);
        auto next = desktop.screen->screenshotWhenStill({{left + 100, top + 300}, {left + 500, top + 100}});
        const auto step = movedUp(shot, next, left, top, width, height, kRowPitch);
        ASSERT_TRUE(step) << "notch " << notch;
        moved += *step;
        shot = std::move(next);
    }
    keep(shot, "mouse-gallery-scrolled");
    EXPECT_GE(moved, 2 * kRowPitch) << "ten notches moved the gallery " << moved << " pixels; tessaly said:\n" << desktop.log();
}

} // namespace
} // namespace mouse
} // namespace tessaly::testing
