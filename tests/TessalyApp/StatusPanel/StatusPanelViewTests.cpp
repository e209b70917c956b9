/*
 * Checks the status panel by activating its accessibility elements and by rendering it. Content
 * flows from a StatusPanelModel into the view, and presses flow out through a set of actions,
 * which Recorder turns into a list of names. The view does not change the model itself here, so a
 * test sets new content, updates the host and takes a new tree to see the result.
 */
#include "TessalyApp/StatusPanel/StatusPanelView.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/Accessibility.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/StatusPanel/StatusPanelModel.hpp"
#include "tests/Support/KeptPictures.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tessaly {
namespace {

using namespace platform;

// The favourite flag is set, so the heart reads as Remove from Favourites. A chip holds its id,
// its label and whether it is on; the tests press by label and find the id in the recorded call.
// Without a scene the content has no scene row.
StatusPanelContent sample(bool withScene) {
    StatusPanelContent content{.title = "Zen Garden",
                               .status = "Interactive",
                               .preview = StatusPanelContent::Preview::none(),
                               .canStep = true,
                               .canPause = true,
                               .isPaused = false,
                               .isFavourite = true,
                               .onLockScreen = false,
                               .chips = {{"rain", "Rain", true},
                                         {"snow", "Snow", false},
                                         {"fireflies", "Fireflies", false},
                                         {"sound", "Sound", true}},
                               .scene = std::nullopt};
    if (withScene)
        content.scene = StatusPanelContent::Scene{
            .id = "zen-garden", .title = "Zen Garden", .canShuffle = true};
    return content;
}

std::shared_ptr<const Bitmap> picture() {
    // A wide dusk gradient, so the fill and the cut edges show.
    auto bitmap = std::make_shared<Bitmap>(480, 240);
    // The channels stay inside a byte: red runs from 60 to 60 + 479 / 4 = 179 and green from 70 to
    // 70 + 239 / 3 = 149.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 480; ++x)
            bitmap->setPixel(x, y,
                             Rgba8{static_cast<std::uint8_t>(60 + x / 4),
                                   static_cast<std::uint8_t>(70 + y / 3), 150, 255});
    return bitmap;
}

// Keeps the names of the actions in the order they were called. The closures hold a pointer to
// this object, so it has to stay in place for as long as a view can call them.
struct Recorder {
    std::vector<std::string> calls;
    StatusPanelActions actions() {
        // Makes a closure that owns its copy of the name, since the parameter is gone by the time
        // a control is pressed.
        auto note = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
        return {.previous = note("previous"),
                .next = note("next"),
                .togglePause = note("pause"),
                .toggleFavourite = note("favourite"),
                .toggleChip = [this](const std::string& id) { calls.push_back("chip " + id); },
                .shuffle = note("shuffle"),
                .customize = note("customize"),
                .toggleLockScreen = note("lock screen"),
                .turnOff = note("off"),
                .tour = note("tour"),
                .settings = note("settings"),
                .quit = note("quit")};
    }
};

TEST(StatusPanelView, ControlsCallTheirActions) {
    ManualMainLoopScope scope;
    Recorder recorder;
    auto model = std::make_shared<StatusPanelModel>(sample(true));
    ViewHost host(AnyView(StatusPanelView{.model = model, .actions = recorder.actions()}), {},
                  scope.loop());
    // The host takes the size the panel asks for, so every control is laid out before the tree is
    // read.
    host.setSize(host.sizeThatFits({}));
    host.update();
    EXPECT_DOUBLE_EQ(host.sizeThatFits({}).width, 340);
    // One snapshot serves for all ten presses: the recorder only writes down names, so pressing
    // Pause or the heart leaves the model, and with it the labels, as they were.
    auto tree = host.accessibilityTree();
    for (const auto* label :
         {"Previous Wallpaper", "Pause", "Next Wallpaper", "Remove from Favourites", "Rain",
          "Sound", "Shuffle", "Customize…", "Settings…", "Quit"}) {
        const auto* element = tree.find(label);
        ASSERT_NE(element, nullptr) << label;
        ASSERT_TRUE(element->activate) << label;
        element->activate();
    }
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"previous", "pause", "next", "favourite", "chip rain",
                                        "chip sound", "shuffle", "customize", "settings", "quit"}));

    // Command-, and Command-Q reach the actions without visible buttons.
    recorder.calls.clear();
    // The shortcuts are sent with the control modifier. The list was cleared first, so what it
    // holds now came from these two keys.
    host.keyDown({.characters = ",", .modifiers = Mods::control});
    host.keyDown({.characters = "q", .modifiers = Mods::control});
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"settings", "quit"}));

    // Without a wallpaper: no heart, no scene row, the transport disabled.
    auto off = sample(false);
    off.title = "No Wallpaper";
    off.status = "Off";
    // No value is different from false: false would offer Add to Favourites, while no value
    // removes the heart. That is why both labels are looked for below.
    off.isFavourite = std::nullopt;
    off.canStep = false;
    off.canPause = false;
    model->setContent(off);
    host.update();
    // The earlier tree still describes the old content, so it is taken again after the update.
    tree = host.accessibilityTree();
    EXPECT_EQ(tree.find("Add to Favourites"), nullptr);
    EXPECT_EQ(tree.find("Remove from Favourites"), nullptr);
    EXPECT_EQ(tree.find("Shuffle"), nullptr);
    ASSERT_NE(tree.find("Next Wallpaper"), nullptr);
    // The transport buttons stay in the tree when they cannot be used; they are disabled, not
    // removed.
    EXPECT_FALSE(tree.find("Next Wallpaper")->isEnabled);
    EXPECT_FALSE(tree.find("Pause")->isEnabled);

    // What the desktop cannot show is said in a line of its own, and only then.
    const std::string notice = "Without a compositing manager the weather falls behind windows.";
    off.desktopNotice = notice;
    model->setContent(off);
    host.update();
    EXPECT_NE(host.accessibilityTree().find(notice), nullptr);
    // An empty notice stands for none, and its line has to leave the panel again.
    off.desktopNotice.clear();
    model->setContent(off);
    host.update();
    EXPECT_EQ(host.accessibilityTree().find(notice), nullptr);
}

TEST(StatusPanelView, RendersLightAndDarkPictures) {
    ManualMainLoopScope scope;
    auto model = std::make_shared<StatusPanelModel>(sample(true));
    // The preview and the usage line are set on the model separately from the content, whose own
    // preview is none.
    model->setPreview(picture());
    model->setUsage("tessaly 3% CPU · 180 MB   scene 6% CPU · 90 MB");
    for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
        // The popover lays its own opaque page behind the panel.
        const auto panel =
            AnyView(StatusPanelView{.model = model, .actions = {}}).background(Glass::page);
        const Bitmap image = renderImage(panel, {.scale = 2, .appearance = appearance});
        const bool dark = appearance == ColorScheme::dark;
        testing::keepPicture(dark ? "status-panel-dark.png" : "status-panel.png", image);
        // The panel is 340 wide and drawn at scale 2. The height has to pass 700 pixels, or 350
        // units, in both appearances.
        EXPECT_EQ(image.width(), 680);
        EXPECT_GT(image.height(), 2 * 300 + 2 * 50);
    }
}

} // namespace
} // namespace tessaly
