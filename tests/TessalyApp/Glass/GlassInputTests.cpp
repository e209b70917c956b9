/*
 * Drives the text field and the colour swatch through a hosted view, and the colour bridge
 * directly. Text typed or cleared in the field is read back from the string behind its binding.
 * The colour tests act on the shared ColorPanel as a user would, by dragging or entering a hex
 * value, and check which callback or binding receives the colour. Panel and bridge are shared
 * objects, so a client set by one pick stays until another replaces it or its swatch goes.
 */
#include "TessalyApp/Glass/ColorPanelBridge.hpp"
#include "TessalyApp/Glass/GlassSwatch.hpp"
#include "TessalyApp/Glass/GlassTextField.hpp"

#include "Platform/UI/ColorPanel.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Stacks.hpp"
#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"

namespace tessaly {
namespace {

using namespace platform;

TEST(GlassTextField, TypingShowsClearButtonThatEmptiesTheText) {
    auto text = std::make_shared<std::string>("");
    int submits = 0;
    GlassHost h(AnyView(Stateful<std::string>{text, [&](Binding<std::string> b) {
                    return AnyView(GlassTextField{.placeholder = "Station", .text = b, .symbol = "magnifyingglass",
                                                  .height = 30, .onSubmit = [&] { ++submits; }})
                        .frame({.width = 240})
                        .id("field");
                }}));
    const Rect field = h.frame("field");
    // A click on the capsule's inset (left of the text) focuses the entry.
    h.click({field.x + 4, field.y + field.height / 2});
    EXPECT_TRUE(h.host.hasFocus());
    h.key({.characters = "Jazz"});
    EXPECT_EQ(*text, "Jazz");
    h.key({.special = SpecialKey::returnKey});
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(*text, "Jazz");
    // clear points into this tree, so the tree is kept in a variable; a pointer into a temporary
    // one would dangle.
    const AccessibilityElement tree = h.tree();
    const AccessibilityElement* clear = tree.find("Clear Station");
    ASSERT_NE(clear, nullptr);
    h.click(centre(h.frame("clear")));
    EXPECT_EQ(*text, "");
    // With the text empty, the button leaves the accessibility tree again.
    EXPECT_EQ(h.tree().find("Clear Station"), nullptr);
}

TEST(GlassTextField, OffscreenShowsStaticText) {
    const auto render = [](std::string value) {
        return renderImage(AnyView(GlassTextField{.placeholder = "Station", .text = Binding<std::string>::constant(value)})
                               .frame({.width = 200}),
                           {.size = Size{200, 30}});
    };
    // Both draw something (the prompt or the text) and differ.
    const Bitmap empty = render(""), filled = render("Jazz FM");
    EXPECT_NE(empty.pixel(30, 15), filled.pixel(30, 15));
}

TEST(ColorPanelBridge, SendsColoursOnlyToTheLastSwatch) {
    ColorPanel& panel = ColorPanel::shared();
    std::vector<Color> a, b;
    // Both picks go to the one shared panel. The second takes over from the first, whose callback
    // must stay silent from then on.
    ColorPanelBridge::shared().pick(Color::rgb(1, 0, 0), [&](Color c) { a.push_back(c); });
    ColorPanelBridge::shared().pick(Color::rgb(0, 0, 1), [&](Color c) { b.push_back(c); });
    // The colour B set on the panel when it opened reached nobody.
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
    EXPECT_FALSE(panel.showsAlpha());
    EXPECT_TRUE(panel.isContinuous());
    // Every step of a drag in the field reaches B.
    panel.dragInField({0, 1}, {0.5, 1}, 4);
    EXPECT_TRUE(a.empty());
    EXPECT_GE(b.size(), 4u);
    // The drag ends at x 0.5, and x across the field stands for the hue.
    EXPECT_NEAR(hsbFromColor(b.back()).hue, 0.5, 0.02);
    panel.enterHex("#00FF00");
    EXPECT_EQ(b.back().toRgba8(), (Rgba8{0, 255, 0, 255}));
}

TEST(GlassSwatch, WritesPickedColoursUntilItIsGone) {
    // Starts white, so the red checked below can have come only from the panel.
    auto colour = std::make_shared<Color>(Color::rgb(1, 1, 1));
    auto shown = std::make_shared<bool>(true);
    GlassHost h(AnyView(Stateful<bool>{shown, [colour](Binding<bool> b) {
                    if (!b.get()) return AnyView(EmptyView());
                    return AnyView(Stateful<Color>{colour, [](Binding<Color> c) {
                        return AnyView(GlassSwatch{.label = "Dice", .color = c}).id("swatch");
                    }});
                }}));
    h.click(centre(h.frame("swatch")));
    EXPECT_EQ(GlassHost::haptics(), (std::vector{HapticPattern::generic}));
    ColorPanel::shared().enterHex("#FF0000");
    EXPECT_EQ(colour->toRgba8(), (Rgba8{255, 0, 0, 255}));
    // The swatch leaves the window: the panel no longer writes into its binding.
    h.host.setRoot(AnyView(EmptyView()));
    // The swatch leaves the tree in this update, so the bridge is asked about its client only
    // afterwards.
    h.host.update();
    EXPECT_FALSE(ColorPanelBridge::shared().hasClient());
    ColorPanel::shared().enterHex("#0000FF");
    // Still red: the blue entered after the swatch had gone was not written.
    EXPECT_EQ(colour->toRgba8(), (Rgba8{255, 0, 0, 255}));
}

} // namespace
} // namespace tessaly
