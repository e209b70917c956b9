/*
 * Checks the controls for scene options and tilt by reading their accessibility elements and
 * activating or adjusting them. An option control receives the stored values as texts, shows one
 * of them and reports a change through its set callback as an id and a new text. The harness
 * records these writes without feeding them back, so a control has to be shown again to display
 * another value. The tilt controls write to a shared TiltSettings object instead. The last test
 * draws both kinds in one panel.
 */
#include "TessalyApp/Now/SceneOptionControls.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "TessalyApp/Now/TiltControls.hpp"
#include "TessalyApp/Now/TiltSettings.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaly {
namespace {

using namespace platform;
using Option = SceneDescriptor::Option;
using Kind = Option::Kind;

// Values are numbered from v0, which is also the default. Calm and Wild thus become v0 and v1, and
// the tests expect these ids in the writes, not the titles.
Option choice(std::vector<std::string> titles) {
    Option option{.id = "look", .title = "Look", .kind = Kind::choice, .defaultValue = "v0"};
    for (std::size_t i = 0; i < titles.size(); ++i) option.values.push_back({"v" + std::to_string(i), titles[i]});
    return option;
}

// The element of a control (one that acts) with that label; the row's own title is skipped.
const AccessibilityElement* control(const AccessibilityElement& tree, std::string_view label) {
    // The result points into the given tree and is good only while that tree exists.
    for (const auto* element : tree.flattened())
        if (element->label == label && (element->activate || element->adjust)) return element;
    return nullptr;
}

// A control in a host of its own, with the writes it makes.
struct Harness {
    // The host is declared last and so destroyed first, before the loop it runs on and the list
    // its callback writes to.
    ManualMainLoopScope scope;
    std::vector<std::pair<std::string, std::string>> writes;
    std::unique_ptr<ViewHost> host;

