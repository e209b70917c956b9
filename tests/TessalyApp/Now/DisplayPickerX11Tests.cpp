/*
 * Gives an X server two RandR monitors side by side and checks that both reach the display model
 * and, through it, the picker's accessibility tree. The monitors are set over a connection of the
 * test's own, and X11WindowServer connects only after the server has taken them. The settings
 * model is made from that window server, and the picker is then laid out over the model in a host
 * without a window of its own.
 */
#include "TessalyApp/Now/DisplayPicker.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <X11/extensions/Xrandr.h>
#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace platform;

TEST(DisplayPickerOnX11, ShowsEveryRandrMonitor) {
    MainLoop loop;
    NotificationCenter centre;
    TESSALY_START_X(x, {.width = 2560, .height = 1080, .compositor = false});
    testing::TestConnection connection(x.display());
    // HDMI-1 takes the server's output, so the output's own monitor over the whole root (which
    // would cover both and stand for them) goes away.
    const auto addMonitor = [&](const char* name, int left, int width, bool primary) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(connection.get(), connection.root());
        // Only the non-primary monitor claims an output. The primary one is allocated with none,
        // so the two never compete for the same output.
        const bool takesOutput = !primary && resources && resources->noutput > 0;
        XRRMonitorInfo* monitor = XRRAllocateMonitor(connection.get(), takesOutput ? 1 : 0);
        if (takesOutput) monitor->outputs[0] = resources->outputs[0];
        if (resources) XRRFreeScreenResources(resources);
        monitor->name = XInternAtom(connection.get(), name, False);
        monitor->primary = primary;
        // The widths 640 and 1920 add up to the 2560 of the root, so the monitors touch without
        // overlapping. A width of 1920 gets a height of 1080, the other gets 768.
        monitor->x = left, monitor->y = 0, monitor->width = width, monitor->height = width == 1920 ? 1080 : 768;
        monitor->mwidth = 300, monitor->mheight = 200;
        XRRSetMonitor(connection.get(), connection.root(), monitor);
        XRRFreeMonitors(monitor);
    };
    addMonitor("eDP-1", 0, 640, true);
    addMonitor("HDMI-1", 640, 1920, false);
    // Xlib buffers requests, so this waits until the server has handled both monitors. Without it
    // the connection made next could still see the old layout.
    XSync(connection.get(), False);
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);

    const auto displays = DisplaySettings::make(server, testing::freshDefaults());
    std::vector<std::string> names;
    for (const auto& display : displays->displays()) names.push_back(display.name);
    // These stop the test when a name is missing, because the lookup for the laptop below
    // dereferences its result unchecked.
    ASSERT_NE(std::ranges::find(names, "eDP-1"), names.end());
    ASSERT_NE(std::ranges::find(names, "HDMI-1"), names.end());
    const auto laptop = *std::ranges::find(displays->displays(), std::string("eDP-1"), &DisplaySettings::Display::name);
    EXPECT_TRUE(laptop.isBuiltIn) << "an eDP connector is the machine's own panel";
    EXPECT_EQ(laptop.id, "eDP-1") << "no EDID under Xvfb: keyed by the connector's name";
    EXPECT_TRUE(laptop.isMain);

    WeatherSettings weather(testing::freshDefaults());
    WallpaperSettings wallpaper(testing::freshDefaults(), {}, [](const Wallpaper&) { return true; });
    const DisplayPicker picker{.settings = weather, .displays = *displays, .wallpaper = wallpaper,
                               .sources = {.server = server}};
    ViewHost host(AnyView(picker), {}, loop);
    host.setSize({900, 360});
    host.update();
    const auto tree = host.accessibilityTree();
    ASSERT_TRUE(tree.find("eDP-1"));
    ASSERT_TRUE(tree.find("HDMI-1"));
    // The picture is rendered and written only when the variable is set; the checks above don't
    // depend on it.
    if (const char* folder = std::getenv("TESSALY_SNAPSHOT_DIR"))
        writeImageFile(std::filesystem::path(folder) / "display-picker-x11.png",
                       renderImage(AnyView(picker).frame({.width = 900}).background(Glass::page), {.scale = 2}),
                       ImageFormat::png);
}

} // namespace
} // namespace tessaly
