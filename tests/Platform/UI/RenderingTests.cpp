/*
 * Draws small view trees into bitmaps and checks chosen pixels of layout, shapes, effects, text,
 * images and symbols. The usual path is renderImage, then at to read one pixel with its alpha
 * divided out, then near to compare it with some slack for rounding and antialiasing. Where a
 * single pixel would say too little, a test adds up alpha over an area or compares two renders.
 * The baseline and spinner tests also use a live host on a manual loop, because they need the
 * frames of laid-out views or a later moment on the clock.
 */
#include "Platform/UI/RenderImage.hpp"

#include "Platform/UI/ActivitySpinner.hpp"
#include "Platform/UI/CanvasView.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/SymbolLibrary.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "tests/Platform/UI/ViewTestSupport.hpp"

#include <gtest/gtest.h>

namespace tessaly::platform {
namespace {

const Color red = Color::rgb(1, 0, 0), blue = Color::rgb(0, 0, 1), white = Color::white();

// Bitmaps hold premultiplied colour, so red at half opacity is stored as about (128, 0, 0, 128).
// Dividing the alpha out gives (255, 0, 0, 128), and expected values can be written as plain
// colours.
Rgba8 at(const Bitmap& bitmap, int x, int y) { return unpremultiplied(bitmap.pixel(x, y)); }

::testing::AssertionResult near(Rgba8 actual, Rgba8 expected, int tolerance = 8) {
    // The bound is inclusive: with the default of 8, 247 still passes for 255 and 246 does not.
    auto close = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (close(actual.r, expected.r) && close(actual.g, expected.g) && close(actual.b, expected.b) &&
        close(actual.a, expected.a))
        return ::testing::AssertionSuccess();
    // The casts to int make the message show numbers, since byte-sized channels would be streamed
    // as characters.
    return ::testing::AssertionFailure() << "got " << int(actual.r) << " " << int(actual.g) << " " << int(actual.b)
                                         << " " << int(actual.a) << ", want " << int(expected.r) << " "
                                         << int(expected.g) << " " << int(expected.b) << " " << int(expected.a);
}

// With alpha at 0 or 255 these values are the same premultiplied or not, so they suit both raw
// pixels and those read through at.
const Rgba8 kClear{0, 0, 0, 0}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};

// A fixed-size render of a scrolling page shows its top, clipped like a window shows it (the
// documentation snapshots render fixed-size windows).
TEST(Rendering, ScrollingPagesRenderFromTheTopAtAFixedSize) {
    std::vector<AnyView> rows;
    // Ten rows of 20 make 200 points of content for a window 50 high, so the page has to be cut
    // off.
    for (int i = 0; i < 10; ++i)
        rows.push_back(Rectangle().fill(i == 0 ? red : blue).frame({.width = 40, .height = 20}));
    const Bitmap bitmap = renderImage(ScrollView(VStack(HAlign::center, 0, rows)),
                                      {.size = Size{40, 50}});
    ASSERT_EQ(bitmap.height(), 50);
    EXPECT_EQ(bitmap.pixel(20, 5), red.toRgba8()) << "the first row at the top";
    EXPECT_EQ(bitmap.pixel(20, 45), blue.toRgba8());
}

// A view that starts an animation as it appears (a loading shimmer) is drawn whole off screen,
// where a picture is one instant: nothing in it is caught half way through a move.
struct Shimmer {
    // The first pass reads false and fills red; the appear action then sets the state inside an
    // animation, which leads to blue. The action captures the state handle by value because it can
    // run after this call has returned and its locals are gone.
    AnyView body(ViewContext& cx) const {
        auto bright = cx.state<bool>(false);
        return Rectangle().fill(bright.get() ? blue : red).onAppear([bright] {
            withAnimation(Animation::easeInOut(0.7).repeatCount(8, true), [&] { bright.set(true); });
        });
    }
};

TEST(Rendering, AnimationsStartedOffScreenAreNeverCaughtHalfWay) {
    const Bitmap bitmap = renderImage(AnyView(Shimmer{}).frame({.width = 40, .height = 30}));
    ASSERT_EQ(bitmap.width(), 40);
    const Rgba8 first = at(bitmap, 1, 1);
    // Either end of the animation is accepted. A frame caught in between would mix the two, about
    // (128, 0, 128) at the middle, and match neither within the tolerance.
    EXPECT_TRUE(near(first, kRed) || near(first, kBlue));
    // The middle and the other three corners must agree with the first pixel, so a picture that is
    // only partly updated fails as well.
    for (const auto& [x, y] : {std::pair{20, 15}, {38, 1}, {1, 28}, {38, 28}})
        EXPECT_TRUE(near(at(bitmap, x, y), first)) << x << "," << y;
}

TEST(Rendering, ContinuousRoundedRectangleWithInsetStroke) {
    const AnyView card = RoundedRectangle(12)
                             .fill(blue)
                             .overlay(RoundedRectangle(12).strokeBorder(red, {.lineWidth = 4}))
                             .frame({.width = 60, .height = 40});
    for (double scale : {1.0, 2.0}) {
        const Bitmap bitmap = renderImage(card, {.size = Size{60, 40}, .scale = scale});
        ASSERT_EQ(bitmap.width(), int(60 * scale));
        // Probes are given in points and scaled here, so both passes test the same places: (30,
        // 38.5) becomes pixel (30, 38) at scale 1 and (60, 77) at scale 2.
        auto px = [&](double x, double y) { return at(bitmap, int(x * scale), int(y * scale)); };
        EXPECT_TRUE(near(px(0.5, 0.5), kClear)) << "the corner is cut, scale " << scale;
        // The stroke fills 0 to 4 at the top and 36 to 40 at the bottom, so 1 and 38.5 must be red
        // while 6 already shows the fill.
        EXPECT_TRUE(near(px(30, 1), kRed)) << "the stroke lies inside the edge, scale " << scale;
        EXPECT_TRUE(near(px(30, 38.5), kRed)) << "bottom stroke, scale " << scale;
        EXPECT_TRUE(near(px(30, 20), kBlue)) << "the fill inside, scale " << scale;
        EXPECT_TRUE(near(px(30, 6), kBlue)) << "the stroke is 4 wide, scale " << scale;
    }
    // Continuous corners ease in earlier than circular ones: a point just off the arc of a
    // circular 12 pt corner is still outside the continuous one.
    auto cornerCoverage = [](CornerStyle style) {
        const Bitmap bitmap = renderImage(RoundedRectangle(12, style).fill(blue), {.size = Size{60, 40}});
        // Adding up alpha counts partly covered edge pixels in proportion. The 8 by 8 patch at the
        // top left would reach 64 × 255 = 16320 if nothing were cut away, so a smaller sum means
        // that more of the corner is gone.
        int covered = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) covered += bitmap.pixel(x, y).a;
        return covered;
    };
    EXPECT_LT(cornerCoverage(CornerStyle::continuous), cornerCoverage(CornerStyle::circular));
}

