// tessaly on Wayland desktops as people set them up: a wallpaper program that started first
// (swaybg, which sway's own configuration starts), the status panel opened from the tray over the
// weather, and sessions whose display cannot be reached. The built program is run as a user
// would, and what shows is read from grim's screenshots, what a native window hears from the
// window itself, and what tessaly says from its standard error and exit status.

#include "tests/WaylandDesktop/ChangedPixels.hpp"
#include "tests/WaylandDesktop/App.hpp"
#include "tests/WaylandDesktop/SessionBus.hpp"
#include "tests/WaylandDesktop/StandInDesktop.hpp"
#include "tests/WaylandDesktop/SwaySession.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches.
namespace configured {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;

// The share of the pixels of an area (x, y, width, height) of a picture within a few steps of a
// colour, every second pixel looked at.
double shareOf(const Bitmap& shot, int x, int y, int width, int height, int r, int g, int b) {
    int near = 0, all = 0;
    for (int row = y; row < y + height; row += 2)
        for (int column = x; column < x + width; column += 2) {
            const auto pixel = shot.pixel(column, row);
            near += std::abs(pixel.r - r) + std::abs(pixel.g - g) + std::abs(pixel.b - b) < 24;
            ++all;
        }
    return all ? double(near) / all : 0;
}

// sway's tree: whether a window of an application id has the focus, and where it is.
struct Shown {
    int x = 0, y = 0, width = 0, height = 0;
    bool focused = false;
};
std::optional<Shown> swayWindow(const SwaySession& sway, const std::string& appId) {
    const auto tree = sway.message({"-t", "get_tree", "-r"});
    if (!tree) return std::nullopt;
    std::optional<Shown> found;
    const std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
        if (node.value("app_id", nlohmann::json()).is_string() && node["app_id"] == appId)
            found = Shown{node["rect"]["x"], node["rect"]["y"], node["rect"]["width"], node["rect"]["height"],
                          node.value("focused", false)};
        for (const char* children : {"nodes", "floating_nodes"})
            if (node.contains(children))
                for (const auto& child : node[children]) visit(child);
    };
    visit(nlohmann::json::parse(*tree, nullptr, false));
    return found;
}

// A program of the session run until the test ends (swaybg, a bar).
class Running {
public:
    Running(const SwaySession& sway, const std::string& program, std::vector<std::string> arguments,
            const std::map<std::string, std::string>& extraEnvironment = {}) {
        auto environment = sway.clientEnvironment(mRuntime.path());
        for (const auto& [name, value] : extraEnvironment)
            environment[name] = value;
        mProcess = Process::launch({.executable = programOnPath(program),
                                    .arguments = std::move(arguments),
                                    .environment = environment,
                                    .standardOutput = ProcessStream::null,
                                    .standardError = ProcessStream::null});
    }
    ~Running() {
        if (mProcess->isRunning()) {
            mProcess->terminate();
            if (!mProcess->waitFor(5)) mProcess->kill();
        }
    }
    bool isRunning() const { return mProcess->isRunning(); }

private:
    TemporaryDirectory mRuntime;
    std::shared_ptr<Process> mProcess;
};

#define TESSALY_NEEDS_SWAY_WITH(sway, ...)                                                         \
    if (!(sway).isRunning()) GTEST_SKIP() << "no Wayland compositor: " << (sway).failure();        \
    for (const char* program : {"grim", __VA_ARGS__})                                              \
        if (programOnPath(program).empty())                                                        \
            GTEST_SKIP() << program << " is not installed (scripts/setup installs it)"

constexpr int kMagenta[3] = {255, 0, 255};

