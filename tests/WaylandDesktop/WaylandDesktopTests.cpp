// tessaly on a Wayland desktop with the layer shell: a headless sway of the test's own, native
// windows of another program beside tessaly, input through the compositor's virtual pointer and
// keyboard (our own pointer tool, wtype), pictures through grim, the clipboard through wl-paste.

#include "tests/WaylandDesktop/ChangedPixels.hpp"
#include "tests/WaylandDesktop/App.hpp"
#include "tests/WaylandDesktop/SwaySession.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Wayland/WaylandSession.hpp"
#include "Platform/Windowing/Wayland/WaylandWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServerFactory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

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

constexpr const char* kRain = "<key>weather.rainOn</key><true/>";
constexpr const char* kSkyWithoutRain = "<key>weather.rainOn</key><false/><key>sky.on</key><true/>";

// The zen garden as the wallpaper, and nothing else that moves.
constexpr const char* kZenGardenWallpaper =
    "<key>wallpaper.on</key><true/><key>wallpaper.selected</key><string>zen-garden</string>"
    "<key>wallpaper.followsPreset</key><false/><key>wallpaper.followsTime</key><false/>"
    "<key>wallpaper.lockScreen</key><false/><key>weather.rainOn</key><false/>"
    "<key>weather.snowOn</key><false/><key>weather.firefliesOn</key><false/>"
    "<key>weather.glassDropsOn</key><false/><key>sound.ambientOn</key><false/>";

// How many lines of `log` hold `text`.
int linesWith(const std::string& log, const std::string& text) {
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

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
    // The keyboard comes and goes with wtype's virtual one, and tessaly hears keys only once it
    // has bound it: on a loaded machine a run's keys have come before that (tessaly drew on,
    // untouched). Control+Q goes again then; one that comes while tessaly quits changes nothing.
    std::optional<platform::ProcessTermination> ended;
    for (int attempt = 0; attempt < 4 && !ended; ++attempt) {
        ASSERT_TRUE(sway.run("wtype", {"-s", "1500", "-M", "ctrl", "-k", "q", "-m", "ctrl"}));
        ended = app.process().waitFor(15);
    }
    EXPECT_EQ(ended, (platform::ProcessTermination{.status = 0})) << "Control+Q did not quit:\n"
                                                                  << app.log();
    EXPECT_FALSE(window(sway, "app.tessaly.Tessaly")) << "the settings window stayed";
}

// A scene wallpaper shows the scene's pixels over the desktop, its frames going to the
// compositor through an EGL surface; it presents frame after frame while the pointer drags over
// it, and none once it has come to rest (frames counted by tessaly's debug lines).
TEST(WaylandDesktop, ASceneWallpaperPresentsWhileDraggedAndNothingAtRest) {
    SwaySession sway({});
    TESSALY_NEEDS_SWAY(sway);
    const auto bare = sway.screenshot();
    ASSERT_TRUE(bare) << "grim could not take the bare desktop";
    App app(sway, kZenGardenWallpaper, {}, {{"TESSALY_LOG_LEVEL", "debug"}});
    const auto frames = [&] { return linesWith(app.log(), " presented ("); };
    // Most of the desktop changes, and not to one colour (a still picture may come first), once
    // frames went through the EGL surface.
    std::optional<Bitmap> shot;
    int spread = 0;
    const bool shown = waitUntil(
        [&] {
            if (linesWith(app.log(), " presented (egl)") == 0 || !(shot = sway.screenshot()) ||
                changedPixels(*bare, *shot, 0, 0, 640, 480) <= 640 * 480 * 3 / 4)
                return false;
            int darkest = 255 * 3, brightest = 0;
            for (int y = 0; y < 480; y += 4)
                for (int x = 0; x < 640; x += 4) {
                    const auto pixel = shot->pixel(x, y);
                    darkest = std::min(darkest, pixel.r + pixel.g + pixel.b);
                    brightest = std::max(brightest, pixel.r + pixel.g + pixel.b);
                }
            spread = brightest - darkest;
            return spread > 30;
        },
        40);
    ASSERT_TRUE(shown) << "the scene did not cover the desktop through an EGL surface (brightness "
                          "spread "
                       << spread << "); tessaly said:\n"
                       << app.log();

    // At rest: three seconds in a row without a frame, once the opening motion is over.
    const auto comesToRest = [&] {
        return waitUntil(
            [&] {
                const int before = frames();
                std::this_thread::sleep_for(std::chrono::seconds(3));
                return frames() == before;
            },
            60);
    };
    ASSERT_TRUE(comesToRest()) << "the scene never came to rest; tessaly said:\n" << app.log();

    // Dragged round the middle of the screen for eight seconds: frames come while it drags. A
    // loaded machine has been seen to lose a whole drag (no frames at all), and once the frames
    // of a drag's second half: one more drag is tried then.
    int beforeDrag = 0, afterDrag = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        beforeDrag = frames();
        std::atomic<bool> dragged{false};
        std::thread dragger([&] { dragged = sway.drag(320, 240, 120, 8); });
        dragger.join();
        afterDrag = frames();
        ASSERT_TRUE(dragged) << "the virtual pointer could not drag";
        if (afterDrag - beforeDrag >= 6) break;
    }
    EXPECT_GE(afterDrag - beforeDrag, 6) << "no frames came while the pointer dragged";

    EXPECT_TRUE(comesToRest()) << "the scene did not come to rest after the drag";
    EXPECT_FALSE(app.process().termination()) << "tessaly ended:\n" << app.log();
}