TEST(Rendering, ConicGradientSweepsClockwiseFromTheTrailingSide) {
    // Red stands at both 0 and 1 so that the sweep closes without a jump where its end meets its
    // start.
    const ConicGradientStyle sweep{{{0, red}, {0.5, blue}, {1, red}}, UnitPoint::center(), 0};
    const Bitmap bitmap = renderImage(Rectangle().fill(sweep), {.size = Size{40, 40}});
    EXPECT_TRUE(near(at(bitmap, 39, 20), kRed, 20)) << "start at the right";
    EXPECT_TRUE(near(at(bitmap, 0, 20), kBlue, 20)) << "half a turn on, at the left";
    const Rgba8 below = at(bitmap, 20, 39); // a quarter turn clockwise: half way
    // A quarter turn is 0.25, midway between red at 0 and blue at 0.5, so both channels should
    // come out near 128.
    EXPECT_NEAR(below.r, below.b, 30);
}

TEST(Rendering, ShadowFallsBelowTheShapeWithItsBlur) {
    // The shadow is the 20 point square moved down by 8, so a strip of it shows below the tile,
    // while above the tile only the blur could reach. The padding leaves room for both inside the
    // bitmap.
    const AnyView tile = Rectangle()
                             .fill(white)
                             .frame({.width = 20, .height = 20})
                             .shadow({.color = Color::black(1), .radius = 4, .x = 0, .y = 8})
                             .padding(20);
    const Bitmap bitmap = renderImage(tile, {.size = Size{60, 68}});
    EXPECT_TRUE(near(at(bitmap, 30, 30), {255, 255, 255, 255})) << "the shape itself";
    EXPECT_GT(at(bitmap, 30, 44).a, 100) << "shadow under the lower edge";
    // Alpha and colour are checked apart: the shadow may be translucent here, but with its alpha
    // divided out it must still be nearly black.
    EXPECT_LT(at(bitmap, 30, 44).r, 60);
    EXPECT_LT(at(bitmap, 30, 14).a, 30) << "little shadow above the shape (it is offset down)";
    EXPECT_EQ(at(bitmap, 2, 2).a, 0);
}

