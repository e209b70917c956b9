// The mouse on a Wayland desktop with the layer shell (a headless sway of the test's own), driven
// through the compositor's virtual pointer and keyboard: double clicks numbered by tessaly itself,
// and a wheel's notches scrolling by lines. What tessaly does is read from outside: sway's window
// tree, the screen through grim, the settings file tessaly saves.

#include "tests/Support/DiceTable.hpp"
#include "tests/WaylandDesktop/App.hpp"
#include "tests/WaylandDesktop/SwaySession.hpp"

#include "Platform/Foundation/PropertyList.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <thread>

namespace tessaly::testing {
namespace wayland_mouse {
namespace {

using platform::Bitmap;

constexpr const char* kAppId = "app.tessaly.Tessaly";

// Nothing that moves on the desktop: no weather, sky, wallpaper or sound.
const std::string kStill = "<key>askedAccessibilityOnce</key><true/>"
                           "<key>weather.rainOn</key><false/><key>weather.snowOn</key><false/>"
                           "<key>weather.firefliesOn</key><false/><key>weather.glassDropsOn</key><false/>"
                           "<key>sky.on</key><false/><key>wallpaper.on</key><false/>"
                           "<key>sound.ambientOn</key><false/>";

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    // Whether sway gives it the keyboard.
    bool focused = false;
};

std::optional<Box> find(const nlohmann::json& node) {
    if (node.value("app_id", nlohmann::json()).is_string() && node["app_id"] == kAppId) {
        const auto& rect = node["rect"];
        return Box{rect["x"], rect["y"], rect["width"], rect["height"], node.value("focused", false)};
    }
    for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
            for (const auto& child : node[children])
                if (auto found = find(child)) return found;
    return std::nullopt;
}

// The settings window in sway's tree; none while it is not there.
std::optional<Box> settingsWindow(const SwaySession& sway) {
    const auto tree = sway.message({"-t", "get_tree", "-r"});
    if (!tree) return std::nullopt;
    return find(nlohmann::json::parse(*tree, nullptr, false));
}

SwaySession::Options desktop() {
    return {.width = 1280, .height = 900, .configuration = {"for_window [app_id=\"app.tessaly.Tessaly\"] floating enable"}};
}

#define TESSALY_NEEDS_SWAY_AND(sway, ...)                                                          \
    if (!(sway).isRunning()) GTEST_SKIP() << "no Wayland compositor: " << (sway).failure();        \
    for (const char* program : {__VA_ARGS__})                                                      \
        if (programOnPath(program).empty())                                                        \
            GTEST_SKIP() << program << " is not installed (scripts/setup installs it)"

// Waits until sway gives the settings window the keyboard, asking it to now and then (as a click
// on the window would): a busy machine may give it later than the window shows. False when it
// never comes in `seconds`.
bool focusSettings(const SwaySession& sway, double seconds = 10) {
    int polls = 0;
    return waitUntil(
        [&] {
            if (polls++ % 20 == 19) sway.message({"[app_id=\"" + std::string(kAppId) + "\"]", "focus"});
            const auto window = settingsWindow(sway);
            return window && window->focused;
        },
        seconds);
}

// Waits for the settings window and for its first frames to settle.
std::optional<Box> waitForSettings(const SwaySession& sway) {
    std::optional<Box> window;
    if (!waitUntil([&] { return (window = settingsWindow(sway)) && window->width > 0; }, 30)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return settingsWindow(sway);
}

// A double click on the title strip zooms the settings window (the desktop's default action),
// and another puts it back.
TEST(WaylandMouse, ADoubleClickOnTheTitleStripZoomsTheWindow) {
    SwaySession sway(desktop());
    TESSALY_NEEDS_SWAY_AND(sway, "grim");
    App app(sway, kStill, {"--settings"}, {{"GSETTINGS_BACKEND", "keyfile"}});
    const auto first = waitForSettings(sway);
    ASSERT_TRUE(first) << "the settings window did not open; tessaly said:\n" << app.log();
    ASSERT_TRUE(sway.doubleClick(first->x + first->width / 2, first->y + 18));
    std::optional<Box> zoomed;
    EXPECT_TRUE(waitUntil([&] { return (zoomed = settingsWindow(sway)) && zoomed->width > first->width + 100; }, 10))
        << "a double click did not zoom the window; tessaly said:\n" << app.log();
    ASSERT_TRUE(zoomed);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(sway.doubleClick(zoomed->x + zoomed->width / 2, zoomed->y + 18));
    std::optional<Box> back;
    EXPECT_TRUE(waitUntil([&] { return (back = settingsWindow(sway)) && back->width == first->width; }, 10))
        << "a second double click did not put the window back";
}

// A double click on a dial puts back its default: the rain amount, set to 0.9, is saved as 0.55.
TEST(WaylandMouse, ADoubleClickOnADialRestoresItsDefault) {
    SwaySession sway(desktop());
    TESSALY_NEEDS_SWAY_AND(sway, "grim", "wtype");
    TemporaryDirectory home;
    const auto runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    auto environment = sway.clientEnvironment(runtime);
    environment["GSETTINGS_BACKEND"] = "keyfile";
    App app(environment, home.path(), kStill + "<key>weather.rainAmount</key><real>0.9</real>", {"--settings"});
    const auto settings = waitForSettings(sway);
    ASSERT_TRUE(settings) << "the settings window did not open; tessaly said:\n" << app.log();
    ASSERT_TRUE(sway.run("wtype", {"-s", "1500", "-M", "ctrl", "-k", "2", "-m", "ctrl"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The rain dial's cap, first of the Amount dials.
    ASSERT_TRUE(sway.doubleClick(settings->x + 532, settings->y + 439));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    app.process().sendSignal(SIGTERM);
    const auto ended = app.process().waitFor(20);
    ASSERT_TRUE(ended && ended->succeeded()) << app.log();
    std::optional<double> saved;
    try {
        const auto file = platform::PropertyList::readFile(home / "config/tessaly/tessaly.plist");
        if (const auto* entry = file.find("weather.rainAmount")) saved = entry->real();
    } catch (const std::exception&) {
    }
    EXPECT_NEAR(saved.value_or(-1), 0.55, 1e-9) << "a double click did not restore the dial's default; tessaly said:\n"
                                                 << app.log();
}

// The share of pixels in the middle of a window's box that are not black, in a screenshot.
double litShare(const Bitmap& shot, const Box& window) {
    long lit = 0, counted = 0;
    for (int y = window.y + window.height / 4; y < window.y + 3 * window.height / 4; y += 4)
        for (int x = window.x + window.width / 4; x < window.x + 3 * window.width / 4; x += 4, ++counted) {
            const auto pixel = shot.pixel(x, y);
            lit += std::max({pixel.r, pixel.g, pixel.b}) > 24;
        }
    return counted ? double(lit) / double(counted) : 0;
}

// The full-screen preview (Control+Alt+F on the Now page) covers the screen, the settings window
// too, in black (no wallpaper on); a single click leaves it, a double click closes it.
TEST(WaylandMouse, ADoubleClickClosesTheFullScreenPreview) {
    SwaySession sway(desktop());
    TESSALY_NEEDS_SWAY_AND(sway, "grim", "wtype");
    App app(sway, kStill, {"--settings"}, {{"GSETTINGS_BACKEND", "keyfile"}});
    const auto settings = waitForSettings(sway);
    ASSERT_TRUE(settings) << "the settings window did not open; tessaly said:\n" << app.log();
    ASSERT_TRUE(focusSettings(sway)) << "the settings window never had the keyboard";
    const auto shows = [&] {
        const auto shot = sway.screenshot();
        return shot ? std::optional<double>(litShare(*shot, *settings)) : std::nullopt;
    };
    // The keys go to the window once the compositor has given it the keyboard, which a busy
    // machine may do after the window shows: the Now page and the preview are asked for again
    // until the preview shows (the clicks below are what this test is about).
    bool previewShows = false;
    for (int attempt = 0; attempt < 3 && !previewShows; ++attempt) {
        ASSERT_TRUE(sway.run("wtype", {"-s", "1500", "-M", "ctrl", "-k", "1", "-m", "ctrl"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const double lit = shows().value_or(0);
        if (attempt > 0 && lit < 0.05) { // the last attempt's preview came late
            previewShows = true;
            break;
        }
        ASSERT_GT(lit, 0.5) << "the settings window is not on the screen";
        ASSERT_TRUE(sway.run("wtype", {"-M", "ctrl", "-M", "alt", "-k", "f", "-m", "alt", "-m", "ctrl"}));
        previewShows = waitUntil([&] { return shows().value_or(1) < 0.05; }, 10);
    }
    ASSERT_TRUE(previewShows) << "Control+Alt+F showed no full-screen preview; tessaly said:\n" << app.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const int x = settings->x + settings->width / 2, y = settings->y + settings->height / 2;
    ASSERT_TRUE(sway.point(x, y, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LT(shows().value_or(1), 0.05) << "a single click closed the preview";
    ASSERT_TRUE(sway.doubleClick(x, y));
    EXPECT_TRUE(waitUntil([&] { return shows().value_or(0) > 0.5; }, 10))
        << "a double click left the preview open; tessaly said:\n" << app.log();
}

// A double click on the bare table of the dice wallpaper rolls every die, a single click there
// moves none (told apart by how much of the table changed once the dice rest again, as on X11).
TEST(WaylandMouse, ADoubleClickOnTheDiceTableRollsTheDice) {
    SwaySession sway(desktop());
    TESSALY_NEEDS_SWAY_AND(sway, "grim");
    // Out of the way while the dice fall.
    ASSERT_TRUE(sway.point(1260, 880, false));
    App app(sway, kDiceWallpaper, {}, {{"GSETTINGS_BACKEND", "keyfile"}});
    // The dice at rest (see diceAtRest).
    const auto rest = [&] {
        return diceAtRest([&] { return sway.screenshot(); }, app.process().processIdentifier());
    };
    const auto first = rest();
    ASSERT_TRUE(first) << "the dice did not come to rest; tessaly said:\n" << app.log();
    const auto spot = bareTable(*first);
    ASSERT_TRUE(spot) << "the dice wallpaper showed no bare table; tessaly said:\n" << app.log();
    const auto [x, y] = *spot;
    // Resting over the bare table: the pointer's arrival pushes no die.
    ASSERT_TRUE(sway.point(x, y, false));
    const auto parked = rest();
    ASSERT_TRUE(parked) << "the dice did not rest with the pointer over the table";

    ASSERT_TRUE(sway.point(x, y, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto clicked = rest();
    ASSERT_TRUE(clicked) << "the dice did not rest after a single click";
    EXPECT_LE(changedTiles(*parked, *clicked), 2) << "a single click on the bare table moved the dice";

    ASSERT_TRUE(sway.doubleClick(x, y));
    EXPECT_TRUE(waitUntil([&] { const auto shot = sway.screenshot(); return shot && changedTiles(*clicked, *shot) > 0; }, 10))
        << "nothing moved after a double click on the bare table";
    const auto rolled = rest();
    ASSERT_TRUE(rolled) << "the rolled dice did not come to rest";
    const int moved = changedTiles(*clicked, *rolled);
    EXPECT_GE(moved, 60) << "a double click on the bare table changed " << moved << " tiles; tessaly said:\n"
                         << app.log();
    EXPECT_FALSE(app.process().termination()) << app.log();
}

// How far the picture in an area moved up from `before` to `after`: the shift up to `most` that
// makes them agree best.
int movedUp(const Bitmap& before, const Bitmap& after, int x, int y, int width, int height, int most) {
    int best = 0;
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
    return best;
}

// Ten notches of a wheel over the gallery of interactive wallpapers move it by more than two rows
// (215 pixels apart).
TEST(WaylandMouse, TenWheelNotchesMoveTheGalleryByRows) {
    SwaySession sway(desktop());
    TESSALY_NEEDS_SWAY_AND(sway, "grim", "wtype");
    App app(sway, kStill, {"--settings"}, {{"GSETTINGS_BACKEND", "keyfile"}});
    const auto settings = waitForSettings(sway);
    ASSERT_TRUE(settings) << "the settings window did not open; tessaly said:\n" << app.log();
    ASSERT_TRUE(sway.run("wtype", {"-s", "1500", "-M", "ctrl", "-k", "4", "-m", "ctrl"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(sway.point(settings->x + 489, settings->y + 36, true)); // the Interactive tab
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    constexpr int kRowPitch = 215;
    const int left = settings->x + 300, top = settings->y + 80, width = 780, height = 690;
    const auto before = sway.screenshot();
    ASSERT_TRUE(before) << "grim could not take the screen";
    ASSERT_TRUE(sway.wheel(left + width / 2, top + height / 2, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto after = sway.screenshot();
    ASSERT_TRUE(after);
    const int moved = movedUp(*before, *after, left, top, width, height, 3 * kRowPitch);
    EXPECT_GE(moved, 2 * kRowPitch) << "ten notches moved the gallery " << moved << " pixels; tessaly said:\n" << app.log();
}

} // namespace
} // namespace wayland_mouse
} // namespace tessaly::testing
