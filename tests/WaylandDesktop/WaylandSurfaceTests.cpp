// Toplevels of the native Wayland window server on a headless sway: drawn at the scale of the
// output they show on, and a borderless window over a whole screen that takes the keyboard (the
// full-screen preview) shown as a fullscreen toplevel. Looked at through grim and sway's tree.

#include "tests/WaylandDesktop/SwaySession.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Wayland/WaylandWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaly::testing {
namespace {

using namespace platform;

std::optional<nlohmann::json> swayNode(const SwaySession& sway, const std::string& appId) {
    const auto tree = sway.message({"-t", "get_tree", "-r"});
    if (!tree) return std::nullopt;
    std::optional<nlohmann::json> found;
    const std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
        if (node.value("app_id", nlohmann::json()).is_string() && node["app_id"] == appId)
            found = node;
        for (const char* children : {"nodes", "floating_nodes"})
            if (node.contains(children))
                for (const auto& child : node[children])
                    visit(child);
    };
    visit(nlohmann::json::parse(*tree, nullptr, false));
    return found;
}

// Runs the loop until `done` holds, looking every 100 ms; false after `seconds`.
bool runUntil(MainLoop& loop, const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        loop.runUntil([] { return false; }, 0.1);
    }
    return true;
}

// A window's picture of one-pixel columns, black and white in turn, drawn at the output's scale
// of 2: only a buffer of twice the window's size in points keeps every column; a buffer of the
// window's size, stretched by the compositor, shows them in pairs (or grey).
TEST(WaylandDesktop, ToplevelsAreDrawnAtTheScaleOfTheirOutput) {
    SwaySession sway({.configuration = {"output HEADLESS-1 scale 2",
                                        "for_window [app_id=\"scale-test\"] floating enable, "
                                        "move position 50 50"}});
    if (!sway.isRunning()) GTEST_SKIP() << "no Wayland compositor: " << sway.failure();
    if (programOnPath("grim").empty())
        GTEST_SKIP() << "grim is not installed (scripts/setup installs it)";
    MainLoop loop;
    NotificationCenter centre;
    const auto server = WaylandWindowServer::connect(loop, centre, sway.waylandDisplay());
    ASSERT_TRUE(server);
    server->setApplicationID("scale-test");
    ASSERT_TRUE(runUntil(
        loop, [&] { return !server->screens().empty(); }, 10));
    EXPECT_EQ(server->screens().front().backingScaleFactor, 2);
    auto window = std::make_shared<Window>(server, Rect{0, 0, 100, 80});
    Bitmap stripes(200, 160);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 200; ++x)
            stripes.setPixel(x, y, x % 2 ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 255});
    const auto layer = Layer::make(server->animationContext());
    layer->setFrame({0, 0, 100, 80});
    layer->setContentsScale(2);
    layer->setContents(std::move(stripes));
    window->contentLayer()->addSublayer(layer);
    window->orderFrontRegardless();
    // The window at (50, 50) points: (100, 100) pixels of the output, 200 x 160 of them.
    int alternating = 0;
    const bool shown = runUntil(
        loop,
        [&] {
            const auto node = swayNode(sway, "scale-test");
            if (!node || (*node)["rect"]["x"] != 50) return false;
            const auto shot = sway.screenshot("HEADLESS-1");
            if (!shot || shot->width() != 640) return false;
            alternating = 0;
            for (int x = 110; x < 290; ++x) {
                const auto a = shot->pixel(x, 180), b = shot->pixel(x + 1, 180);
                if (std::abs(int(a.r) - int(b.r)) > 200) ++alternating;
            }
            return alternating > 170;
        },
        20);
    EXPECT_TRUE(shown) << "the columns did not reach the screen one by one (" << alternating
                       << " of 180 neighbours differ)";
}

// The full-screen preview's kind of window (borderless, over the whole screen, above the
// others, taking the keyboard) is a fullscreen toplevel on its output: sway shows it fullscreen
// over an ordinary window, and its keys reach it.
TEST(WaylandDesktop, AWindowOverTheWholeScreenThatTakesTheKeyboardIsFullscreen) {
    SwaySession sway({});
    if (!sway.isRunning()) GTEST_SKIP() << "no Wayland compositor: " << sway.failure();
    for (const char* program : {"grim", "wtype"})
        if (programOnPath(program).empty())
            GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    sway.startClient("other", "ff0000");
    ASSERT_TRUE(waitUntil([&] { return swayNode(sway, "other").has_value(); }, 10));
    MainLoop loop;
    NotificationCenter centre;
    const auto server = WaylandWindowServer::connect(loop, centre, sway.waylandDisplay());
    ASSERT_TRUE(server);
    server->setApplicationID("preview-test");
    ASSERT_TRUE(runUntil(
        loop, [&] { return !server->screens().empty(); }, 10));
    const Rect screen = server->screens().front().frame;
    auto window =
        std::make_shared<Window>(server, screen, WindowStyle::kBorderless, WindowKind::panel);
    window->setLevel(WindowLevel::kMainMenu + 2);
    window->setBackgroundColor(Color::rgb8(0, 255, 0));
    const auto layer = Layer::make(server->animationContext());
    layer->setFrame({0, 0, screen.width, screen.height});
    Bitmap green(64, 48);
    green.fill({0, 255, 0, 255});
    layer->setContents(std::move(green));
    window->contentLayer()->addSublayer(layer);
    std::atomic<int> escapes{0};
    window->setEventHandler([&](const Event& event) {
        if (event.type == EventType::keyDown && event.charactersIgnoringModifiers == "\x1b")
            ++escapes;
    });
    window->makeKeyAndOrderFront();
    const bool fullscreen = runUntil(
        loop,
        [&] {
            const auto node = swayNode(sway, "preview-test");
            return node && (*node)["fullscreen_mode"] == 1 && (*node)["rect"]["width"] == 640 &&
                   (*node)["rect"]["height"] == 480;
        },
        20);
    EXPECT_TRUE(fullscreen) << "sway did not show the window fullscreen";
    const bool covers = runUntil(
        loop,
        [&] {
            const auto shot = sway.screenshot();
            if (!shot) return false;
            for (const auto& [x, y] : {std::pair(5, 5), std::pair(320, 240), std::pair(634, 474)}) {
                const auto pixel = shot->pixel(x, y);
                if (pixel.g < 230 || pixel.r > 25) return false;
            }
            return true;
        },
        20);
    EXPECT_TRUE(covers) << "the window did not cover the output";
    // wtype's keyboard comes with each run, and the window hears its keys only once tessaly has
    // bound it: on a loaded machine a run's Escape has come before that. Escape goes again then.
    std::atomic<bool> typed{false};
    std::thread typist([&] {
        for (int attempt = 0; attempt < 4 && escapes == 0; ++attempt) {
            sway.run("wtype", {"-s", "1500", "-k", "Escape"});
            waitUntil([&] { return escapes > 0; }, 15);
        }
        typed = true;
    });
    runUntil(
        loop, [&] { return typed.load(); }, 120);
    EXPECT_GT(escapes, 0) << "the key did not reach the fullscreen window";
    typist.join();
}

} // namespace
} // namespace tessaly::testing