// The lowest row with ink in columns [x0, x1).
int inkBottom(const Bitmap& bitmap, int x0, int x1) {
    // Scanning from the bottom row up makes the first hit the lowest ink. Faint edge pixels with
    // alpha of 128 or less do not count, and columns without ink give -1.
    for (int y = bitmap.height() - 1; y >= 0; --y)
        for (int x = x0; x < x1; ++x)
            if (bitmap.pixel(x, y).a > 128) return y;
    return -1;
}

TEST(Rendering, TextOnAFirstBaselineStackSharesOneBaseline) {
    const AnyView row = HStack(VAlign::firstTextBaseline, 10,
                               {Text("HH").font(Font::system(36, FontWeight::bold)).id("big"),
                                Text("HH").font(Font::system(12)).id("small")})
                            .foreground(Color::black());
    // The scope is declared before the host so that the loop outlives the host that uses it.
    ManualMainLoopScope scope;
    ViewHost host(row, {}, scope.loop());
    const Size size = host.sizeThatFits({});
    // The host needs its size before frames are asked for. The same size goes to renderImage
    // below, so that the frames describe the picture being measured.
    host.setSize(size);
    const Rect big = *host.frameOf("big"), small = *host.frameOf("small");
    const Bitmap bitmap = renderImage(row, {.size = size, .scale = 2});
    // Frames are in points and the bitmap has two pixels to the point, hence the doubling. The
    // letter H has no descender, so its lowest ink marks the baseline.
    const int bigBottom = inkBottom(bitmap, int(big.x * 2), int(big.maxX() * 2));
    const int smallBottom = inkBottom(bitmap, int(small.x * 2), int(small.maxX() * 2));
    // Two blank ranges would both give -1 and seem to agree, so ink has to be found first.
    ASSERT_GT(bigBottom, 0);
    EXPECT_NEAR(bigBottom, smallBottom, 1.5);
    // Top alignment would give both frames the same y; on a shared baseline the smaller text has
    // to start lower.
    EXPECT_GT(small.y, big.y);
}

TEST(Rendering, AppearanceResolvesDynamicColours) {
    const DynamicColor ink{red, blue};
    // The fill stays the same in both passes and just the appearance changes, so the colour has to
    // be picked while rendering.
    for (auto [appearance, expected] : {std::pair{ColorScheme::light, kRed}, std::pair{ColorScheme::dark, kBlue}}) {
        const Bitmap bitmap = renderImage(Rectangle().fill(ink), {.size = Size{4, 4}, .appearance = appearance});
        EXPECT_TRUE(near(at(bitmap, 2, 2), expected)) << int(appearance);
    }
}

