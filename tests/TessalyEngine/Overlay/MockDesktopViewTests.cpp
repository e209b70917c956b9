#include "TessalyEngine/Overlay/MockDesktopView.hpp"

#include "Platform/Graphics/Canvas.hpp"
#include "TessalyEngine/Core/FastRandom.hpp"

#include "tests/Support/KeptPictures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tessaly {
namespace {

using platform::Bitmap;
using platform::Rgba8;
using platform::Size;
using Image = MockDesktopView::Image;

std::string text(ScreenRect r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) +
           ", " + std::to_string(r.height) + ")";
}

// Compares each channel, alpha included, and counts the tolerance itself as near: with 2, a value
// of 253 passes for 255 and 252 does not.
bool near(Rgba8 actual, Rgba8 expected, int tolerance = 2) {
    return std::abs(actual.r - expected.r) <= tolerance &&
           std::abs(actual.g - expected.g) <= tolerance &&
           std::abs(actual.b - expected.b) <= tolerance &&
           std::abs(actual.a - expected.a) <= tolerance;
}

std::string text(Rgba8 p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) +
           ", " + std::to_string(p.a) + ")";
}

// The result is a shared pointer, so one bitmap can stand in a Dock list many times without its
// pixels being copied.
Image solid(int width, int height, Rgba8 colour) {
    auto bitmap = std::make_shared<Bitmap>(width, height);
    bitmap->fill(colour);
    return bitmap;
}

void expectRectNear(ScreenRect actual, ScreenRect expected) {
    EXPECT_NEAR(actual.x, expected.x, 0.01f) << text(actual);
    EXPECT_NEAR(actual.y, expected.y, 0.01f) << text(actual);
    EXPECT_NEAR(actual.width, expected.width, 0.01f) << text(actual);
    EXPECT_NEAR(actual.height, expected.height, 0.01f) << text(actual);
}

