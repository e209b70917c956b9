/*
 * Drives the display picker and the layer bar the way a user would and renders both for one to
 * three displays. The views sit in a ViewHost, are pressed through the accessibility tree, and act
 * on the shared display, weather and wallpaper settings, which the tests then read back. `connect`
 * has to run before a view is made, because it creates the display model the views point to. After
 * a change the host is updated and the tree fetched again before it is read.
 */
#include "TessalyApp/Now/DisplayLayerBar.hpp"
#include "TessalyApp/Now/DisplayPicker.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/HapticFeedbackPerformer.hpp"
#include "Platform/System/SystemBeep.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Now/DeviceFrame.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace tessaly {
namespace {

using namespace platform;
using Layer = DisplaySettings::Layer;

// Where the pictures of the views go: TESSALY_SNAPSHOT_DIR when set, else the test's own folder.
std::filesystem::path snapshotFolder(const testing::TemporaryDirectory& fallback) {
    if (const char* folder = std::getenv("TESSALY_SNAPSHOT_DIR")) return folder;
    return fallback.path();
}

class DisplayViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = VirtualWindowServer::make(scope.loop(), centre);
        // Writes a small vertical gradient as a PNG and returns its path, so that the catalogue
        // and the desktop have real files to load.
        const auto picture = [&](const std::string& name, Rgba8 top, Rgba8 bottom) {
            Bitmap bitmap(64, 40);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 64; ++x) {
                    // There are 40 rows, so dividing by 39 makes the first row exactly the top
                    // colour and the last exactly the bottom one. In "dunes", row 13 is a third of
                    // the way: red goes from 240 towards 120 and is 200 there.
                    const double t = y / 39.0;
                    const auto mix = [&](std::uint8_t a, std::uint8_t b) {
                        return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
                    };
                    bitmap.setPixel(x, y, {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255});
                }
            const auto file = root / (name + ".png");
            writeImageFile(file, bitmap, ImageFormat::png);
            return file;
        };
        catalog = {{.id = "dunes", .title = "Dunes", .source = {.url = picture("dunes", {240, 170, 90, 255}, {120, 60, 40, 255})}},
                   {.id = "lagoon", .title = "Lagoon", .source = {.url = picture("lagoon", {60, 170, 200, 255}, {20, 60, 90, 255})}}};
        desktop = picture("desktop", {90, 110, 160, 255}, {30, 40, 70, 255});
        // Made after the catalogue is filled, as it is handed the entries here.
        wallpaper = std::make_shared<WallpaperSettings>(testing::freshDefaults(), catalog,
                                                        [](const Wallpaper&) { return true; });
        // The performer is shared by the whole process; clearing it lets a test count just its own
        // haptics.
        HapticFeedbackPerformer::defaultPerformer().clear();
    }
    // The static sets in Displays would otherwise keep this test's switched-off displays for the
    // next one.
    void TearDown() override {
        Displays::setOff({});
        Displays::setWeatherOff({});
        Displays::setSkyOff({});
    }

    // 1: a laptop; 2: the laptop and a larger monitor to its right; 3: and a smaller one left.
    void connect(int count) {
        std::vector<Screen> screens{testing::screen(1, {0, 0, 1512, 982}, "Built-in Retina Display", true)};
        if (count >= 2) screens.push_back(testing::screen(2, {1512, 0, 2560, 1440}, "Studio Display"));
        if (count >= 3) screens.push_back(testing::screen(3, {-1920, 0, 1920, 1080}, "Dell U2419H"));
        for (auto& screen : screens) server->setDesktopImageURL(desktop.string(), screen);
        server->setScreens(screens);
        for (auto& screen : server->screens()) server->setDesktopImageURL(desktop.string(), screen);
        // Every call starts from fresh defaults, so choices stored by an earlier model don't reach
        // the new one. The earlier model is replaced, and views made before hold on to it no
        // longer validly if they refer to it.
        displays = DisplaySettings::make(server, testing::freshDefaults());
    }

    DesktopSources sources() { return {.server = server, .still = still, .sky = sky, .thumbnails = thumbnails}; }
    DisplayPicker picker() {
        // Applying only records the id, so a test can see which wallpaper a drop asked for without
        // one being put on a desktop.
        return {.settings = weather, .displays = *displays, .wallpaper = *wallpaper,
                .apply = [this](const Wallpaper& w) { applied.push_back(w.id); }, .sources = sources()};
    }
    DisplayLayerBar bar(Layer layer) {
        return {.layer = layer,
                .settings = weather,
                .displays = *displays,
                .wallpaper = *wallpaper,
                .sources = sources(),
                .beep = &beep};
    }

    // The loop and the notification centre come first because later members are initialised from
    // them, in order of declaration, and are destroyed before them.
    ManualMainLoopScope scope;
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server;
    testing::TemporaryDirectory root;
    std::vector<Wallpaper> catalog;
    std::filesystem::path desktop;
    std::shared_ptr<WallpaperSettings> wallpaper;
    WeatherSettings weather{testing::freshDefaults()};
    std::shared_ptr<DisplaySettings> displays;
    SystemBeep beep;
    std::shared_ptr<SceneStill> still = std::make_shared<SceneStill>();
    std::shared_ptr<SkyModel> sky = SkyModel::make(scope.loop(), centre);
    std::shared_ptr<ThumbnailCache> thumbnails =
        ThumbnailCache::make(nullptr, tessaly::testing::pictureDecoder(), FilePresence::make(scope.loop()));
    std::vector<std::string> applied;
};