// With swaybg showing its colour first, tessaly's sky and a scene wallpaper each cover the desktop
// behind a native window, never black while the scene starts, and swaybg's colour is back once
// tessaly quits; with tessaly's own wallpaper and sky off, swaybg's colour stays while it runs.
TEST(WaylandDesktopAsConfigured, TheSkyAndWallpapersShowOverAWallpaperProgramThatStartedFirst) {
    SwaySession sway({.configuration = {"for_window [app_id=\"floating\"] floating enable, resize set 200 150, "
                                        "move position 100 100"}});
    TESSALY_NEEDS_SWAY_WITH(sway, "swaybg");
    Running swaybg(sway, "swaybg", {"-c", "#ff00ff"});
    const auto magenta = [&](const Bitmap& shot) {
        return shareOf(shot, 320, 260, 320, 220, kMagenta[0], kMagenta[1], kMagenta[2]);
    };
    std::optional<Bitmap> shot;
    ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && magenta(*shot) > 0.95; }, 10))
        << "swaybg did not show its colour";
    sway.startClient("floating", "ff0000");
    ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && shareOf(*shot, 110, 110, 180, 130, 255, 0, 0) > 0.95; },
                          10))
        << "the native window did not open where asked";

    struct Case {
        const char* name;
        std::string settings;
    };
    const std::string still = "<key>weather.rainOn</key><false/><key>weather.snowOn</key><false/>"
                              "<key>weather.firefliesOn</key><false/><key>weather.glassDropsOn</key><false/>"
                              "<key>sound.ambientOn</key><false/>";
    for (const auto& [name, settings] : std::vector<Case>{
             {"sky", still + "<key>sky.on</key><true/><key>wallpaper.on</key><false/>"},
             {"scene", still + "<key>sky.on</key><false/><key>wallpaper.on</key><true/>"
                               "<key>wallpaper.selected</key><string>zen-garden</string>"
                               "<key>wallpaper.followsPreset</key><false/><key>wallpaper.followsTime</key><false/>"
                               "<key>wallpaper.lockScreen</key><false/>"}}) {
        {
            App app(sway, settings, {}, {{"SWAYSOCK", sway.ipcSocket()}});
            // swaybg's colour goes from the desktop; the native window keeps its own.
            const bool covered = waitUntil([&] { return (shot = sway.screenshot()) && magenta(*shot) < 0.05; }, 30);
            ASSERT_TRUE(covered) << name << " did not show over swaybg; tessaly said:\n" << app.log();
            EXPECT_GT(shareOf(*shot, 110, 110, 180, 130, 255, 0, 0), 0.95) << name << " covered the native window";
            // The still, then the scene's first picture, with no black between them however
            // late the scene's picture comes.
            int black = 0;
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
                 std::chrono::steady_clock::now() < until;)
                if ((shot = sway.screenshot()) && shareOf(*shot, 320, 260, 320, 220, 0, 0, 0) > 0.5) ++black;
            EXPECT_EQ(black, 0) << name << " went black before its picture";
            app.process().sendSignal(SIGTERM);
            EXPECT_TRUE(app.process().waitFor(20)) << app.log();
        }
        EXPECT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && magenta(*shot) > 0.95; }, 10))
            << "swaybg's colour did not come back after " << name;
        ASSERT_TRUE(swaybg.isRunning());
    }

    // Neither the sky nor a wallpaper of tessaly's: swaybg's colour stays under the rain.
    App app(sway, "<key>weather.rainOn</key><true/><key>sky.on</key><false/><key>wallpaper.on</key><false/>", {},
            {{"SWAYSOCK", sway.ipcSocket()}});
    const auto bare = sway.screenshot();
    ASSERT_TRUE(bare);
    ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && changedPixels(*bare, *shot, 0, 0, 640, 480) > 50; },
                          30))
        << "no rain fell; tessaly said:\n" << app.log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    shot = sway.screenshot();
    ASSERT_TRUE(shot);
    EXPECT_GT(magenta(*shot), 0.8) << "swaybg's colour went with tessaly's wallpaper off";
}