TEST(MockDesktopView, DockWidthCountsIconsGapsSeparatorsAndMargins) {
    const Image icon = solid(1, 1, {255, 0, 0, 255});
    struct Case {
        const char* name;
        std::vector<Image> items;
        float width;
    };
    // The width is 8 points of margin at each end, 48 for an icon, 13 for a separator and 6
    // between one icon and the next. So 24 icons take 24 * 48 + 23 * 6 + 16 = 1306, and three
    // separators 3 * 13 + 16 = 55 with no gap added. An empty list does not shrink to its margins
    // but gets a fixed 620. A null image stands for a separator.
    const Case cases[] = {
        {"nothing", {}, 620},
        {"one icon", {icon}, 64},
        {"24 icons", std::vector<Image>(24, icon), 1306},
        {"separators only", {nullptr, nullptr, nullptr}, 55},
        {"icon, separator, icon", {icon, nullptr, icon}, 48 + 13 + 48 + 6 + 16},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(MockDesktopView::dockWidth(c.items), c.width) << c.name;
}

TEST(MockDesktopView, LayoutPlacesTheDockAndAnUnmovedWindow) {
    MockDesktopView view;
    view.layout({1280, 768});
    // The Dock is centred, (1280 - 620) / 2 = 330, and ends 8 points above the bottom edge, 768 -
    // 8 - 64 = 696. The window's x is 12 % of 1280, and its y centres it in height, (768 - 270) /
    // 2 = 249.
    expectRectNear(view.dockRect(), {330, 696, 620, 64});
    expectRectNear(view.windowRect(), {153.6f, 249, 440, 270});

    // Too many icons: the Dock is held to 92 % of the width and shrinks in proportion.
    view.setDockIcons(std::vector<Image>(24, solid(1, 1, {0, 0, 0, 255})));
    view.layout({1280, 768});
    // The natural width of 1306 is cut to 0.92 * 1280 = 1177.6. The height shrinks by the same
    // factor, 64 * 1177.6 / 1306 = 57.708, while the 8 points below the Dock stay as they are.
    EXPECT_FLOAT_EQ(view.dockRect().width, 1177.6f);
    EXPECT_NEAR(view.dockRect().height, 57.708f, 0.001f);
    EXPECT_NEAR(view.dockRect().y, 768 - 57.708f - 8, 0.001f);

    // A short desktop gives a shorter window, never less than 120 points, never above y = 40.
    MockDesktopView shortDesktop;
    shortDesktop.layout({1280, 300});
    // The window ends at 61.6 + 126.4 = 188, which is 40 points above a Dock whose top is at 300 -
    // 8 - 64 = 228. At a height of 250 the two lower limits take over and that distance is no
    // longer kept.
    expectRectNear(shortDesktop.windowRect(), {153.6f, 61.6f, 440, 126.4f});
    shortDesktop.layout({1280, 250});
    expectRectNear(shortDesktop.windowRect(), {153.6f, 40, 440, 120});
}

TEST(MockDesktopView, PlacedWindowKeepsItsPlaceButStaysReachable) {
    struct Case {
        ScreenRect placed;
        ScreenRect kept;
    };
    // At the sides 80 points of the window must stay on the desktop: x runs from 80 - 440 = -360
    // to 1280 - 80 = 1200. Its top edge is held between 30 and 768 - 60 = 708, so the title bar
    // can still be grabbed. The size is not changed.
    const Case cases[] = {
        {{500, 300, 440, 270}, {500, 300, 440, 270}},
        {{-1000, 300, 440, 270}, {-360, 300, 440, 270}},
        {{5000, 300, 440, 270}, {1200, 300, 440, 270}},
        {{500, -50, 440, 270}, {500, 30, 440, 270}},
        {{500, 2000, 440, 270}, {500, 708, 440, 270}},
    };
    for (const auto& c : cases) {
        MockDesktopView view;
        // Without this flag layout() would work out its own rectangle and overwrite the one set on
        // the next line.
        view.setWindowPlaced(true);
        view.setWindowRect(c.placed);
        view.layout({1280, 768});
        EXPECT_EQ(view.windowRect(), c.kept) << "placed at " << text(c.placed);
    }
}

TEST(MockDesktopView, MirrorFollowsTheOtherViewsDesktopButKeepsItsOwnPart) {
    MockDesktopView back;
    back.setDockIcons({solid(1, 1, {1, 2, 3, 255}), nullptr});
    back.setShowsChrome(false);
    back.setLogicalSize({1280, 800});
    back.layout({1280, 800});
    // The wallpaper is set on this view to show that mirror() does not pass it on; the front view
    // is checked to have none.
    back.setWallpaper(solid(4, 4, {9, 9, 9, 255}));

    MockDesktopView front;
    front.setPart(MockDesktopView::Part::foreground);
    // Cleared first, so that the flag found set after mirror() can only come from mirror().
    front.setNeedsDisplay(false);
    front.mirror(back);
    EXPECT_EQ(front.logicalSize(), back.logicalSize());
    EXPECT_EQ(front.windowRect(), back.windowRect());
    EXPECT_EQ(front.dockRect(), back.dockRect());
    EXPECT_EQ(front.dockIcons(), back.dockIcons());
    EXPECT_FALSE(front.showsChrome());
    EXPECT_TRUE(front.windowPlaced()) << "a later layout keeps the mirrored window";
    EXPECT_TRUE(front.needsDisplay());
    EXPECT_EQ(front.part(), MockDesktopView::Part::foreground);
    EXPECT_EQ(front.wallpaper(), nullptr);
    EXPECT_FALSE(front.isOpaque());
    EXPECT_TRUE(back.isOpaque());
}

TEST(MockDesktopView, StarsAreTheSameFixedSkyInTheUpperPart) {
    const MockDesktopView one, other;
    // Fatal on failure, because the first star is read by index below.
    ASSERT_EQ(one.stars().size(), 80u);
    EXPECT_EQ(one.stars(), other.stars());
    FastRandom random(0xA57E0001);
    // Declarators separated by commas are evaluated from left to right, so x, y and a take the
    // first three numbers of the sequence. Drawing them in another order would give a different
    // sky from the same seed. The factor 0.6 keeps y in the upper part.
    const float x = random.unit(), y = 0.6f * random.unit(), a = random.unit();
    EXPECT_EQ(one.stars()[0], (MockDesktopView::Star{x, y, a})) << "drawn x, y, a in turn";
    for (const auto& star : one.stars())
        EXPECT_LT(star.y, 0.6f);
}

// Drawn 1:1 on a 1280 x 768 desktop: window (153.6, 249, 440, 270), Dock (330, 696, 620, 64).
Bitmap desktop(bool showsWindow = true, bool showsChrome = true, Image wallpaper = nullptr,
               std::vector<Image> icons = {}) {
    // Should no picture come back, the failure is recorded and a blank bitmap of the same size
    // returned, so that the callers' pixel reads stay within bounds.
    auto picture = MockDesktopView::sampleDesktopImage({1280, 768}, std::move(wallpaper),
                                                       std::move(icons), showsWindow, showsChrome);
    EXPECT_TRUE(picture.has_value());
    return picture ? *picture : Bitmap(1280, 768);
}

TEST(MockDesktopView, SampleDesktopShowsGradientWindowAndPlaceholderPanel) {
    const auto picture = desktop();
    testing::keepPicture("sample-desktop.png", picture);
    ASSERT_EQ(picture.width(), 1280);
    ASSERT_EQ(picture.height(), 768);
    struct Probe {
        const char* what;
        int x, y;
        Rgba8 colour;
    };
    // The window covers x 153.6 to 593.6 and y 249 to 519, the Dock x 330 to 950. Both gradient
    // probes lie outside the two, and the launchers lie inside the Dock.
    const Probe probes[] = {
        {"gradient top", 1000, 0, {0x0B, 0x10, 0x26, 255}},
        {"gradient bottom", 1270, 767, {0xD9, 0x82, 0x5A, 255}},
        {"window body", 500, 500, {244, 244, 242, 255}},
        {"title bar", 300, 256, {228, 228, 225, 255}},
        {"title", 400, 266, {150, 150, 147, 255}},
        {"left end of the title bar, no coloured buttons", 171, 266, {228, 228, 225, 255}},
        {"title bar beside it", 207, 266, {228, 228, 225, 255}},
        {"first text line", 300, 315, {201, 201, 197, 255}},
        {"applications menu badge", 351, 728, {0x35, 0x84, 0xE4, 255}},
        {"first launcher", 428, 720, {0x4A, 0x90, 0xD9, 255}},
        {"last launcher", 579, 720, {0x8E, 0x6B, 0xC9, 255}},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(near(picture.pixel(p.x, p.y), p.colour, 3))
            << p.what << ": " << text(picture.pixel(p.x, p.y));
    // The close glyph's crossing at the right end of the title bar is drawn dark.
    EXPECT_LT(picture.pixel(575, 266).g, 180) << "close glyph: " << text(picture.pixel(575, 266));

    // Without window and panel the gradient shows through there; the panel's dark body covers it
    // and the window's shadow falls below the window rather than above it.
    const auto bare = desktop(false, false);
    // The gradient does not change along a row. Of these two points only x = 500 would be covered
    // by the window, which ends at 593.6, so equal values mean that no window was drawn.
    EXPECT_EQ(bare.pixel(500, 500).r, bare.pixel(600, 500).r);
    const auto body = picture.pixel(340, 740);
    EXPECT_LT(body.r + body.g + body.b + 120, bare.pixel(340, 740).r + bare.pixel(340, 740).g + bare.pixel(340, 740).b)
        << "panel body: " << text(body);
    EXPECT_LT(body.r, 60) << "a dark panel, not a light bar: " << text(body);
    // Subtracting the bare picture at the same point cancels the gradient and leaves the shadow's
    // darkening. The points lie 21 below the window's bottom edge at 519 and 14 above its top at
    // 249.
    const int shadeBelow = bare.pixel(370, 540).g - picture.pixel(370, 540).g;
    const int shadeAbove = bare.pixel(370, 235).g - picture.pixel(370, 235).g;
    EXPECT_GT(shadeBelow, shadeAbove + 3);
}

TEST(MockDesktopView, WallpaperFillsTheDesktopCroppedNotStretched) {
    // 2:1 picture, its left quarter green: scaled 7.68 times to 1536 x 768 and centred, it runs
    // from x = -128, so the green ends at x = 256.
    auto wallpaper = std::make_shared<Bitmap>(200, 100);
    wallpaper->fill({255, 0, 0, 255});
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x)
            wallpaper->setPixel(x, y, {0, 255, 0, 255});
    const auto picture = desktop(false, false, wallpaper);
    // Together these two points tell cropping from stretching: stretched to 1280, the green
    // quarter would reach x = 320 and x = 300 would be green too.
    EXPECT_TRUE(near(picture.pixel(200, 100), {0, 255, 0, 255})) << text(picture.pixel(200, 100));
    EXPECT_TRUE(near(picture.pixel(300, 100), {255, 0, 0, 255})) << text(picture.pixel(300, 100));
    EXPECT_TRUE(near(picture.pixel(0, 0), {0, 255, 0, 255}));
    EXPECT_TRUE(near(picture.pixel(1279, 767), {255, 0, 0, 255}));
}

TEST(MockDesktopView, DockItemsAreDrawnLeftToRightWithSeparators) {
    // Icon, separator, icon: natural width 131, all of it; the Dock spans 574.5 ... 705.5.
    const auto picture =
        desktop(false, true, nullptr,
                {solid(8, 8, {0, 0, 255, 255}), nullptr, solid(8, 8, {255, 255, 0, 255})});
    // The first icon starts at 574.5 + 8 = 582.5 and has its centre at 606.5. The second starts 54
    // + 13 points further on, at 649.5, with its centre at 673.5. The row y = 728 is the middle of
    // the Dock.
    EXPECT_TRUE(near(picture.pixel(606, 728), {0, 0, 255, 255})) << text(picture.pixel(606, 728));
    EXPECT_TRUE(near(picture.pixel(673, 728), {255, 255, 0, 255})) << text(picture.pixel(673, 728));
    // The separator: a 1-point bar at 574.5 + 8 + 54 + 3.5 - 0.5 = 639.5, over the Dock body.
    EXPECT_GT(picture.pixel(640, 728).b, picture.pixel(643, 728).b + 20);
}

TEST(MockDesktopView, PartsDrawOnlyTheirLayers) {
    MockDesktopView view;
    view.layout({1280, 768});
    // The bitmap keeps its size whatever size is passed to draw(), so the call with no width can
    // be compared with an untouched bitmap.
    auto draw = [&](MockDesktopView::Part part, Size size) {
        view.setPart(part);
        Bitmap picture(640, 384);
        platform::Canvas canvas(picture);
        view.draw(canvas, size);
        return picture;
    };
    // Drawn at half size.
    const auto front = draw(MockDesktopView::Part::foreground, {640, 384});
    // At half size this pixel is the point (1000, 40), clear of the window and the Dock, while
    // (250, 250) is the point (500, 500) inside the window.
    EXPECT_EQ(front.pixel(500, 20), (Rgba8{0, 0, 0, 0})) << "transparent around the window";
    EXPECT_TRUE(near(front.pixel(250, 250), {244, 244, 242, 255})) << "window body";
    const auto back = draw(MockDesktopView::Part::background, {640, 384});
    EXPECT_EQ(back.pixel(250, 250).a, 255);
    EXPECT_FALSE(near(back.pixel(250, 250), {244, 244, 242, 255})) << "no window";
    EXPECT_EQ(back.pixel(250, 250).r, back.pixel(300, 250).r);

    const auto nothing = draw(MockDesktopView::Part::all, {0, 384});
    EXPECT_EQ(nothing, Bitmap(640, 384)) << "a view of no width draws nothing";
}

TEST(MockDesktopView, NoSampleImageOfOnePixelOrLess) {
    // Both sides must be larger than 1, so a single short side is enough for a refusal; 2 x 2
    // below is accepted.
    for (Size size : {Size{1, 100}, Size{100, 1}, Size{0, 0}, Size{-5, 10}})
        EXPECT_FALSE(MockDesktopView::sampleDesktopImage(size, nullptr, {}, true, true).has_value())
            << size.width << " x " << size.height;
    const auto small = MockDesktopView::sampleDesktopImage({2, 2}, nullptr, {}, true, true);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->width(), 2);
}

} // namespace
} // namespace tessaly
