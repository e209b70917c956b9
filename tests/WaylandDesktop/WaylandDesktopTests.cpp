// tessaly on a Wayland desktop with the layer shell: a headless sway of the test's own, native
// windows of another program beside tessaly, input through the compositor's virtual pointer and
// keyboard (our own pointer tool, wtype), pictures through grim, the clipboard through wl-paste.

#include "tests/WaylandDesktop/SwaySession.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Wayland/WaylandSession.hpp"
#include "Platform/Windowing/Wayland/WaylandWindowServer.hpp"
#include "Platform/Windowing/WindowServerFactory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>

namespace tessaly::testing {
namespace {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;

// A window in sway's tree: where it is and whether it has the focus.
struct SwayWindow {
    int x = 0, y = 0, width = 0, height = 0;
    bool focused = false;
};

std::optional<SwayWindow> findWindow(const nlohmann::json& node, const std::string& appId) {
    if (node.value("app_id", nlohmann::json()).is_string() && node["app_id"] == appId) {
        const auto& rect = node["rect"];
        return SwayWindow{rect["x"], rect["y"], rect["width"], rect["height"],
                          node.value("focused", false)};
    }
    for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
            for (const auto& child : node[children])
                if (auto found = findWindow(child, appId)) return found;
    return std::nullopt;
}

std::optional<SwayWindow> window(const SwaySession& sway, const std::string& appId) {
    const auto tree = sway.message({"-t", "get_tree", "-r"});
    if (!tree) return std::nullopt;
    return findWindow(nlohmann::json::parse(*tree, nullptr, false), appId);
}

bool isColor(platform::Rgba8 pixel, int r, int g, int b) {
    constexpr int kTolerance = 3;
    return std::abs(pixel.r - r) <= kTolerance && std::abs(pixel.g - g) <= kTolerance &&
           std::abs(pixel.b - b) <= kTolerance;
}

// How many pixels of `area` (x, y, width, height) differ from the same pixels of `before`.
int changedPixels(const Bitmap& before, const Bitmap& now, int x, int y, int width, int height) {
    int changed = 0;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) {
            const auto a = before.pixel(column, row), b = now.pixel(column, row);
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 24) ++changed;
        }
    return changed;
}

// tessaly on the session's compositor, with a scratch home and settings of the test's choice.
class App {
public:
    App(const SwaySession& sway, const std::string& settings,
        std::vector<std::string> arguments = {}) {
        auto environment = sway.clientEnvironment(mHome / "runtime");
        std::filesystem::create_directories(mHome / "runtime");
        std::filesystem::permissions(mHome / "runtime", std::filesystem::perms::owner_all);
        environment["HOME"] = mHome.path().string();
        environment["XDG_CONFIG_HOME"] = (mHome / "config").string();
        environment["XDG_DATA_HOME"] = (mHome / "data").string();
        environment["XDG_CACHE_HOME"] = (mHome / "cache").string();
        environment["LANG"] = "C.UTF-8";
        std::filesystem::create_directories(mHome / "config/tessaly");
        std::ofstream(mHome / "config/tessaly/tessaly.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>onboardingCompleted</key><true/>"
            << settings << "</dict></plist>\n";
        mProcess = Process::launch({.executable = TESSALY_APP_PATH,
                                    .arguments = std::move(arguments),
                                    .environment = environment,
                                    .standardOutput = ProcessStream::null,
                                    .standardError = ProcessStream::pipe,
                                    .onErrorLine = [log = mLog](std::string line) {
                                        std::lock_guard lock(log->mutex);
                                        log->text += line + "\n";
                                    }});
    }
    ~App() {
        if (!mProcess->termination()) {
            mProcess->sendSignal(SIGTERM);
            if (!mProcess->waitFor(5)) mProcess->kill();
        }
    }
    Process& process() { return *mProcess; }
    std::string log() const {
        std::lock_guard lock(mLog->mutex);
        return mLog->text;
    }

private:
    struct Log {
        std::mutex mutex;
        std::string text;
    };
    TemporaryDirectory mHome;
    std::shared_ptr<Log> mLog = std::make_shared<Log>();
    std::shared_ptr<Process> mProcess;
};

constexpr const char* kRain = "<key>weather.rainOn</key><true/>";
constexpr const char* kSkyWithoutRain = "<key>weather.rainOn</key><false/><key>sky.on</key><true/>";

#define TESSALY_NEEDS_SWAY(sway)                                                                   \
    if (!(sway).isRunning()) GTEST_SKIP() << "no Wayland compositor: " << (sway).failure();        \
    if (programOnPath("grim").empty())                                                             \
    GTEST_SKIP() << "grim is not installed (scripts/setup installs it)"

// In a Wayland session whose compositor offers the layer shell the native server is the one
// chosen, and its screens are the compositor's outputs in global bottom-left points.
TEST(WaylandDesktop, TheNativeServerIsChosenWhereTheLayerShellIsOffered) {
    SwaySession sway({});
    TESSALY_NEEDS_SWAY(sway);
    ASSERT_TRUE(sway.message({"create_output"}));
    ASSERT_TRUE(
        sway.message({"output", "HEADLESS-2", "resolution", "320x240", "position", "640", "0"}));
    EXPECT_TRUE(platform::waylandLayerShellAvailable(sway.waylandDisplay()));
    EXPECT_FALSE(platform::waylandLayerShellAvailable(sway.waylandDisplay() + "-none"));
    // This test's own process: the session is the test's sway, without an X display.
    setenv("WAYLAND_DISPLAY", sway.waylandDisplay().c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("TESSALY_WINDOW_SERVER");
    platform::MainLoop loop;
    platform::NotificationCenter centre;
    const auto server = std::dynamic_pointer_cast<platform::WaylandWindowServer>(
        platform::makeWindowServer(loop, centre, platform::WindowServerChoice::automatic));
    ASSERT_TRUE(server) << "the automatic choice was not the native Wayland server";
    const auto screens = server->screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].frame, (platform::Rect{0, 0, 640, 480}));
    EXPECT_EQ(screens[1].frame, (platform::Rect{640, 240, 320, 240}));
    EXPECT_NE(screens[0].displayID, screens[1].displayID);
}