// In a KDE Plasma session the desktop shell's desktop, with its icons, lies under the sky: nothing
// the user cannot see acts on input. A stand-in desktop on the background layer, made again at
// each press as KWin raises Plasma's desktop window, keeps the presses on an "icon" in its
// top-left corner. With the sky on, clicks and a double click there reach nothing and the sky
// stays; a right click on the sky sets it aside, so the desktop shows and its icon and menu take
// the clicks; a click on tessaly's status item brings the sky back over it, and the icon hears
// nothing again; with the sky off, every click reaches it. The session is KDE's, without sway's
// socket: tessaly cannot ask sway which way it stacks new surfaces.
TEST(WaylandDesktopAsConfigured, OnPlasmaNothingUnderTheSkyTakesAClick) {
    SessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no session bus could start";
    SwaySession sway({.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}});
    TESSALY_NEEDS_SWAY_WITH(sway);
    // The icon: a 96-point square at the top-left corner.
    constexpr int kIcon = 96;
    std::mutex pressMutex;
    std::vector<std::uint32_t> onIcon;
    StandInSurface desktop(sway, {.width = 640,
                                  .height = 480,
                                  .color = 0xffff00ff,
                                  .remadeWhenPressed = true,
                                  .onPress = [&](std::uint32_t button, int x, int y) {
                                      std::lock_guard lock(pressMutex);
                                      if (x < kIcon && y < kIcon) onIcon.push_back(button);
                                  }});
    const auto iconHeard = [&] {
        std::lock_guard lock(pressMutex);
        return onIcon;
    };
    const auto forget = [&] {
        std::lock_guard lock(pressMutex);
        onIcon.clear();
    };
    ASSERT_TRUE(waitUntil([&] { return desktop.isShown(); }, 10)) << "the stand-in desktop did not show";
    std::optional<Bitmap> shot;
    const auto magenta = [&] { return shareOf(*shot, 0, 0, 640, 480, kMagenta[0], kMagenta[1], kMagenta[2]); };
    ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && magenta() > 0.95; }, 10));
    ASSERT_TRUE(sway.point(40, 40, true));
    ASSERT_TRUE(waitUntil([&] { return iconHeard().size() == 1; }, 10)) << "the icon did not hear a click without tessaly";
    forget();

    const std::string quiet = "<key>weather.rainOn</key><true/><key>sound.ambientOn</key><false/>";
    {
        App app(sway, quiet + "<key>sky.on</key><true/><key>wallpaper.on</key><false/>", {},
                {{"XDG_CURRENT_DESKTOP", "KDE"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
        ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && magenta() < 0.05; }, 30))
            << "the sky did not show over the desktop; tessaly said:\n" << app.log();
        // Clicks where the hidden icon lies, a double click and one elsewhere reach nothing.
        ASSERT_TRUE(sway.point(40, 40, true));
        ASSERT_TRUE(sway.doubleClick(50, 30));
        ASSERT_TRUE(sway.point(320, 240, true));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(iconHeard(), std::vector<std::uint32_t>{}) << "the hidden icon took clicks through the sky";
        EXPECT_EQ(desktop.presses(), 1) << "the hidden desktop took clicks through the sky";
        EXPECT_FALSE(waitUntil([&] { return (shot = sway.screenshot()) && magenta() > 0.05; }, 2))
            << "the sky went after left clicks";

        // A right click on the sky: it makes way for the desktop, whose icon and menu answer.
        ASSERT_TRUE(sway.rightClick(320, 240));
        ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && magenta() > 0.95; }, 10))
            << "the sky did not make way for the desktop after a right click; tessaly said:\n" << app.log();
        ASSERT_TRUE(sway.point(40, 40, true));
        ASSERT_TRUE(sway.rightClick(60, 60));
        EXPECT_TRUE(waitUntil([&] { return iconHeard().size() == 2; }, 10));
        EXPECT_EQ(iconHeard(), (std::vector<std::uint32_t>{BTN_LEFT, BTN_RIGHT})) << "the desktop in sight heard";
        forget();

        // A click on tessaly's status item brings the sky back, and the icon is out of reach again.
        ASSERT_TRUE(waitUntil([&] { return bus.activateStatusItem(app.process().processIdentifier(), 600, 10); }, 30))
            << "the status item did not answer; tessaly said:\n" << app.log();
        ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && magenta() < 0.05; }, 10))
            << "the sky did not come back after a click on the status item; tessaly said:\n" << app.log();
        // The second click on the item closes the status panel it opened.
        ASSERT_TRUE(bus.activateStatusItem(app.process().processIdentifier(), 600, 10));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(sway.point(40, 40, true));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(iconHeard(), std::vector<std::uint32_t>{}) << "the icon under the sky that came back took a click";
        EXPECT_FALSE(app.process().termination()) << "tessaly ended:\n" << app.log();
    }
    forget();

    // The sky and wallpaper off: the desktop is the user's, as if tessaly were not there.
    App app(sway, quiet + "<key>sky.on</key><false/><key>wallpaper.on</key><false/>", {},
            {{"XDG_CURRENT_DESKTOP", "KDE"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    const auto bare = sway.screenshot();
    ASSERT_TRUE(bare);
    ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && changedPixels(*bare, *shot, 0, 0, 640, 480) > 50; },
                          30))
        << "no rain fell; tessaly said:\n" << app.log();
    ASSERT_TRUE(sway.point(40, 40, true));
    ASSERT_TRUE(sway.doubleClick(50, 30));
    ASSERT_TRUE(sway.rightClick(60, 60));
    EXPECT_TRUE(waitUntil([&] { return iconHeard().size() == 4; }, 10)) << "it heard " << iconHeard().size();
    EXPECT_EQ(iconHeard(), (std::vector<std::uint32_t>{BTN_LEFT, BTN_LEFT, BTN_LEFT, BTN_RIGHT}));
    EXPECT_FALSE(app.process().termination()) << "tessaly ended:\n" << app.log();
}

