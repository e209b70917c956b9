#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassKeyStyle.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/Glass/GlassSurface.hpp"
#include "TessalyApp/Glass/PanelDivider.hpp"
#include "TessalyApp/Glass/ReadoutDigits.hpp"
#include "TessalyApp/Glass/ReadoutPanel.hpp"

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"

namespace tessaly {
namespace {

using namespace platform;

TEST(Glass, PaletteFollowsTheAppearanceAndAccentIsFixed) {
    EXPECT_EQ(Glass::page.resolve(ColorScheme::light).toRgba8(), (Rgba8{0xF2, 0xF3, 0xF6, 255}));
    EXPECT_EQ(Glass::page.resolve(ColorScheme::dark).toRgba8(), (Rgba8{0x10, 0x11, 0x16, 255}));
    EXPECT_FLOAT_EQ(Glass::well.resolve(ColorScheme::dark).a, 0.26f);
    EXPECT_EQ(Glass::charcoal.resolve(ColorScheme::dark).toRgba8(), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(Glass::dynamicNSColor(0x102030, 0, 0.5, 1).light.toRgba8(), (Rgba8{0x10, 0x20, 0x30, 128}));
}

// A glass surface over a dark page: the shadow falls below it, the edge and highlight stay inside.
TEST(GlassSurface, ShadowBelowEdgesInside) {
    const auto render = [](double shadow) {
        return renderImage(glassSurface(Rectangle().fill(Color::clear()).frame({.width = 100, .height = 60}), 16,
                                        Glass::panel, shadow)
                               .padding(20)
                               .background(Color::rgb8(128, 128, 128)),
                           {.scale = 1});
    };
    const Bitmap withShadow = render(1), without = render(0);
    // Just below the bottom edge the shadow darkens the page; without it the page is untouched.
    EXPECT_LT(withShadow.pixel(70, 83).r, 128);
    EXPECT_EQ(without.pixel(70, 83).r, 128);
    // Outside the surface's left edge nothing is drawn (inside strokes).
    EXPECT_EQ(without.pixel(19, 50), (Rgba8{128, 128, 128, 255}));
    // The top rim is brighter than the side edge below the highlight's reach.
    EXPECT_GT(without.pixel(70, 20).r, without.pixel(20, 70).r);
}

TEST(GlassSection, CaptionOverContentInTheTopLeadingCorner) {
    GlassHost h(AnyView(GlassPanel{AnyView(GlassSection{"Weather", Rectangle().frame({.width = 30, .height = 10}).id("content")})})
                    .frame({.width = 200, .height = 120}),
                {200, 120});
    const Rect content = h.frame("content");
    EXPECT_EQ(content.x, 16);
    EXPECT_GT(content.y, 14 + 12);
    EXPECT_TRUE(h.tree().find("Weather")->hasTrait(AccessibilityTraits::header));
}

TEST(ReadoutDigits, TrimsWhatItShowsButReadsTheValue) {
    GlassHost h(AnyView(ReadoutPanel{.tag = "Sunrise", .content = AnyView(ReadoutDigits{.value = " 06:12 ", .size = 15})}));
    const auto texts = h.host.displayList().texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "06:12"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Sunrise"), texts.end());
    EXPECT_NE(h.tree().find(" 06:12 "), nullptr);
}

// A light key lightens under the pointer unless disabled; pressed it shrinks unless Reduce Motion.
TEST(GlassKeyStyle, HoverAndPressFollowEnabledAndReduceMotion) {
    const auto key = [](bool disabled) {
        return AnyView(Button(Text("Key").frame({.width = 80, .height = 40}), [] {}).style(GlassKeyStyle{}))
            .disabled(disabled)
            .id("key");
    };
    const auto capColour = [](GlassHost& h) {
        Bitmap bitmap(300, 200);
        Canvas canvas(bitmap);
        h.host.draw(canvas);
        const Rect frame = h.frame("key");
        return bitmap.pixel(int(frame.x + 6), int(frame.y + frame.height - 8));
    };
    for (const bool disabled : {false, true}) {
        GlassHost h(key(disabled), {300, 200}, {.appearance = ColorScheme::dark});
        const Rgba8 rest = capColour(h);
        h.host.pointerMoved(centre(h.frame("key")));
        h.advance(0.5);
        EXPECT_EQ(capColour(h) != rest, !disabled) << "disabled " << disabled;
    }
    std::vector<Rgba8> edges;
    for (const bool reduce : {false, true}) {
        GlassHost h(key(false), {300, 200}, {.reduceMotion = reduce});
        const Rect frame = h.frame("key");
        h.host.pointerDown(centre(frame));
        h.advance(0.5);
        Bitmap bitmap(300, 200);
        Canvas canvas(bitmap);
        h.host.draw(canvas);
        edges.push_back(bitmap.pixel(int(frame.x), int(frame.y + frame.height / 2)));
        h.host.pointerUp(centre(frame));
    }
    // The cap's left edge moves in when the key shrinks to 0.97, and stays under Reduce Motion.
    EXPECT_LT(edges[0].a, edges[1].a);
}

} // namespace
} // namespace tessaly