// Rain falls over the native windows, and a click goes through it to the window under it, which
// takes the focus.
TEST(WaylandDesktop, AClickThroughTheWeatherFocusesTheNativeWindowUnderIt) {
    SwaySession sway({});
    TESSALY_NEEDS_SWAY(sway);
    std::atomic<int> presses{0};
    sway.startClient("left", "ff0000", [&](const std::string& line) {
        if (line == "press") ++presses;
    });
    ASSERT_TRUE(waitUntil([&] { return window(sway, "left").has_value(); }, 10))
        << "the first window did not open";
    sway.startClient("right", "0000ff");
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto right = window(sway, "right");
            return right && right->focused;
        },
        10))
        << "the second window did not open with the focus";
    const auto left = *window(sway, "left");
    App app(sway, kRain);
    // Drops show over the left window: pixels there are no longer its own red.
    const bool raining = waitUntil(
        [&] {
            const auto shot = sway.screenshot();
            if (!shot) return false;
            int drops = 0;
            for (int y = left.y; y < left.y + left.height; y += 2)
                for (int x = left.x; x < left.x + left.width; x += 2)
                    drops += !isColor(shot->pixel(x, y), 255, 0, 0);
            return drops > 20;
        },
        30);
    ASSERT_TRUE(raining) << "no rain showed over the native window; tessaly said:\n" << app.log();
    ASSERT_TRUE(sway.point(left.x + left.width / 2, left.y + left.height / 2, true));
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto now = window(sway, "left");
            return now && now->focused;
        },
        10))
        << "the click under the weather did not focus the window there";
    EXPECT_TRUE(waitUntil([&] { return presses > 0; }, 10))
        << "the window under the weather did not get the click";
    EXPECT_FALSE(app.process().termination()) << "tessaly ended:\n" << app.log();
}

// The sky is drawn over the bare desktop and behind every window: a native window keeps its own
// pixels, the desktop around it shows the sky.
TEST(WaylandDesktop, TheSkyLiesBehindNativeWindows) {
    SwaySession sway(
        {.configuration = {"for_window [app_id=\"floating\"] floating enable, resize set 200 150, "
                           "move position 100 100"}});
    TESSALY_NEEDS_SWAY(sway);
    sway.startClient("floating", "ff0000");
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto shown = window(sway, "floating");
            return shown && shown->x == 100;
        },
        10))
        << "the native window did not open where asked";
    std::optional<Bitmap> bare;
    ASSERT_TRUE(waitUntil(
        [&] { return (bare = sway.screenshot()) && isColor(bare->pixel(200, 175), 255, 0, 0); },
        10));
    App app(sway, kSkyWithoutRain);
    std::optional<Bitmap> shot;
    // The sky fills the desktop below the window (more than half of it changes from the bare one).
    const bool sky = waitUntil(
        [&] {
            return (shot = sway.screenshot()) &&
                   changedPixels(*bare, *shot, 320, 260, 320, 220) > 320 * 220 / 2;
        },
        30);
    ASSERT_TRUE(sky) << "no sky showed on the desktop; tessaly said:\n" << app.log();
    int covered = 0;
    for (int y = 101; y < 249; y += 3)
        for (int x = 101; x < 299; x += 3)
            covered += !isColor(shot->pixel(x, y), 255, 0, 0);
    EXPECT_EQ(covered, 0) << "the sky covered the native window";
}