    AccessibilityElement show(const Option& option, SceneOptionValues values = {}) {
        // Captures the harness, not a local, because the tests activate elements after show() has
        // returned.
        const SceneOptionControls controls{.values = std::move(values), .set = [this](const std::string& id, const std::string& v) {
                                               writes.emplace_back(id, v);
                                           }};
        // Each call replaces the host, so elements taken from an earlier tree should not be
        // activated afterwards.
        host = std::make_unique<ViewHost>(controls.control(option), Environment{}, scope.loop());
        host->setSize({320, 80});
        host->update();
        return host->accessibilityTree();
    }
};

TEST(SceneOptionControls, ChoicesAreSegmentsOnlyWhenFewAndShort) {
    struct Case {
        std::vector<std::string> titles;
        bool segments;
    };
    // Segments take four values and fourteen characters a title; a fifth value or a fifteenth
    // character turns them into a drop-down. The last title needs at least 19 bytes in UTF-8, so a
    // length counted in bytes would refuse it.
    for (const auto& c : std::vector<Case>{{{"Fourteen chars", "b", "c", "d"}, true},
                                           {{"Fifteen chars!!", "b"}, false},
                                           {{"a", "b", "c", "d", "e"}, false},
                                           {{"Crème brûlée ☕", "b"}, true}}) // 14 user-perceived characters
        EXPECT_EQ(SceneOptionControls::hasFewShortValues(choice(c.titles)), c.segments) << c.titles[0];

    Harness harness;
    auto tree = harness.show(choice({"Calm", "Wild"}), {{"look", "unknown"}});
    ASSERT_TRUE(tree.find("Calm"));
    EXPECT_TRUE(tree.find("Calm")->hasTrait(AccessibilityTraits::selected)) << "an unknown value shows the first";
    // The stored text is still unknown at this point. Pressing the segment that merely stands in
    // for it does not overwrite it with v0.
    tree.find("Calm")->activate();
    EXPECT_TRUE(harness.writes.empty()) << "the segment shown as selected writes nothing";
    tree.find("Wild")->activate();
    EXPECT_EQ(harness.writes, (std::vector<std::pair<std::string, std::string>>{{"look", "v1"}}));

    // Five values make a drop-down, which is a single element named after the option and carrying
    // the chosen title as its value.
    tree = harness.show(choice({"a", "b", "c", "d", "e"}), {{"look", "v3"}});
    ASSERT_TRUE(control(tree, "Look"));
    EXPECT_EQ(control(tree, "Look")->value, "d") << "a drop-down shows the chosen title";
}

TEST(SceneOptionControls, TogglesAmountsAndColoursWriteTheirTexts) {
    Harness harness;
    const Option toggle{.id = "glow", .title = "Glow", .kind = Kind::toggle, .defaultValue = "false"};
    // Only the exact text "true" is on.
    for (const auto* stored : {"True", "1", "yes"}) {
        const auto tree = harness.show(toggle, {{"glow", stored}});
        ASSERT_TRUE(control(tree, "Glow"));
        EXPECT_EQ(control(tree, "Glow")->value, "Off") << stored;
    }
    // The tree is a temporary that lives to the end of the statement, just long enough for the
    // activation. What is written is the opposite of what is shown: "true" turns into "false",
    // while "1" is shown as off and so turns into "true".
    control(harness.show(toggle, {{"glow", "true"}}), "Glow")->activate();
    control(harness.show(toggle, {{"glow", "1"}}), "Glow")->activate();
    EXPECT_EQ(harness.writes, (std::vector<std::pair<std::string, std::string>>{{"glow", "false"}, {"glow", "true"}}));

    Option amount{.id = "count", .title = "How Many", .kind = Kind::amount, .defaultValue = "0.5",
                  .values = {{"0.25", "A few"}}, .min = 0, .max = 1, .step = 0.25};
    // A title listed for an exact amount replaces the number; an amount without one is shown as it
    // is.
    EXPECT_EQ(SceneOptionControls::amountText(amount, "0.25"), "A few");
    EXPECT_EQ(SceneOptionControls::amountText(amount, "0.5"), "0.5");
    // Reads the number at the very start of the text and ignores what follows it. A space in front
    // gives 0, where strtod would skip it, and so does a text without a number.
    EXPECT_EQ(SceneOptionControls::number(" 0.5"), 0) << "no leading space";
    EXPECT_EQ(SceneOptionControls::number("0.75x"), 0.75);
    EXPECT_EQ(SceneOptionControls::number("wide"), 0);
    harness.writes.clear();
    auto tree = harness.show(amount, {{"count", "0.5"}});
    ASSERT_TRUE(control(tree, "How Many"));
    control(tree, "How Many")->adjust(AdjustmentDirection::increment);
    // One step up: 0.5 plus the step of 0.25.
    EXPECT_EQ(harness.writes, (std::vector<std::pair<std::string, std::string>>{{"count", "0.75"}}));
    // At most three decimals, and none for a whole number.
    EXPECT_EQ(SceneDescriptor::Option::format(2.0), "2");
    EXPECT_EQ(SceneDescriptor::Option::format(0.1234), "0.123");
    amount.min = 4;
    amount.max = 1;
    EXPECT_EQ(SceneOptionControls::range(amount), (std::pair<double, double>{1, 4})) << "swapped, never a crash";
    // Has no expectation of its own: building and laying out the control with reversed limits only
    // has to succeed.
    harness.show(amount, {{"count", "2"}});

    const Option background{.id = "bg", .title = "Background", .kind = Kind::background, .defaultValue = "solid:#000000"};
    EXPECT_EQ(SceneOptionControls::pickedValue(background, "", 0, 0, 0), "solid:#000000");
    // Half intensity rounds to 128, hex 80. Any colour but black is expected to become a gradient
    // towards a darker one; here the channels 255 and 128 fall to 77 and 38, about three tenths,
    // while black stays solid.
    EXPECT_EQ(SceneOptionControls::pickedValue(background, "", 1, 0.5, 0), "gradient:#ff8000,#4d2600");
    // A gradient is represented by its first colour, and a text that is no background by black.
    EXPECT_EQ(SceneOptionControls::shownColour(background, "gradient:#112233,#000000"), "#112233");
    EXPECT_EQ(SceneOptionControls::shownColour(background, "plaid"), "#000000");

    // Picking a colour for a palette replaces only the colour shown, also on every continuous report.
    const Option palette{.id = "inks", .title = "Inks", .kind = Kind::palette, .defaultValue = "#ffffff"};
    std::string value = "#101010,#202020,#303030,#404040,#505050";
    EXPECT_EQ(SceneOptionControls::shownColour(palette, value), "#101010");
    // Each result is the input of the next call, as when a colour is being dragged. The first
    // entry goes through #330000 and #990000 to #ff0000, and the list keeps its five entries.
    for (const double red : {0.2, 0.6, 1.0}) value = SceneOptionControls::pickedValue(palette, value, red, 0, 0);
    EXPECT_EQ(value, "#ff0000,#202020,#303030,#404040,#505050");
    // With no colour to replace, the picked one becomes the whole palette. Until then grey is
    // shown, not the option's default white.
    EXPECT_EQ(SceneOptionControls::pickedValue(palette, "not colours", 0, 0, 1), "#0000ff");
    EXPECT_EQ(SceneOptionControls::shownColour(palette, "not colours"), "#888888");
    const Option colour{.id = "tint", .title = "Tint", .kind = Kind::colour, .defaultValue = "#00ff00"};
    EXPECT_EQ(SceneOptionControls::pickedValue(colour, "#123456", 0, 0, 1), "#0000ff");
    ASSERT_TRUE(harness.show(colour).find("Tint"));
}

TEST(TiltControls, DirectionOnlyWhereItMattersAndHintsThatFollowTheMode) {
    ManualMainLoopScope scope;
    auto tilt = std::make_shared<TiltSettings>(testing::freshDefaults());
    // Each call makes a new host over the same settings. The host is returned because later steps
    // activate its elements and update it.
    const auto show = [&](const std::string& scene) {
        auto host = std::make_unique<ViewHost>(AnyView(TiltControls{.sceneID = scene, .tilt = tilt}), Environment{},
                                               scope.loop());
        host->setSize({320, 200});
        host->update();
        return host;
    };

    // A fluid scene: no Direction, only the hint and, with a sensor, "Respond to a Shake".
    tilt->setHasSensor(true);
    auto host = show("cosmos");
    auto tree = host->accessibilityTree();
    EXPECT_FALSE(tree.find("Direction"));
    EXPECT_TRUE(tree.find("Respond to a Shake"));
    EXPECT_TRUE(tree.find("Shake your computer and stars go supernova."));

    // Without a sensor: Table and Fall only, no shake row; a stored follow shows Table.
    tilt->setHasSensor(false);
    // Stored while no sensor is present, so the mode in the settings is one that the control does
    // not offer.
    tilt->setMode(TiltMode::followMac);
    host = show("dice");
    tree = host->accessibilityTree();
    ASSERT_TRUE(tree.find("Direction"));
    EXPECT_FALSE(tree.find("Follow Tilt"));
    EXPECT_FALSE(tree.find("Shake to Roll"));
    EXPECT_TRUE(tree.find("Table")->hasTrait(AccessibilityTraits::selected));
    // The hint follows the stored mode, although Table is the segment shown as selected.
    EXPECT_TRUE(tree.find("Tilt your computer and the dice slide that way."));
    int changes = 0;
    auto watch = tilt->changes.publisher().sink([&] { ++changes; });
    // Pressing the segment already shown as selected makes no change, so the stored follow mode is
    // kept.
    tree.find("Table")->activate();
    EXPECT_EQ(changes, 0);
    tree.find("Fall")->activate();
    EXPECT_EQ(tilt->mode(), TiltMode::fall);
    // The hint is read again only after an update, because the tree in hand was built for the
    // former mode.
    host->update();
    EXPECT_TRUE(host->accessibilityTree().find("The dice fall to the bottom of the screen."));

    struct Hint {
        std::string scene;
        TiltMode mode;
        std::string text;
    };
    // The fogged glass hint depends on the mode. A scene without words of its own, such as
    // web-garden, gets those of the dice.
    for (const auto& h : std::vector<Hint>{
             {"fogged-glass", TiltMode::followMac, "Tilt your computer and the drops run that way."},
             {"fogged-glass", TiltMode::fall, "Drops run straight down the glass."},
             {"watercolour", TiltMode::table, "Shake your computer and the ink swirls all over."},
             {"ribbons", TiltMode::fall, "Shake your computer and a wave runs through the silk."},
             {"web-garden", TiltMode::table, "The dice fall onto the table, seen from above."}})
        EXPECT_EQ(TiltControls::hint(h.scene, h.mode), h.text) << h.scene;
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

TEST(SceneOptionControls, RenderTheDiceOptionsAndTheTiltGroup) {
    ManualMainLoopScope scope;
    testing::TemporaryDirectory root;
    // Names a folder in which to keep the pictures; without it they go to the temporary one.
    const char* folder = std::getenv("TESSALY_SNAPSHOT_DIR");
    const std::filesystem::path out = folder ? std::filesystem::path(folder) : root.path();
    const auto& dice = NativeScenes::typeFor("dice")->descriptor();
    const SceneOptionControls controls{.values = dice.defaults(), .set = [](const std::string&, const std::string&) {}};
    std::vector<AnyView> rows;
    // Leaves out advanced options, as the customiser's sections do.
    for (const auto& option : dice.options.value_or(std::vector<Option>{}))
        if (!option.advanced) rows.push_back(controls.control(option));
    auto tilt = std::make_shared<TiltSettings>(testing::freshDefaults());
    // With a sensor the group has its shake row too, so the picture shows more of its controls.
    tilt->setHasSensor(true);
    rows.push_back(TiltControls{.sceneID = "dice", .tilt = tilt});
    for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
        // The fixed width of 340 points at scale 2 gives the 680 pixels expected below; the height
        // follows from the rows.
        const auto panel = VStack(HAlign::leading, 14, rows).padding(18).frame({.width = 340}).background(Glass::page);
        const auto image = renderImage(panel, {.scale = 2, .appearance = appearance});
        writeImageFile(out / (appearance == ColorScheme::dark ? "option-controls-dark.png" : "option-controls.png"), image,
                       ImageFormat::png);
        EXPECT_EQ(image.width(), 680);
    }
}

} // namespace
} // namespace tessaly