TEST(Rendering, EffectsCompose) {
    // One render and one probed pixel; the expected colour is not premultiplied, and the name
    // identifies the case when it fails.
    struct Case {
        std::string name;
        AnyView view;
        Point probe;
        Rgba8 expected;
    };
    // The two pixels must be passed in premultiplied, because they are stored as given.
    auto bitmapOf = [](Rgba8 left, Rgba8 right) {
        auto bitmap = std::make_shared<Bitmap>(2, 1);
        bitmap->setPixel(0, 0, left);
        bitmap->setPixel(1, 0, right);
        return std::shared_ptr<const Bitmap>(bitmap);
    };
    // The picture is twice as wide as high. Filling a 20 by 20 frame makes it 40 by 20 and
    // centred, so red ends and blue begins at x = 10; fitting makes it 20 by 10, which leaves
    // bands 5 high above and below.
    const auto picture = bitmapOf(premultiplied(kRed), premultiplied(kBlue));
    // Some probes follow from a little arithmetic. The canvas is 16 wide after its padding of 4,
    // so its half spans x from 4 to 12: 6 is red and 14 is clear. The 20 by 4 bar turned by 90
    // degrees covers columns 8 to 12 over the full height. Brightness 0.2 adds 0.2 × 255 = 51 to
    // 100, giving 151.
    const std::vector<Case> cases = {
        {"additive blending", ZStack({Rectangle().fill(red), Rectangle().fill(blue).blendMode(BlendMode::plusLighter)}), {10, 10}, {255, 0, 255, 255}},
        {"opacity", Rectangle().fill(red).opacity(0.5), {10, 10}, {255, 0, 0, 128}},
        {"clip to a circle", Rectangle().fill(red).clipShape(Circle()), {1, 1}, kClear},
        {"inside the clip", Rectangle().fill(red).clipShape(Circle()), {10, 10}, kRed},
        {"scale about the top-left", Rectangle().fill(red).scaleEffect(0.5, UnitPoint::topLeading()), {15, 15}, kClear},
        {"scaled part stays", Rectangle().fill(red).scaleEffect(0.5, UnitPoint::topLeading()), {4, 4}, kRed},
        {"image filling keeps its aspect", Image(picture).resizable().scaledToFill().interpolation(InterpolationQuality::none).frame({.width = 20, .height = 20}).clipped(), {3, 10}, kRed},
        {"image right half", Image(picture).resizable().scaledToFill().interpolation(InterpolationQuality::none).frame({.width = 20, .height = 20}).clipped(), {17, 10}, kBlue},
        {"canvas drawing in the view's own coordinates", CanvasView([](Canvas& c, Size size) { c.fillRect({0, 0, size.width / 2, size.height}, Color::rgb(1, 0, 0)); }).padding({.leading = 4}), {6, 10}, kRed},
        {"canvas drawing stops at its half", CanvasView([](Canvas& c, Size size) { c.fillRect({0, 0, size.width / 2, size.height}, Color::rgb(1, 0, 0)); }).padding({.leading = 4}), {14, 10}, kClear},
        {"saturation 0 is grey", Rectangle().fill(Color::rgb(1, 0, 0)).saturation(0), {10, 10}, {54, 54, 54, 255}},
        {"saturation above 1", Rectangle().fill(Color::rgb8(200, 100, 100)).saturation(1.5), {10, 10}, {237, 87, 87, 255}},
        {"brightness", Rectangle().fill(Color::rgb8(100, 100, 100)).brightness(0.2), {10, 10}, {151, 151, 151, 255}},
        {"opaque blur keeps the corners opaque", Rectangle().fill(red).opaqueBlur(8), {0, 0}, kRed},
        {"image fitting leaves bands", Image(picture).resizable().scaledToFit(), {5, 2}, kClear},
        {"image fitting", Image(picture).resizable().scaledToFit().interpolation(InterpolationQuality::none), {5, 10}, kRed},
        {"rotation about the centre", Rectangle().fill(red).frame({.width = 20, .height = 4}).rotationEffect(90), {10, 2}, kRed},
        {"rotated away", Rectangle().fill(red).frame({.width = 20, .height = 4}).rotationEffect(90), {2, 10}, kClear},
        {"dash on", Rectangle().strokeBorder(red, {.lineWidth = 2, .dash = {4, 4}}), {1, 0}, kRed},
        {"dash off", Rectangle().strokeBorder(red, {.lineWidth = 2, .dash = {4, 4}}), {6, 0}, kClear},
        {"linear gradient start", Rectangle().fill(LinearGradientStyle{{{0, red}, {1, blue}}, UnitPoint::leading(), UnitPoint::trailing()}), {0, 10}, {250, 0, 5, 255}},
        {"linear gradient end", Rectangle().fill(LinearGradientStyle{{{0, red}, {1, blue}}, UnitPoint::leading(), UnitPoint::trailing()}), {19, 10}, {5, 0, 250, 255}},
    };
    // One point is one pixel here, so a probe is also a pixel index and must stay within 0 to 19.
    // The tolerance of 12 absorbs sampling at pixel centres: the first gradient pixel lies 0.5 /
    // 20 = 0.025 along, about (249, 0, 6).
    for (const auto& c : cases) {
        const Bitmap bitmap = renderImage(c.view, {.size = Size{20, 20}});
        EXPECT_TRUE(near(at(bitmap, int(c.probe.x), int(c.probe.y)), c.expected, 12)) << c.name;
    }
    // A plain blur fades the corners out (the blue below shows through), unlike the opaque one.
    const Bitmap faded = renderImage(ZStack({Rectangle().fill(blue), Rectangle().fill(red).blur(8)}), {.size = Size{20, 20}});
    // At a corner no more than about a quarter of the blur falls on red, so red should be near 64
    // or lower, well under this limit.
    EXPECT_LT(at(faded, 0, 0).r, 128);
}