// Bars that start after tessaly stand above its sky on sway, which puts a newer surface of the
// layer that the sky shares with bars below the older ones: the bar that `swaymsg reload` starts
// again, and a second one started by hand. Each shows its own colour over its whole strip, with
// tessaly's icon in its tray; the status panel opened from that icon hangs right below the bar.
TEST(WaylandDesktopAsConfigured, BarsThatStartAfterTessalyStandAboveTheSky) {
    SessionBus bus(true);
    ASSERT_FALSE(bus.address().empty()) << "no session bus could start";
    constexpr int kBar = 24;
    SwaySession sway({.configuration = {"bar {", "position top", "height " + std::to_string(kBar),
                                        "colors {", "background #00ff00", "}", "}"},
                      .environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}});
    TESSALY_NEEDS_SWAY_WITH(sway, "swaybar");
    std::optional<Bitmap> shot;
    // The bar's strip from its top: green but for its workspace button at the left end, and, at
    // the right end, tessaly's icon where the tray holds it.
    const auto barShows = [&](int top) { return shareOf(*shot, 60, top + 2, 480, kBar - 4, 0, 255, 0) > 0.95; };
    const auto iconShows = [&](int top) { return shareOf(*shot, 600, top + 2, 40, kBar - 4, 0, 255, 0) < 0.9; };
    ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && barShows(0); }, 20)) << "swaybar did not show";
    EXPECT_FALSE(iconShows(0)) << "something is in the tray before tessaly";

    App app(sway, "<key>sky.on</key><true/><key>wallpaper.on</key><false/><key>weather.rainOn</key><false/>"
                  "<key>weather.snowOn</key><false/><key>weather.firefliesOn</key><false/><key>sound.ambientOn</key><false/>",
            {}, {{"SWAYSOCK", sway.ipcSocket()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    // The sky covers sway's grey desktop below the bar.
    const auto skyShows = [&] { return shareOf(*shot, 0, 100, 640, 380, 64, 64, 64) < 0.05; };
    ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && skyShows(); }, 30))
        << "the sky did not show; tessaly said:\n" << app.log();
    ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && barShows(0) && iconShows(0); }, 20))
        << "tessaly's icon did not show in the bar; tessaly said:\n" << app.log();

    // A click on tessaly's icon in the bar opens the status panel right against the bar's lower
    // edge (its light lower half tells that it is open). Where its top edge lies is told by the
    // first row below the bar, under the icon, that changes when it closes again.
    ASSERT_TRUE(sway.point(620, kBar / 2, true));
    const auto panelOpen = [&] { return shareOf(*shot, 400, 400, 200, 10, 240, 240, 240) > 0.3; };
    EXPECT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && panelOpen(); }, 10))
        << "the status panel did not open; tessaly said:\n" << app.log();
    // The screen once the panel has finished drawing, or going (a slow machine's frames come late):
    // two pictures a quarter of a second apart that agree where it hangs below the bar.
    const auto settled = [&]() -> std::optional<Bitmap> {
        auto last = sway.screenshot();
        for (int tries = 0; last && tries < 120; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            auto next = sway.screenshot();
            if (!next || changedPixels(*last, *next, 320, kBar, 280, 200) == 0) return next;
            last = std::move(next);
        }
        return std::nullopt;
    };
    const auto withPanel = settled();
    ASSERT_TRUE(withPanel) << "the open panel did not hold still";
    // A click on the desktop below closes it.
    ASSERT_TRUE(sway.point(100, 400, true));
    EXPECT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && !panelOpen(); }, 10)) << "the status panel stayed open";
    shot = settled();
    ASSERT_TRUE(shot) << "the screen did not hold still once the panel closed";
    int panelTop = kBar;
    while (panelTop < 200 && changedPixels(*withPanel, *shot, 320, panelTop, 280, 1) < 280 / 3)
        ++panelTop;
    EXPECT_LE(panelTop, kBar + 1) << "the panel leaves a gap below the bar";

    // sway's reload ends its bar and starts it again.
    ASSERT_TRUE(sway.message({"reload"}));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && barShows(0) && iconShows(0); }, 20))
        << "the bar that the reload started again is not over the sky with tessaly's icon; tessaly said:\n"
        << app.log();

    // A second bar of the same configuration, started by hand, goes below the first.
    Running second(sway, "swaybar", {"-s", sway.ipcSocket(), "-b", "bar-0"},
                   {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && barShows(0) && barShows(kBar) && iconShows(kBar); }, 20))
        << "the bar started by hand is not over the sky with tessaly's icon; tessaly said:\n" << app.log();
    // The sky is still there below the bars.
    EXPECT_TRUE(skyShows());
    EXPECT_TRUE(second.isRunning());
    EXPECT_FALSE(app.process().termination()) << "tessaly ended:\n" << app.log();
}