TEST_F(DisplayViewsTest, PickerTargetsPressedDisplaysAndTakesDroppedWallpapers) {
    connect(2);
    auto view = picker();
    ViewHost host(AnyView(view), {}, scope.loop());
    host.setSize({900, 360});
    host.update();
    // Copies taken once, so they stay usable as keys while the model's list and state change
    // below.
    const auto laptop = *displays->display(displays->displays()[0].id);
    const auto studio = *displays->display(displays->displays()[1].id);

    auto tree = host.accessibilityTree();
    ASSERT_TRUE(tree.find("All Displays"));
    EXPECT_TRUE(tree.find("All Displays")->hasTrait(AccessibilityTraits::selected));
    EXPECT_EQ(view.status(), "Every display shows the same wallpaper. Pick a display to give it its own.");
    ASSERT_TRUE(tree.find("Studio Display"));
    EXPECT_EQ(tree.find("Studio Display")->value, "Your wallpaper");

    // Pressing a display targets it; pressing it again goes back to all displays.
    tree.find("Studio Display")->activate();
    host.update();
    EXPECT_EQ(wallpaper->target(), studio.id);
    EXPECT_EQ(view.status(), "Wallpapers you pick now go on Studio Display only.");
    // The tree fetched earlier describes the state before the press, so the selection is read from
    // a new one.
    tree = host.accessibilityTree();
    EXPECT_TRUE(tree.find("Studio Display")->hasTrait(AccessibilityTraits::selected));
    EXPECT_FALSE(tree.find("All Displays")->hasTrait(AccessibilityTraits::selected));
    EXPECT_EQ(HapticFeedbackPerformer::defaultPerformer().performed().size(), 1u);
    // The second press on the targeted display clears the target, where the first had set it.
    tree.find("Studio Display")->activate();
    EXPECT_FALSE(wallpaper->target());

    // A switched-off display is switched on and targeted in one press.
    displays->set(studio, false);
    // Pressed on the view itself and not through the tree, which needs no update of the host in
    // between.
    view.press(studio);
    EXPECT_FALSE(displays->off().contains(studio.id));
    EXPECT_EQ(wallpaper->target(), studio.id);

    // Drops: text that names no wallpaper is refused; a wallpaper id targets and applies.
    wallpaper->setTarget(std::nullopt);
    displays->set(laptop, false);
    // The refusal must leave everything as it was: the laptop stays off and nothing is targeted.
    // The accepted drop that follows switches it on, targets it and applies, all in one call.
    EXPECT_FALSE(view.drop("not a wallpaper", laptop));
    EXPECT_TRUE(displays->off().contains(laptop.id));
    EXPECT_FALSE(wallpaper->target());
    EXPECT_TRUE(view.drop("lagoon", laptop));
    EXPECT_FALSE(displays->off().contains(laptop.id));
    EXPECT_EQ(wallpaper->target(), laptop.id);
    EXPECT_EQ(applied, (std::vector<std::string>{"lagoon"}));

    // The differing line, and the own-wallpaper menu item only with two displays.
    wallpaper->setOn(true);
    wallpaper->setSelectedID(std::string("dunes"));
    // Only the monitor has an entry of its own; the laptop keeps the selected "dunes", which is
    // enough for the displays to differ.
    wallpaper->setByDisplay({{studio.id, "lagoon"}});
    wallpaper->setTarget(std::nullopt);
    // The first sentence is 37 characters long; whatever follows it in the status is not checked.
    EXPECT_EQ(view.status().substr(0, 37), "Each display shows its own wallpaper.");

    // Unplugging the targeted display clears the target; unplugging another keeps it.
    wallpaper->setTarget(laptop.id);
    // Updating before the screens change lets the host take in the current target and displays
    // first, so that the next update sees the unplugging as a change.
    host.update();
    server->setScreens({server->screens()[0]});
    host.update();
    EXPECT_EQ(wallpaper->target(), laptop.id);
    // A key that belongs to no display can be set as the target. It is cleared once the set of
    // displays changes and the key is not among them.
    wallpaper->setTarget(std::string("gone"));
    host.update();
    server->setScreens({testing::screen(1, {0, 0, 1512, 982}, "Built-in Retina Display", true),
                        testing::screen(4, {1512, 0, 1920, 1080}, "Other")});
    host.update();
    EXPECT_FALSE(wallpaper->target());
}