TEST(Rendering, SymbolsMissingFromTheTextFaceFallBack) {
    for (const char* glyph : {"♪", "·", "×", "…", "°", "↻"}) {
        const Bitmap bitmap = renderImage(Text(glyph).font(Font::system(20)).foreground(Color::black()));
        // Counts the clearly inked pixels, each comparison adding 0 or 1. The limit is low because
        // marks such as the middle dot cover very little.
        int ink = 0;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) ink += bitmap.pixel(x, y).a > 100;
        EXPECT_GT(ink, 2) << glyph;
    }
}

TEST(Symbols, EveryNameDrawsAGlyphInTheFrame) {
    for (const auto& name : SymbolLibrary::names()) {
        const auto outline = SymbolLibrary::outline(name);
        // This has to stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(outline.has_value()) << name;
        const Rect bounds = outline->controlBounds();
        // Outlines are held to a frame of about 1 by 1. The width rules out empty or hairline
        // paths, and the other two limits allow an overshoot of 0.05.
        EXPECT_GT(bounds.width, 0.2) << name;
        EXPECT_GE(bounds.x, -0.05) << name;
        EXPECT_LE(bounds.maxY(), 1.05) << name;
    }
    EXPECT_FALSE(SymbolLibrary::outline("no.such.symbol").has_value());

    // Every name has a glyph of its own: rain is no umbrella, sunrise and sunset differ from the
    // sun on the horizon, the thunder clouds differ from each other.
    const auto names = SymbolLibrary::names();
    // Starting j after i compares each pair once and no glyph with itself. A name listed twice
    // would fail here too, as its two outlines are equal.
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            EXPECT_NE(SymbolLibrary::outline(names[i]), SymbolLibrary::outline(names[j]))
                << names[i] << " and " << names[j];
    // The names the application's pages use are all there.
    for (const char* name :
         {"cloud.rain", "cloud.rain.fill", "snowflake", "sparkles", "sunrise", "sunset", "sun.horizon",
          "sun.horizon.fill", "sun.max", "sun.max.fill", "moon.stars", "moon.fill", "hand.tap",
          "building.2", "road.lanes", "camera", "circle.lefthalf.filled", "star.fill", "heart.fill",
          "speaker.wave.2", "speaker.slash", "photo.on.rectangle", "wifi.slash", "play.fill",
          "pause.fill", "music.note", "xmark.circle.fill", "lock.display", "info.circle",
          "forward.fill", "backward.fill", "exclamationmark.triangle.fill", "chevron.left",
          "chevron.right", "chevron.down", "checkmark.circle", "checkmark.circle.fill",
          "square.grid.3x3.fill", "square.grid.2x2", "slider.horizontal.3", "slash.circle",
          "sidebar.left", "rectangle.on.rectangle", "film.stack", "cup.and.saucer",
          "arrow.up.left.and.arrow.down.right", "arrow.down.right.and.arrow.up.left",
          "arrow.clockwise", "arrow.down", "checkmark", "cloud", "ellipsis", "eye", "heart", "link",
          "magnifyingglass", "photo", "plus", "shuffle", "star", "textformat", "xmark"})
        EXPECT_TRUE(SymbolLibrary::outline(name).has_value()) << name;

    // Bold strokes cover more than light ones.
    auto coverage = [](FontWeight weight) {
        // No size is passed, so the symbol sets the size of the bitmap and the sum takes in the
        // whole glyph.
        const Bitmap bitmap = renderImage(Symbol("xmark").font(Font::system(20, weight)).foreground(Color::black()));
        int covered = 0;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) covered += bitmap.pixel(x, y).a;
        return covered;
    };
    // The factor demands at least a fifth more ink, so that a difference from rounding alone does
    // not pass for a heavier stroke.
    EXPECT_GT(coverage(FontWeight::bold), coverage(FontWeight::light) * 1.2);
    const Bitmap sized = renderImage(Symbol("heart.fill").font(Font::system(20)));
    EXPECT_EQ(sized.width(), 24);
}