// The status panel, opened from the tray over the rain, shows above the weather: the drops that
// fall past it change the native window's pixels beside it but none of its own. A click on
// another native window than the one that had the keyboard closes it, and what is typed next goes
// to the window clicked.
TEST(WaylandDesktopAsConfigured, TheStatusPanelStandsOverTheWeatherAndAClickElsewhereClosesIt) {
    SwaySession sway({.width = 1024, .height = 768});
    TESSALY_NEEDS_SWAY_WITH(sway, "wtype");
    SessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no session bus could start";
    // Two windows of one colour side by side: the left one has the keyboard, the right one is
    // clicked.
    std::mutex heardMutex;
    std::map<std::string, std::vector<std::string>> heard;
    for (const char* appId : {"native", "other"}) {
        sway.startClient(appId, "0000ff", [&, appId = std::string(appId)](const std::string& line) {
            std::lock_guard lock(heardMutex);
            heard[appId].push_back(line);
        });
        ASSERT_TRUE(waitUntil([&] {
            const auto shown = swayWindow(sway, appId);
            return shown && shown->focused && shown->width > 0;
        }, 10)) << appId << " did not open with the keyboard";
    }
    ASSERT_TRUE(sway.message({"[app_id=native] focus"}));
    ASSERT_TRUE(waitUntil([&] { return swayWindow(sway, "native")->focused; }, 10));
    const auto other = *swayWindow(sway, "other");
    App app(sway, "<key>weather.rainOn</key><true/><key>weather.rainAmount</key><real>1</real>"
                  "<key>sky.on</key><false/><key>wallpaper.on</key><false/><key>sound.ambientOn</key><false/>",
            {}, {{"SWAYSOCK", sway.ipcSocket()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    std::optional<Bitmap> shot;
    const auto blue = [&](int x, int y, int width, int height) { return shareOf(*shot, x, y, width, height, 0, 0, 255); };
    ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && blue(0, 0, 1024, 768) < 0.999; }, 30))
        << "no rain fell over the native window; tessaly said:\n" << app.log();

    // The tray's click near the top-right corner: the panel hangs below it, its right edge there.
    const int itemX = 1000, itemY = 12;
    ASSERT_TRUE(waitUntil([&] { return bus.activateStatusItem(app.process().processIdentifier(), itemX, itemY); }, 30))
        << "the status item did not answer; tessaly said:\n" << app.log();
    // The panel's middle, and a strip of the native window as tall, well to its left.
    const int panelX = itemX + 12 - 300, panelY = 60, width = 260, height = 200;
    const int besideX = 60;
    ASSERT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && blue(panelX, panelY, width, height) < 0.1; }, 10))
        << "the status panel did not show; tessaly said:\n" << app.log();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // its opening motion is over
    int overPanel = 0, beside = 0;
    auto before = sway.screenshot();
    ASSERT_TRUE(before);
    for (int look = 0; look < 8; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        auto now = sway.screenshot();
        ASSERT_TRUE(now);
        overPanel += changedPixels(*before, *now, panelX, panelY, width, height);
        beside += changedPixels(*before, *now, besideX, panelY, width, height);
        before = std::move(now);
    }
    EXPECT_GT(beside, 200) << "too little rain fell beside the panel to tell";
    EXPECT_LT(overPanel, beside / 10) << "the weather falls over the status panel";

    // A click on the other window, away from the panel: the panel goes, and the keyboard is that
    // window's.
    ASSERT_TRUE(sway.point(other.x + 150, other.y + other.height - 150, true));
    EXPECT_TRUE(waitUntil([&] { return (shot = sway.screenshot()) && blue(panelX, panelY, width, height) > 0.5; }, 10))
        << "the status panel stayed open; tessaly said:\n" << app.log();
    {
        std::lock_guard lock(heardMutex);
        heard.clear();
    }
    // wtype's keyboard brings a keymap of its own: any key that arrives is the one typed.
    ASSERT_TRUE(sway.run("wtype", {"-s", "1500", "q"}));
    const auto typedInto = [&](const std::string& appId) {
        std::lock_guard lock(heardMutex);
        return std::ranges::any_of(heard[appId], [](const std::string& line) { return line.starts_with("key "); });
    };
    EXPECT_TRUE(waitUntil([&] { return typedInto("other"); }, 10))
        << "what was typed did not reach the window clicked; it heard: " << [&] {
        std::lock_guard lock(heardMutex);
        std::string all;
        for (const auto& [appId, lines] : heard)
            for (const auto& line : lines) all += appId + ": " + line + "; ";
        return all;
    }();
    EXPECT_FALSE(typedInto("native")) << "what was typed went to the window that had the keyboard before";
    EXPECT_FALSE(app.process().termination()) << "tessaly ended:\n" << app.log();
}