// A display link of an output ticks with the compositor's frames: on a timer while the output
// shows no surface of ours, then with the frame callbacks of our background surface there; not
// at all while a full-screen native window hides that surface (the compositor shows none of its
// frames), again once it is gone; and never while paused, when nothing goes to the compositor
// either.
TEST(WaylandDesktop, DisplayLinksTickWithTheCompositorsFrames) {
    SwaySession sway({});
    TESSALY_NEEDS_SWAY(sway);
    platform::MainLoop loop;
    platform::NotificationCenter centre;
    const auto server = platform::WaylandWindowServer::connect(loop, centre, sway.waylandDisplay());
    ASSERT_TRUE(server);
    const auto screens = server->screens();
    ASSERT_FALSE(screens.empty());
    int ticks = 0;
    const auto link =
        server->makeDisplayLink(screens[0], [&](const platform::DisplayLinkFrame&) { ++ticks; });
    const auto ticksCome = [&] {
        const int before = ticks;
        return loop.runUntil([&] { return ticks >= before + 10; }, 15);
    };
    EXPECT_TRUE(ticksCome()) << "no ticks without a surface on the output";

    auto background = std::make_shared<platform::Window>(server, screens[0].frame);
    background->setLevel(platform::WindowLevel::kDesktop);
    background->setIgnoresMouseEvents(true);
    background->setBackgroundColor(platform::Color::rgb(0.8f, 0.1f, 0.1f));
    background->orderFront();
    ASSERT_TRUE(loop.runUntil([&] { return server->framesPresented() > 0; }, 15));
    EXPECT_TRUE(ticksCome()) << "no ticks with the background surface shown";

    sway.startClient("cover", "00ff00");
    ASSERT_TRUE(waitUntil([&] { return window(sway, "cover").has_value(); }, 10));
    ASSERT_TRUE(sway.message({"[app_id=cover]", "fullscreen", "enable"}));
    std::optional<Bitmap> shot;
    ASSERT_TRUE(waitUntil(
        [&] {
            loop.runFor(0.1);
            return (shot = sway.screenshot()) && isColor(shot->pixel(320, 240), 0, 255, 0);
        },
        10))
        << "the native window did not cover the output";
    loop.runFor(0.5);
    int before = ticks;
    loop.runFor(2);
    EXPECT_LE(ticks - before, 1) << "the link ticked while the compositor showed none of our frames";
    ASSERT_TRUE(sway.message({"[app_id=cover]", "kill"}));
    EXPECT_TRUE(ticksCome()) << "the ticks did not come back with the surface shown again";

    link->setPaused(true);
    loop.runFor(0.2);
    before = ticks;
    const auto framesBefore = server->framesPresented();
    loop.runFor(2);
    EXPECT_EQ(ticks, before) << "a paused link ticked";
    EXPECT_EQ(server->framesPresented(), framesBefore);
    link->setPaused(false);
    EXPECT_TRUE(ticksCome()) << "the link did not tick again once resumed";
}