TEST_F(DisplayViewsTest, TheLastDisplayWithALayerOnlyBeeps) {
    connect(2);
    ViewHost host(AnyView(bar(Layer::weather)), {}, scope.loop());
    host.setSize({700, 86});
    host.update();
    auto tree = host.accessibilityTree();
    ASSERT_TRUE(tree.find("Studio Display"));
    EXPECT_EQ(tree.find("Studio Display")->value, "Weather on");
    // The laptop still has weather, so the monitor may give its own up. That leaves the laptop as
    // the last one.
    tree.find("Studio Display")->activate();
    host.update();
    tree = host.accessibilityTree();
    EXPECT_EQ(tree.find("Studio Display")->value, "No weather here");
    // Refused: it beeps, the weather stays on, and the haptic count remains at the one from the
    // monitor's press.
    tree.find("Built-in Retina Display")->activate();
    EXPECT_EQ(beep.count(), 1);
    EXPECT_TRUE(displays->isOn(Layer::weather, displays->displays()[0]));
    EXPECT_EQ(HapticFeedbackPerformer::defaultPerformer().performed().size(), 1u);
    EXPECT_EQ(DisplayLayerBar::statusText(Layer::sky, false), "No sky here");
}

TEST(DeviceFrame, MeasuresSmallFronts) {
    const auto small = DeviceFrame::metrics(40);
    EXPECT_DOUBLE_EQ(small.bezel, 2.5);
    EXPECT_DOUBLE_EQ(small.outerRadius, 4);
    EXPECT_DOUBLE_EQ(small.screenRadius, 2);
    EXPECT_DOUBLE_EQ(small.standHeight, 12);
    EXPECT_DOUBLE_EQ(small.baseHeight, 5);
    // A front narrower than two bezels lays its content out at no width rather than a negative one.
    const auto tiny = renderImage(AnyView(DeviceFrame{.screen = {4, 4}, .content = Rectangle().fill(Color::white())}));
    // Checks only that such a front still renders to a picture of some width.
    EXPECT_GT(tiny.width(), 0);
}

TEST_F(DisplayViewsTest, PickerAndBarRenderForOneTwoAndThreeDisplays) {
    const auto folder = snapshotFolder(root);
    wallpaper->setOn(true);
    wallpaper->setSelectedID(std::string("dunes"));
    for (int count = 1; count <= 3; ++count) {
        connect(count);
        // From two displays on, the second gets "lagoon" while the others show "dunes", so the
        // pictures tell the displays apart.
        if (count >= 2) wallpaper->setByDisplay({{displays->displays()[1].id, "lagoon"}});
        if (count == 2) displays->set(Layer::weather, displays->displays()[1], false);
        // With three displays the last one listed is off and the second is targeted, which brings
        // both states into the rendered picker.
        if (count == 3) {
            displays->set(displays->displays()[2], false);
            wallpaper->setTarget(displays->displays()[1].id);
        }
        for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
            // Light pictures end in "2.png" and dark ones in "2-dark.png", for example, so no
            // rendering overwrites another.
            const std::string suffix = std::to_string(count) + (appearance == ColorScheme::dark ? "-dark" : "") + ".png";
            const auto pickerImage = renderImage(AnyView(picker()).frame({.width = 940}).padding(16).background(Glass::page),
                                                 {.scale = 2, .appearance = appearance});
            writeImageFile(folder / ("display-picker-" + suffix), pickerImage, ImageFormat::png);
            // For three displays the bar shows the sky layer, so the sky goes on and the wallpaper
            // off. For one and two it shows the weather layer over the wallpaper.
            weather.setSkyOn(count == 3);
            wallpaper->setOn(count != 3);
            const auto barImage = renderImage(
                AnyView(bar(count == 3 ? Layer::sky : Layer::weather)).frame({.width = 760}).background(Glass::page),
                {.scale = 2, .appearance = appearance});
            // Put back before the next round, because the picker is rendered at its start and
            // expects the wallpaper on and the sky off.
            wallpaper->setOn(true);
            weather.setSkyOn(false);
            writeImageFile(folder / ("display-layer-bar-" + suffix), barImage, ImageFormat::png);
            EXPECT_EQ(barImage.height(), 2 * 86);
            // The width of 940 plus 16 of padding on both sides is 972, and at scale 2 that makes
            // 1944 pixels. The bar has no padding, so its height of 86 gives 172.
            EXPECT_EQ(pickerImage.width(), 2 * (940 + 32));
        }
    }
}

} // namespace
} // namespace tessaly