// Each output gets weather of its own, a second one made while the compositor runs included.
TEST(WaylandDesktop, EveryOutputGetsItsOwnWeather) {
    SwaySession sway({});
    TESSALY_NEEDS_SWAY(sway);
    ASSERT_TRUE(sway.message({"create_output"}));
    ASSERT_TRUE(
        sway.message({"output", "HEADLESS-2", "resolution", "640x480", "position", "640", "0"}));
    std::map<std::string, Bitmap> bare;
    for (const std::string output : {"HEADLESS-1", "HEADLESS-2"}) {
        auto shot = sway.screenshot(output);
        ASSERT_TRUE(shot) << "grim could not take " << output;
        bare[output] = std::move(*shot);
    }
    App app(sway, kRain);
    for (const auto& [output, before] : bare) {
        const bool raining = waitUntil(
            [&, &output = output, &before = before] {
                const auto shot = sway.screenshot(output);
                return shot && changedPixels(before, *shot, 0, 0, 640, 480) > 100;
            },
            30);
        EXPECT_TRUE(raining) << "no rain on " << output << "; tessaly said:\n" << app.log();
    }
}

// The settings window is a native toplevel: a click puts the keyboard in its link field, typed
// text (Shift, punctuation, a dead key's accented letter) comes in whole and goes out to other
// programs through the clipboard, what they copy is pasted in, and Control+W closes the window
// while tessaly keeps running.
TEST(WaylandDesktop, TypingIntoTheSettingsWindowKeepsEveryCharacter) {
    SwaySession sway(
        {.width = 1280,
         .height = 900,
         .configuration = {"for_window [app_id=\"app.tessaly.Tessaly\"] floating enable"}});
    TESSALY_NEEDS_SWAY(sway);
    for (const char* program : {"wtype", "wl-paste", "wl-copy"})
        if (programOnPath(program).empty())
            GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    App app(sway, "<key>weather.rainOn</key><false/>", {"--settings"});
    std::optional<SwayWindow> settings;
    ASSERT_TRUE(waitUntil(
        [&] { return (settings = window(sway, "app.tessaly.Tessaly")) && settings->width > 0; },
        30))
        << "the settings window did not open; tessaly said:\n"
        << app.log();
    // The keyboard comes and goes with wtype's virtual one: each run waits for it to arrive.
    const auto type = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-s", "1500"});
        return sway.run("wtype", arguments).has_value();
    };
    // The Sound section, whose link field heads the page.
    ASSERT_TRUE(type({"-M", "ctrl", "-k", "6", "-m", "ctrl"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(sway.point(settings->x + 520, settings->y + 325, true));
    // The accent comes through a dead key, composed by the locale's Compose sequences.
    ASSERT_TRUE(type(
        {"Ab?!", "-k", "dead_acute", "-k", "e", "-M", "ctrl", "-k", "a", "-k", "c", "-m", "ctrl"}));
    std::optional<std::string> copied;
    waitUntil([&] { return (copied = sway.run("wl-paste", {"-n"})) && *copied == "Ab?!é"; }, 10);
    EXPECT_EQ(copied.value_or("(nothing)"), "Ab?!é") << "tessaly said:\n" << app.log();

    // And back: what another program copies is pasted into the field.
    TemporaryDirectory copierRuntime;
    const auto copier =
        Process::launch({.executable = programOnPath("wl-copy"),
                         .arguments = {"--foreground", "Pasted from elsewhere"},
                         .environment = sway.clientEnvironment(copierRuntime.path()),
                         .standardOutput = ProcessStream::null,
                         .standardError = ProcessStream::null});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(type({"-M", "ctrl", "-k", "a", "-k", "v", "-k", "a", "-k", "c", "-m", "ctrl"}));
    waitUntil(
        [&] {
            return (copied = sway.run("wl-paste", {"-n"})) && *copied == "Pasted from elsewhere";
        },
        10);
    EXPECT_EQ(copied.value_or("(nothing)"), "Pasted from elsewhere") << "tessaly said:\n"
                                                                     << app.log();
    if (copier->isRunning()) copier->kill();

    ASSERT_TRUE(type({"-M", "ctrl", "-k", "w", "-m", "ctrl"}));
    EXPECT_TRUE(waitUntil([&] { return !window(sway, "app.tessaly.Tessaly"); }, 10))
        << "Control+W did not close the settings window";
    EXPECT_FALSE(app.process().termination()) << "closing the settings window ended tessaly:\n"
                                              << app.log();
}

// Text selected in a field of the settings window is the primary selection other programs read,
// and a middle click in the field pastes what another program selected.
TEST(WaylandDesktop, SelectedTextIsThePrimarySelectionAndAMiddleClickPastesOthers) {
    SwaySession sway(
        {.width = 1280,
         .height = 900,
         .configuration = {"for_window [app_id=\"app.tessaly.Tessaly\"] floating enable"}});
    TESSALY_NEEDS_SWAY(sway);
    for (const char* program : {"wtype", "wl-paste", "wl-copy"})
        if (programOnPath(program).empty())
            GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    App app(sway, "<key>weather.rainOn</key><false/>", {"--settings"});
    std::optional<SwayWindow> settings;
    ASSERT_TRUE(waitUntil(
        [&] { return (settings = window(sway, "app.tessaly.Tessaly")) && settings->width > 0; },
        30))
        << "the settings window did not open; tessaly said:\n"
        << app.log();
    const auto type = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-s", "1500"});
        return sway.run("wtype", arguments).has_value();
    };
    // The Sound section's link field, as in the typing test.
    ASSERT_TRUE(type({"-M", "ctrl", "-k", "6", "-m", "ctrl"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const int fieldX = settings->x + 520, fieldY = settings->y + 325;
    ASSERT_TRUE(sway.point(fieldX, fieldY, true));
    ASSERT_TRUE(type({"Chosen words", "-M", "ctrl", "-k", "a", "-m", "ctrl"}));
    std::optional<std::string> selected;
    waitUntil([&] { return (selected = sway.run("wl-paste", {"--primary", "-n"})) &&
                           *selected == "Chosen words"; },
              10);
    EXPECT_EQ(selected.value_or("(nothing)"), "Chosen words") << "tessaly said:\n" << app.log();

    // Another program selects text; a middle click in the field pastes it there.
    TemporaryDirectory selectorRuntime;
    const auto selector =
        Process::launch({.executable = programOnPath("wl-copy"),
                         .arguments = {"--primary", "--foreground", "From elsewhere"},
                         .environment = sway.clientEnvironment(selectorRuntime.path()),
                         .standardOutput = ProcessStream::null,
                         .standardError = ProcessStream::null});
    ASSERT_TRUE(waitUntil([&] { return sway.run("wl-paste", {"--primary", "-n"}) ==
                                       std::optional<std::string>("From elsewhere"); },
                          10));
    ASSERT_TRUE(sway.middleClick(fieldX, fieldY));
    // What the field holds now, read back through the clipboard.
    ASSERT_TRUE(type({"-M", "ctrl", "-k", "a", "-k", "c", "-m", "ctrl"}));
    std::optional<std::string> field;
    waitUntil([&] { return (field = sway.run("wl-paste", {"-n"})) &&
                           field->find("From elsewhere") != std::string::npos; },
              10);
    EXPECT_NE(field.value_or("").find("From elsewhere"), std::string::npos)
        << "the field holds \"" << field.value_or("(nothing)") << "\"; tessaly said:\n"
        << app.log();
    if (selector->isRunning()) selector->kill();
}

// Control+Q in a window of tessaly's quits it, with status 0, and its surfaces leave the desktop.
TEST(WaylandDesktop, ControlQQuits) {
    SwaySession sway(
        {.width = 1280,
         .height = 900,
         .configuration = {"for_window [app_id=\"app.tessaly.Tessaly\"] floating enable"}});
    TESSALY_NEEDS_SWAY(sway);
    if (programOnPath("wtype").empty())
        GTEST_SKIP() << "wtype is not installed (scripts/setup installs it)";
    App app(sway, kRain, {"--settings"});
    ASSERT_TRUE(waitUntil([&] { return window(sway, "app.tessaly.Tessaly").has_value(); }, 30))
        << "the settings window did not open; tessaly said:\n"
        << app.log();
    ASSERT_TRUE(sway.run("wtype", {"-s", "1500", "-M", "ctrl", "-k", "q", "-m", "ctrl"}));
    EXPECT_EQ(app.process().waitFor(15), (platform::ProcessTermination{.status = 0}))
        << "Control+Q did not quit:\n"
        << app.log();
    EXPECT_FALSE(window(sway, "app.tessaly.Tessaly")) << "the settings window stayed";
}

} // namespace
} // namespace tessaly::testing
