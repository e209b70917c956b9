/*
 * Builds the whole catalogue view and checks it in two ways. The first test hosts it live on a
 * manual main loop, finds controls by label in the accessibility tree, activates one of them and
 * reads the tree again. The second draws the view offscreen once per colour scheme, keeps the
 * pictures and compares their sizes and page colours.
 */
#include "TessalyApp/Glass/GlassControlsCatalogue.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "tests/Support/KeptPictures.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tessaly {
namespace {

using namespace platform;

const AccessibilityElement* findLabel(const AccessibilityElement& root, std::string_view label) {
    return root.find(label);
}

TEST(GlassControlsCatalogue, StartsWithItsDemoState) {
    ManualMainLoopScope scope;
    ViewHost host(AnyView(GlassControlsCatalogue{}), {}, scope.loop());
    host.setSize(host.sizeThatFits({}));
    host.update();
    const AccessibilityElement tree = host.accessibilityTree();
    ASSERT_NE(findLabel(tree, "Automatic"), nullptr);
    EXPECT_TRUE(findLabel(tree, "Automatic")->hasTrait(AccessibilityTraits::selected));
    EXPECT_TRUE(findLabel(tree, "Medium")->hasTrait(AccessibilityTraits::selected));
    EXPECT_EQ(findLabel(tree, "Behind the Glass")->value, "Floating Island");
    EXPECT_EQ(findLabel(tree, "How many")->value, "18");
    EXPECT_EQ(findLabel(tree, "Shake to roll")->value, "On");
    EXPECT_TRUE(findLabel(tree, "Floating Island")->hasTrait(AccessibilityTraits::selected));

    // Picking in the open list changes the drop-down at once: both follow one selection.
    findLabel(tree, "2 AM Desk")->activate();
    host.update();
    // The earlier tree was taken before the pick, so the new value is read from a tree fetched
    // after update().
    EXPECT_EQ(host.accessibilityTree().find("Behind the Glass")->value, "2 AM Desk");
}

TEST(GlassControlsCatalogue, RendersLightAndDarkPictures) {
    ManualMainLoopScope scope;
    Bitmap light, dark;
    for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
        const Bitmap picture = renderImage(AnyView(GlassControlsCatalogue{}), {.scale = 2, .appearance = appearance});
        const bool isDark = appearance == ColorScheme::dark;
        testing::keepPicture(isDark ? "glass-controls-dark.png" : "glass-controls.png", picture);
        (isDark ? dark : light) = picture;
    }
    // The same layout in both appearances; the page colour differs.
    ASSERT_EQ(light.width(), dark.width());
    ASSERT_EQ(light.height(), dark.height());
    // The pictures are drawn at scale 2, so 1040 pixels stand for a layout 520 points wide.
    EXPECT_EQ(light.width(), 1040);
    // Pixel (4, 4) lies 2 points in from the corner, where the page shows and no control covers
    // it.
    const Rgba8 lightPage = light.pixel(4, 4), darkPage = dark.pixel(4, 4);
    EXPECT_EQ(lightPage, (Rgba8{0xF2, 0xF3, 0xF6, 255}));
    EXPECT_EQ(darkPage, (Rgba8{0x10, 0x11, 0x16, 255}));
}

} // namespace
} // namespace tessaly