// The smallest box (left, top, right, bottom; right and bottom past the last) holding every pixel
// that differs between two pictures; none when none does.
std::optional<std::array<int, 4>> changedBox(const Bitmap& before, const Bitmap& now) {
    std::optional<std::array<int, 4>> box;
    for (int row = 0; row < now.height(); ++row)
        for (int column = 0; column < now.width(); ++column)
            if (changedPixels(before, now, column, row, 1, 1)) {
                if (!box) box = std::array{column, row, column + 1, row + 1};
                auto& [left, top, right, bottom] = *box;
                left = std::min(left, column), top = std::min(top, row);
                right = std::max(right, column + 1), bottom = std::max(bottom, row + 1);
            }
    return box;
}

// A bar that, as waybar does, tells the status item the click's place inside its icon, not on the
// screen: a click on tessaly's icon opens the status panel against the bar at its right end, where
// trays sit (below a bar at the top, above one at the bottom), and a second click on the icon goes
// to the bar, which asks the item again, and closes it.
TEST(WaylandDesktopAsConfigured, TheStatusPanelOpensAgainstABarThatTellsTheClickInsideItsIcon) {
    constexpr int kWidth = 1024, kHeight = 768, kBar = 30;
    // Tessaly's icon in the bar's tray, a little way from its right end.
    constexpr int kIconX = 900, kIconInset = 3, kIcon = 24;
    struct Case {
        const char* edge;
        std::uint32_t anchor;
        int barTop;
    };
    for (const auto& [edge, anchor, barTop] :
         {Case{"top", ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP, 0}, Case{"bottom", ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM, kHeight - kBar}}) {
        SCOPED_TRACE(std::string("a bar at the ") + edge);
        SessionBus bus;
        ASSERT_FALSE(bus.address().empty()) << "no session bus could start";
        SwaySession sway({.width = kWidth, .height = kHeight});
        TESSALY_NEEDS_SWAY_WITH(sway);
        std::atomic<pid_t> tessaly{0};
        std::atomic<int> activated{0};
        StandInBar bar(sway, anchor, kBar, 0xff00ff00, [&](std::uint32_t button, int x, int y) {
            if (button == BTN_LEFT && x >= kIconX && x < kIconX + kIcon && tessaly)
                activated += bus.activateStatusItem(tessaly, x - kIconX, y - kIconInset);
        });
        ASSERT_TRUE(waitUntil([&] { return bar.isShown(); }, 10)) << "the bar did not show";
        App app(sway, "<key>sky.on</key><false/><key>wallpaper.on</key><false/><key>weather.rainOn</key><false/>"
                      "<key>weather.snowOn</key><false/><key>weather.firefliesOn</key><false/>"
                      "<key>weather.glassDropsOn</key><false/><key>sound.ambientOn</key><false/>",
                {}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
        tessaly = app.process().processIdentifier();
        ASSERT_TRUE(waitUntil([&] { return bus.showsStatusItem(tessaly); }, 30))
            << "the status item did not show; tessaly said:\n" << app.log();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto before = sway.screenshot();
        ASSERT_TRUE(before);

        // The click 8 points in and 13 down on the icon.
        ASSERT_TRUE(sway.point(kIconX + 8, barTop + kIconInset + 13, true));
        ASSERT_TRUE(waitUntil([&] { return activated == 1; }, 10)) << "the bar could not ask the status item";
        std::optional<std::array<int, 4>> panel;
        EXPECT_TRUE(waitUntil([&] {
            const auto shot = sway.screenshot();
            return shot && (panel = changedBox(*before, *shot)) && (*panel)[2] - (*panel)[0] > 100;
        }, 10)) << "the status panel did not open; tessaly said:\n" << app.log();
        std::this_thread::sleep_for(std::chrono::seconds(1)); // its opening motion is over
        const auto open = sway.screenshot();
        ASSERT_TRUE(open);
        panel = changedBox(*before, *open);
        ASSERT_TRUE(panel) << "the status panel did not stay open";
        const auto [left, top, right, bottom] = *panel;
        EXPECT_GE(right, kWidth - 4) << "the panel is not at the bar's right end: " << left << ".." << right;
        EXPECT_GT(left, kWidth / 2) << "the panel is not at the bar's right end: " << left << ".." << right;
        if (barTop == 0) {
            EXPECT_NEAR(top, kBar, 2) << "the panel does not hang from the bar";
        } else {
            EXPECT_NEAR(bottom, barTop, 2) << "the panel does not stand on the bar";
        }

        // The second click on the icon reaches the bar, which asks the item again: the panel goes.
        ASSERT_TRUE(sway.point(kIconX + 8, barTop + kIconInset + 13, true));
        EXPECT_TRUE(waitUntil([&] { return bar.presses() == 2; }, 10))
            << "the second click on the icon did not reach the bar";
        EXPECT_TRUE(waitUntil([&] {
            const auto shot = sway.screenshot();
            return shot && !changedBox(*before, *shot);
        }, 10)) << "the status panel stayed open; tessaly said:\n" << app.log();
        EXPECT_EQ(activated, 2);
        EXPECT_FALSE(app.process().termination()) << "tessaly ended:\n" << app.log();
    }
}

// Where no desktop can be reached (WAYLAND_DISPLAY naming no compositor, or one without the layer
// shell, and no X display) tessaly says what it tried, naming both variables, and ends with status
// 1; asked for the virtual server it runs headless.
TEST(WaylandDesktopAsConfigured, AnUnreachableDisplayEndsWithOneMessage) {
    TemporaryDirectory runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    // A compositor without the layer shell: a headless weston, without X.
    std::shared_ptr<Process> weston;
    if (const auto program = programOnPath("weston"); !program.empty())
        weston = Process::launch({.executable = program,
                                  .arguments = {"--backend=headless-backend.so", "--socket=wayland-plain", "--idle-time=0"},
                                  .environment = std::map<std::string, std::string>{
                                      {"XDG_RUNTIME_DIR", runtime.path().string()}, {"PATH", "/usr/bin:/bin"}},
                                  .standardOutput = ProcessStream::null,
                                  .standardError = ProcessStream::null});
    const auto plain = (runtime / "wayland-plain").string();
    const bool westonUp = weston && waitUntil([&] { return std::filesystem::exists(plain); }, 20);

    struct Case {
        std::string wayland;
        bool virtualAsked;
        std::string said; // what the message says of WAYLAND_DISPLAY
    };
    std::vector<Case> cases{{(runtime / "nowhere").string(), false, "reaches no Wayland compositor"},
                            {(runtime / "nowhere").string(), true, ""}};
    if (westonUp) cases.push_back({plain, false, "without the layer shell"});
    for (const auto& [wayland, virtualAsked, said] : cases) {
        TemporaryDirectory home;
        std::map<std::string, std::string> environment{{"HOME", home.path().string()},
                                                       {"XDG_CONFIG_HOME", (home / "config").string()},
                                                       {"XDG_DATA_HOME", (home / "data").string()},
                                                       {"XDG_CACHE_HOME", (home / "cache").string()},
                                                       {"XDG_RUNTIME_DIR", runtime.path().string()},
                                                       {"PATH", "/usr/bin:/bin"},
                                                       {"LANG", "C.UTF-8"},
                                                       {"WAYLAND_DISPLAY", wayland}};
        if (virtualAsked) environment["TESSALY_WINDOW_SERVER"] = "virtual";
        auto run = Process::launch({.executable = TESSALY_APP_PATH,
                                    .environment = environment,
                                    .standardOutput = ProcessStream::null,
                                    .standardError = ProcessStream::pipe});
        if (virtualAsked) {
            // It keeps running, unseen, until it is ended.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            EXPECT_TRUE(run->isRunning()) << "the virtual server was asked for";
            run->sendSignal(SIGTERM);
            EXPECT_EQ(run->wait(), (platform::ProcessTermination{.status = 0}));
            continue;
        }
        const std::string error = run->readErrorToEnd();
        EXPECT_EQ(run->wait(), (platform::ProcessTermination{.status = 1})) << error;
        EXPECT_EQ(std::ranges::count(error, '\n'), 1) << error;
        EXPECT_TRUE(error.starts_with("tessaly: ")) << error;
        for (const std::string& named : {"WAYLAND_DISPLAY=" + wayland, std::string("DISPLAY is not set"), said})
            EXPECT_NE(error.find(named), std::string::npos) << named << " in: " << error;
    }
    if (weston && weston->isRunning()) {
        weston->terminate();
        if (!weston->waitFor(5)) weston->kill();
    }
    if (!westonUp) GTEST_SKIP() << "weston is not installed: the compositor without the layer shell was not tried";
}

} // namespace configured
} // namespace tessaly::testing
