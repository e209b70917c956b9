// Snow over a headless sway: tessaly reads the native windows from sway's IPC, so the snow
// settles on their tops, and falls from where a window was when it moves away.

#include "tests/WaylandDesktop/App.hpp"
#include "tests/WaylandDesktop/SwaySession.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaly::testing {
namespace {

struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Frame&) const = default;
};

std::optional<Frame> frameOf(const nlohmann::json& node, const std::string& appId) {
    if (node.value("app_id", nlohmann::json()).is_string() && node["app_id"] == appId) {
        const auto& rect = node["rect"];
        return Frame{rect["x"], rect["y"], rect["width"], rect["height"]};
    }
    for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
            for (const auto& child : node[children])
                if (auto found = frameOf(child, appId)) return found;
    return std::nullopt;
}

std::optional<Frame> swayFrame(const SwaySession& sway, const std::string& appId) {
    const auto tree = sway.message({"-t", "get_tree", "-r"});
    if (!tree) return std::nullopt;
    return frameOf(nlohmann::json::parse(*tree, nullptr, false), appId);
}

// Snow is white and bright; the window is dark blue and the bare desktop darker than snow.
bool isSnowWhite(platform::Rgba8 pixel) { return pixel.r > 200 && pixel.g > 200 && pixel.b > 200; }

// The share of the pixels of an area that are snow-white in `shot` and were not in `bare`.
double snowShareOf(const platform::Bitmap& shot, const platform::Bitmap& bare, int left, int top,
                   int width, int height) {
    int snow = 0, all = 0;
    for (int y = std::max(top, 0); y < std::min(top + height, shot.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, shot.width()); ++x, ++all)
            snow += isSnowWhite(shot.pixel(x, y)) && !isSnowWhite(bare.pixel(x, y));
    return all ? double(snow) / all : 0;
}

// The three rows above a window's top edge, without its corners.
double snowOnTop(const platform::Bitmap& shot, const platform::Bitmap& bare, const Frame& frame) {
    return snowShareOf(shot, bare, frame.x + 20, frame.y - 3, frame.width - 40, 3);
}

// Writes a picture for people to look at when TESSALY_TEST_PICTURES names a folder.
void keepPicture(const std::optional<platform::Bitmap>& shot, const std::string& name) {
    if (const char* folder = std::getenv("TESSALY_TEST_PICTURES"); folder && shot)
        platform::writeImageFile(std::string(folder) + "/" + name + ".png", *shot, platform::ImageFormat::png);
}

// Snow only, heavy and windless, settling on windows.
constexpr const char* kSnowOnWindows =
    "<key>weather.rainOn</key><false/><key>weather.snowOn</key><true/>"
    "<key>weather.snowAmount</key><real>1</real><key>weather.wind</key><real>0</real>"
    "<key>weather.windowsCatchSnow</key><true/>";

TEST(SnowOnNativeWindows, SnowSettlesOnAWindowTopAndFallsWhenItMoves) {
    SwaySession sway({.configuration = {"for_window [app_id=\"snowy\"] floating enable, resize set "
                                        "300 150, move position 170 220"}});
    if (!sway.isRunning()) GTEST_SKIP() << "no Wayland compositor: " << sway.failure();
    if (programOnPath("grim").empty()) GTEST_SKIP() << "grim is not installed (scripts/setup installs it)";
    sway.startClient("snowy", "203060");
    const Frame placed{170, 220, 300, 150};
    std::optional<platform::Bitmap> bare;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (swayFrame(sway, "snowy") != placed || !(bare = sway.screenshot())) return false;
            const auto pixel = bare->pixel(320, 300);
            return std::abs(pixel.r - 0x20) <= 3 && std::abs(pixel.g - 0x30) <= 3 &&
                   std::abs(pixel.b - 0x60) <= 3;
        },
        10))
        << "the native window did not open where asked";

    // Told sway's IPC socket, as every client of a sway session is.
    App app(sway, kSnowOnWindows, {}, {{"SWAYSOCK", sway.ipcSocket()}});
    // The snow piles up along the window's top edge (a slow machine draws fewer frames: up to a
    // minute for it).
    std::optional<platform::Bitmap> shot;
    const bool settled = waitUntil(
        [&] { return (shot = sway.screenshot()) && snowOnTop(*shot, *bare, placed) > 0.3; }, 70);
    ASSERT_TRUE(settled) << "no snow settled on the native window's top (share "
                         << (shot ? snowOnTop(*shot, *bare, placed) : 0) << "); tessaly said:\n"
                         << app.log();
    keepPicture(shot, "sway-snow");
    // Not a white screen: over the window's body only flakes in the air.
    EXPECT_LT(snowShareOf(*shot, *bare, placed.x + 20, placed.y + 20, placed.width - 40, placed.height - 40), 0.1);

    // The window moves down and right: the snow on its old top falls.
    ASSERT_TRUE(sway.message({"[app_id=\"snowy\"]", "move", "position", "300", "300"}));
    ASSERT_TRUE(waitUntil([&] { return swayFrame(sway, "snowy") == Frame{300, 300, 300, 150}; }, 10))
        << "the window did not move";
    const bool cleared = waitUntil(
        [&] { return (shot = sway.screenshot()) && snowOnTop(*shot, *bare, placed) < 0.1; }, 20);
    keepPicture(shot, "sway-snow-moved");
    EXPECT_TRUE(cleared) << "snow stayed where the window's top was (share "
                         << (shot ? snowOnTop(*shot, *bare, placed) : 0) << "); tessaly said:\n"
                         << app.log();
}

} // namespace
} // namespace tessaly::testing