TEST(Rendering, ActivitySpinnerIsSizedByTheControlSizeAndTurnsOnTheClock) {
    for (const auto& [size, diameter] : std::vector<std::pair<ControlSize, int>>{
             {ControlSize::mini, 10}, {ControlSize::small, 16}, {ControlSize::regular, 32}}) {
        // Without a requested size the bitmap takes the spinner's own, which is what the width and
        // height checks measure.
        const Bitmap still = renderImage(ActivitySpinner().controlSize(size).foreground(Color::white()));
        EXPECT_EQ(still.width(), diameter);
        EXPECT_EQ(still.height(), diameter);
        EXPECT_TRUE(near(at(still, diameter / 2, diameter / 2), kClear)) << "the hub is empty";
    }

    HostedTree tree(ActivitySpinner().foreground(Color::black()), {32, 32});
    // Each call draws into a new bitmap, so that no spokes from an earlier moment remain under the
    // current ones.
    auto frame = [&] {
        Bitmap bitmap(32, 32);
        Canvas canvas(bitmap);
        tree.host.draw(canvas);
        return bitmap;
    };
    // The top spoke: brightest at first, dimmer once the lead has stepped on a twelfth of a turn.
    const int top = at(frame(), 16, 5).a;
    // The order matters: the clock moves first, update lets the host take in the new time, and
    // then the next frame is drawn.
    tree.scope.loop().advance(1.0 / 12);
    tree.host.update();
    EXPECT_LT(at(frame(), 16, 5).a, top - 10);
    // Together with the first step this makes 1/12 + 11/12 = 1 second, so the top spoke should be
    // back at its first alpha, give or take 2 for rounding.
    tree.scope.loop().advance(11.0 / 12);
    tree.host.update();
    EXPECT_NEAR(at(frame(), 16, 5).a, top, 2) << "a full turn a second";
}

} // namespace
} // namespace tessaly::platform