// A window that is one opaque frame over all of it, as a scene wallpaper is, shows that frame
// upright over the whole output, stretched from the half size it was rendered at: through an EGL
// surface where the GPU context is on the connection, through shared memory when asked.
TEST(WaylandDesktop, AWindowOfOneOpaqueFrameShowsItUprightAndStretched) {
    SwaySession sway({});
    TESSALY_NEEDS_SWAY(sway);
    // Shared memory first: the GPU context, once made on a connection, stays on it.
    for (const bool throughEgl : {false, true}) {
        SCOPED_TRACE(throughEgl ? "through EGL" : "through shared memory");
        if (throughEgl)
            unsetenv("TESSALY_WAYLAND_PRESENT");
        else
            setenv("TESSALY_WAYLAND_PRESENT", "shm", 1);
        platform::MainLoop loop;
        platform::NotificationCenter centre;
        const auto server =
            platform::WaylandWindowServer::connect(loop, centre, sway.waylandDisplay());
        ASSERT_TRUE(server);
        const auto screen = server->screens().at(0);
        // 320 x 240: the top half red, the bottom half blue (BGRA bytes).
        const auto frame = platform::SharedSurface::make(320, 240);
        ASSERT_TRUE(frame);
        frame->lock(platform::SharedSurface::LockMode::readWrite);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                auto* pixel = frame->baseAddress() + frame->bytesPerRow() * std::size_t(y) + x * 4;
                const bool top = y < 120;
                pixel[0] = top ? 0 : 255, pixel[1] = 0, pixel[2] = top ? 255 : 0, pixel[3] = 255;
            }
        frame->unlock(platform::SharedSurface::LockMode::readWrite);
        auto background = std::make_shared<platform::Window>(server, screen.frame);
        background->setLevel(platform::WindowLevel::kDesktop);
        background->setIgnoresMouseEvents(true);
        const auto layer = platform::Layer::make(server->animationContext());
        layer->setFrame({0, 0, screen.frame.width, screen.frame.height});
        layer->setContentsGravity(platform::ContentsGravity::resize);
        layer->setContents(platform::LayerContents(frame));
        background->contentLayer()->addSublayer(layer);
        background->orderFront();
        ASSERT_TRUE(loop.runUntil(
            [&] {
                return throughEgl ? server->framesPresentedThroughEgl() > 0
                                  : server->framesPresented() > 0;
            },
            15));
        if (!throughEgl) {
            EXPECT_EQ(server->framesPresentedThroughEgl(), 0u);
        }
        std::optional<Bitmap> shot;
        const auto shows = [&] {
            loop.runFor(0.1);
            if (!(shot = sway.screenshot())) return false;
            for (const auto& [x, y] : {std::pair{2, 2}, {637, 2}, {320, 200}})
                if (!isColor(shot->pixel(x, y), 255, 0, 0)) return false;
            for (const auto& [x, y] : {std::pair{2, 477}, {637, 477}, {320, 280}})
                if (!isColor(shot->pixel(x, y), 0, 0, 255)) return false;
            return true;
        };
        EXPECT_TRUE(waitUntil(shows, 10))
            << "corners and middle, top then bottom: " << int(shot->pixel(2, 2).r) << ","
            << int(shot->pixel(2, 2).b) << " " << int(shot->pixel(2, 477).r) << ","
            << int(shot->pixel(2, 477).b);
        background->orderOut();
        loop.runFor(0.2);
    }
}

} // namespace
} // namespace tessaly::testing
