/*
 * Checks what the virtual compositor paints by comparing single pixels with colours worked out by
 * hand. The picture tests set up screens, windows and layers, composite a display and read points
 * chosen to lie inside, outside or on the overlap of what was drawn; a second picture after a
 * change must show the new state. Window and screen frames have y growing upwards from the bottom
 * left, while pixels and layer frames count from the top left, so expected rows are flipped. Two
 * further tests look at a layer's record of changed areas and at when one opaque picture may stand
 * for a whole window.
 */
#include "tests/Platform/Windowing/WindowingTestSupport.hpp"

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Windowing/Virtual/Compositor.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <cmath>
#include <functional>

namespace tessaly::testing {
namespace {

// Taken from the compositor instead of being written out, so the expectations follow if the bare
// desktop's colour changes.
const Rgba8 kDesktop = Compositor::kDesktopColor.toRgba8();
const Rgba8 kRed{255, 0, 0, 255};
const Rgba8 kBlue{0, 0, 255, 255};

// One 200 x 100 screen at scale 1; a red window at the normal level and a blue one on the
// floating level, both half transparent, overlapping around x = 100. In top-left pixels the red
// one covers x 20..120 and the blue one x 80..180, both y 20..80.
struct TwoTranslucentWindows : WindowingFixture {
    std::shared_ptr<Window> red, blue;
    TwoTranslucentWindows() {
        useScreens({{0, 0, 200, 100}});
        // Blue is made before red, so creation order alone would put red in front and only the
        // level keeps blue there. Both frames span y 20..80 on a 100-point screen, which stays
        // 20..80 when flipped.
        blue = window({80, 20, 100, 60}, Color::rgb8(0, 0, 255), WindowLevel::kFloating, 0.5);
        red = window({20, 20, 100, 60}, Color::rgb8(255, 0, 0), WindowLevel::kNormal, 0.5);
    }
};

TEST(Compositing, DrawsWindowsByLevelThenOrderWithTheirAlpha) {
    TwoTranslucentWindows desk;
    // The red window came to the front last, yet the floating level stays in front of it.
    const auto picture = desk.picture();
    // These two stop the test on failure, so the pixel reads below do not run on a picture of
    // another size.
    ASSERT_EQ(picture.width(), 200);
    ASSERT_EQ(picture.height(), 100);
    const auto redOverDesk = over(kRed, 0.5, kDesktop);
    EXPECT_TRUE(near(picture.pixel(5, 50), kDesktop));
    EXPECT_TRUE(near(picture.pixel(50, 50), redOverDesk));
    // x = 100 lies in both windows. The blend nests from the back: red over the desktop first,
    // then blue over that result.
    EXPECT_TRUE(near(picture.pixel(100, 50), over(kBlue, 0.5, redOverDesk)));
    EXPECT_TRUE(near(picture.pixel(150, 50), over(kBlue, 0.5, kDesktop)));
    EXPECT_TRUE(near(picture.pixel(100, 10), kDesktop)) << "above both windows";

    // On one level, the order decides.
    desk.blue->setLevel(WindowLevel::kNormal);
    // Red is ordered front explicitly, so the result does not depend on where the level change put
    // blue among the normal windows.
    desk.red->orderFront();
    const auto reordered = desk.picture();
    EXPECT_TRUE(near(reordered.pixel(100, 50), over(kRed, 0.5, over(kBlue, 0.5, kDesktop))));
    // x = 50 lies under red alone, so taking red out leaves the bare desktop there.
    desk.red->orderOut();
    EXPECT_TRUE(near(desk.picture().pixel(50, 50), kDesktop));
}

TEST(Compositing, CaptureBelowAWindowAndWithoutAnApplication) {
    TwoTranslucentWindows desk;
    CompositeRequest below;
    below.displayID = 1;
    // Only what lies behind blue is drawn, and blue itself is left out: x = 150 is covered by blue
    // alone and must read as desktop.
    below.belowWindowNumber = desk.blue->windowNumber();
    const auto underBlue = desk.server->composite(below);
    ASSERT_TRUE(underBlue);
    EXPECT_TRUE(near(underBlue->pixel(100, 50), over(kRed, 0.5, kDesktop)));
    EXPECT_TRUE(near(underBlue->pixel(150, 50), kDesktop));

    OtherWindow editor;
    editor.info.number = 900;
    editor.info.ownerPID = 4194642;
    editor.info.layer = 0;
    // Bounds of other applications' windows count from the top left, unlike our frames, so this
    // square covers the picture's top-left corner.
    editor.info.bounds = Rect{0, 0, 40, 40};
    editor.color = Color::rgb8(0, 255, 0);
    desk.server->addOtherWindow(editor);
    CompositeRequest withoutUs;
    withoutUs.displayID = 1;
    withoutUs.excludedProcessIDs = {desk.server->processIdentifier()};
    // 200 x 100 points at 100 pixels wide is a scale of 0.5, giving 50 rows. Pixel (5, 5) then
    // shows point (10, 10), inside the editor and clear of red, and (50, 25) shows (100, 50),
    // where red and blue overlapped.
    withoutUs.pixelWidth = 100; // half size: the height follows
    const auto others = desk.server->composite(withoutUs);
    ASSERT_TRUE(others);
    EXPECT_EQ(others->height(), 50);
    EXPECT_TRUE(near(others->pixel(5, 5), {0, 255, 0, 255}));
    EXPECT_TRUE(near(others->pixel(50, 25), kDesktop)) << "our windows are left out";

    CompositeRequest unknown;
    // A display that does not exist gives an empty result, not an exception; CompositeError is for
    // pictures that are too large.
    unknown.displayID = 77;
    EXPECT_FALSE(desk.server->composite(unknown));
}

TEST(Compositing, LayerTreeIsTopLeftInsideTheWindow) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 200, 100}});
    auto window = desk.window({20, 20, 100, 60}, Color::clear());
    // With a clear background and no claim to be opaque, the window lets the desktop show wherever
    // its layers draw nothing.
    window->setOpaque(false);

    Bitmap green(10, 10);
    green.fill({0, 255, 0, 255});
    auto corner = Layer::make(desk.server->animationContext());
    // Property changes must take effect at once, because the picture is taken without advancing
    // the loop.
    corner->setAnimatesByDefault(false);
    // The layer covers screen pixels 20..30 both ways. Were layer frames counted from the bottom,
    // it would sit in rows 70..80 instead, which is what the check at (25, 75) rules out.
    corner->setFrame({0, 0, 10, 10});
    corner->setContents(green);
    window->contentLayer()->addSublayer(corner);

    // A shared surface shows at twice the density, centred in a tinted half-transparent layer.
    auto surface = SharedSurface::make(8, 8);
    // The pixels are written between lock and unlock, with the same mode given to both, and the
    // surface is handed to a layer only afterwards.
    surface->lock(SharedSurface::LockMode::readWrite);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Rows are stepped by bytesPerRow and not by 8 * 4, so the loop stays right if rows
            // carry padding.
            auto* p = surface->baseAddress() + std::size_t(y) * surface->bytesPerRow() + x * 4; // BGRA
            p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    surface->unlock(SharedSurface::LockMode::readWrite);
    auto middle = Layer::make(desk.server->animationContext());
    middle->setAnimatesByDefault(false);
    middle->setFrame({40, 20, 20, 20});
    middle->setContents(surface);
    // 8 pixels at scale 2 make 4 points, centred in 20 as 8..12. With the layer at 40, 20 and the
    // window at 20, 20, the blue square covers x 68..72 and y 48..52, and white fills the rest of
    // x 60..80, y 40..60.
    middle->setContentsScale(2);
    middle->setContentsGravity(ContentsGravity::center);
    middle->setBackgroundColor(Color::white());
    window->contentLayer()->addSublayer(middle);

    const auto picture = desk.picture();
    // The window's top-left corner is at (20, 20) in top-left pixels.
    EXPECT_TRUE(near(picture.pixel(25, 25), {0, 255, 0, 255}));
    EXPECT_TRUE(near(picture.pixel(25, 75), kDesktop)) << "the bottom-left stays clear";
    EXPECT_TRUE(near(picture.pixel(70, 50), kBlue)) << "the surface's 4-point square sits centred";
    EXPECT_TRUE(near(picture.pixel(62, 42), {255, 255, 255, 255})) << "the background around it";

    // Opacity applies to the layer as one finished image. Blue hides the white background first
    // and the result is then faded, so no white may show in the expected mix.
    middle->setOpacity(0.5);
    EXPECT_TRUE(near(desk.picture().pixel(70, 50), over(kBlue, 0.5, kDesktop)));
    middle->setHidden(true);
    EXPECT_TRUE(near(desk.picture().pixel(70, 50), kDesktop));
}

TEST(Compositing, LayersTurnAboutTheirAnchorFillGradientsAndCrossFade) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 100, 100}});
    auto window = desk.window({0, 0, 100, 100}, Color::black());
    // Adds each new layer in front of the earlier ones. Implicit animation is turned off, so the
    // fade added below is the only thing that depends on the clock.
    const auto make = [&](Rect frame) {
        auto layer = Layer::make(desk.server->animationContext());
        layer->setAnimatesByDefault(false);
        layer->setFrame(frame);
        window->contentLayer()->addSublayer(layer);
        return layer;
    };
    // A 30 x 10 bar centred on (25, 25), turned a quarter: it stands upright.
    auto bar = make({10, 20, 30, 10});
    bar->setBackgroundColor(Color::white());
    // acos(-1) is pi, so this is 90 degrees. Turning about the centre moves the bar from x 10..40,
    // y 20..30 to x 20..30, y 10..40: (25, 13) becomes white and (13, 25) goes back to black.
    bar->setRotation(std::acos(-1.0) / 2);
    // A black-to-white gradient along x.
    auto ramp = make({50, 0, 50, 20});
    // The end points are fractions of the layer's size, running from the middle of the left edge
    // to the middle of the right. x = 75 is halfway along 50..100, hence a grey near 128.
    ramp->setGradient(LayerGradient{{0, 0.5}, {1, 0.5}, {{0, Color::black()}, {1, Color::white()}}});
    // A picture that cross-fades from red to blue over a second.
    auto picture = make({0, 60, 40, 40});
    Bitmap red(4, 4), blue(4, 4);
    red.fill({255, 0, 0, 255});
    blue.fill({0, 0, 255, 255});
    picture->setContents(red);
    // The order of these calls matters: the contents set before the transition are what it fades
    // from, and those set after it are what it fades to.
    picture->addFadeTransition(1, TimingFunction::linear, "picture");
    picture->setContents(blue);
    // Half of a linear one-second fade leaves half of each colour, 127.5 in red and in blue, which
    // the tolerance absorbs.
    desk.loop.advance(0.5);

    const auto shot = desk.picture();
    EXPECT_TRUE(near(shot.pixel(25, 13), {255, 255, 255, 255})) << "upright: reaches up";
    EXPECT_TRUE(near(shot.pixel(13, 25), {0, 0, 0, 255})) << "upright: no longer reaches left";
    EXPECT_TRUE(near(shot.pixel(75, 10), {128, 128, 128, 255}, 4));
    EXPECT_TRUE(near(shot.pixel(20, 80), {128, 0, 128, 255}, 3)) << "halfway through the fade";
    EXPECT_EQ(picture->animationKeys(), std::vector<std::string>{"picture"});
    // 0.5 + 0.6 passes the one-second end, so the new contents show alone and the finished
    // transition has dropped its key.
    desk.loop.advance(0.6);
    EXPECT_TRUE(near(desk.picture().pixel(20, 80), kBlue));
    EXPECT_TRUE(picture->animationKeys().empty());
}

TEST(Compositing, DesktopPictureFillsItsScreen) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 200, 100}, {200, 0, 100, 100}});
    TemporaryDirectory folder;
    Bitmap yellow(4, 2);
    yellow.fill({255, 255, 0, 255});
    const auto path = (folder / "desk.png").string();
    writeImageFile(path, yellow, ImageFormat::png);

    const auto screens = desk.server->screens();
    // The refused file comes first so that the list of changes below also proves that a failed
    // call records nothing.
    EXPECT_FALSE(desk.server->setDesktopImageURL((folder / "missing.png").string(), screens[0]));
    ASSERT_TRUE(desk.server->setDesktopImageURL(path, screens[0]));
    EXPECT_EQ(desk.server->desktopImageURL(screens[0]), path);
    EXPECT_EQ(desk.server->desktopImageURL(screens[1]), std::nullopt);
    EXPECT_EQ(desk.server->desktopPictureChanges(),
              (std::vector<DesktopPictureChange>{{screens[0].uuid, path}}));

    // Pixels near two opposite corners show that the 4 x 2 picture is stretched over the whole 200
    // x 100 screen.
    EXPECT_TRUE(near(desk.picture(1).pixel(1, 1), {255, 255, 0, 255}));
    EXPECT_TRUE(near(desk.picture(1).pixel(198, 98), {255, 255, 0, 255}));
    EXPECT_TRUE(near(desk.picture(2).pixel(50, 50), kDesktop));
}

TEST(Compositing, SecondScreenShowsWhatLiesOnIt) {
    WindowingFixture desk;
    // The second screen stands to the right, its top 20 points lower than the primary's.
    desk.useScreens({{0, 0, 200, 100}, {200, -30, 100, 110}});
    // On the second screen this is x 10..40, as the screen starts at x = 200.
    auto red = desk.window({210, 0, 30, 30}, Color::rgb8(255, 0, 0));
    const auto second = desk.picture(2);
    ASSERT_EQ(second.height(), 110);
    // Bottom-left y 0..30 on a screen spanning -30..80 is top-left rows 50..80.
    EXPECT_TRUE(near(second.pixel(15, 65), kRed));
    // Rows 45 and 85 lie five pixels above and below the window, so a vertical offset mistaken by
    // the screens' 20- or 30-point difference would be caught.
    EXPECT_TRUE(near(second.pixel(15, 45), kDesktop));
    EXPECT_TRUE(near(second.pixel(15, 85), kDesktop));
    EXPECT_TRUE(near(desk.picture(1).pixel(195, 90), kDesktop));
}

// A screen too large to picture whole (a hostile or mistaken fixture) is refused with an error;
// a smaller picture of it is still made.
TEST(Compositing, PicturesTooLargeToMakeAreRefused) {
    WindowingFixture desk;
    // The first screen would need 2e10 pixels. The second is wider than any integer type can hold,
    // and converting such a value to an integer is undefined, so its size has to be judged as a
    // floating-point number.
    desk.useScreens({{0, 0, 200000, 100000}, {200000, 0, 1e300, 100}});
    CompositeRequest whole;
    whole.displayID = 1;
    EXPECT_THROW((void)desk.server->composite(whole), CompositeError);
    whole.displayID = 2;
    EXPECT_THROW((void)desk.server->composite(whole), CompositeError);
    CompositeRequest small;
    small.displayID = 1;
    // The limit concerns the picture and not the screen: 200 pixels across 200000 points scales
    // 100000 points of height to 100 rows.
    small.pixelWidth = 200;
    const auto picture = desk.server->composite(small);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->height(), 100);
    CompositeRequest huge = small;
    // 40000 wide means 20000 high, 800 million pixels, so asking for a given width does not get
    // round the limit.
    huge.pixelWidth = 40000;
    EXPECT_THROW((void)desk.server->composite(huge), CompositeError);
}

// A picture stands for its window only when drawing the window gives exactly it: one of the
// window's pixel size, in a layer marked opaque filling the window, with nothing drawn over it
// and nothing fading, rounding or moving it on the way.
// A layer's contents say where they changed since an earlier version, as long as every change
// since said so and not too many came since: otherwise anything may have, and none is answered.
TEST(Compositing, ContentsSayWhereTheyChangedOnlyWhenEveryChangeSinceSaidSo) {
    MainLoop loop{MainLoop::ClockKind::manual};
    auto layer = Layer::make(std::make_shared<AnimationContext>(loop));
    // The same picture is set every time, so the reported areas can only come from the rectangles
    // passed in, not from comparing pixels.
    const auto picture = std::make_shared<const Bitmap>(4, 4);
    const Rect a{0, 0, 1, 1}, b{2, 2, 1, 1};
    // Set without any rectangle, this change may have touched anything. The version read after it
    // is therefore the oldest one that can still be answered for.
    layer->setContents(LayerContents(picture));
    const auto unknown = layer->contentsVersion();
    layer->setContents(LayerContents(picture), {a});
    const auto afterA = layer->contentsVersion();
    layer->setContents(LayerContents(picture), {b});
    // An empty list means that nothing changed, which differs from no answer at all, where the
    // caller must assume that everything did.
    EXPECT_EQ(layer->contentsChangedSince(layer->contentsVersion()), std::vector<Rect>{});
    EXPECT_EQ(layer->contentsChangedSince(afterA), std::vector<Rect>{b});
    EXPECT_EQ(layer->contentsChangedSince(unknown), (std::vector<Rect>{a, b}));
    EXPECT_EQ(layer->contentsChangedSince(unknown - 1), std::nullopt) << "a change that did not say where";
    EXPECT_EQ(layer->contentsChangedSince(layer->contentsVersion() + 1), std::nullopt) << "a version to come";
    const auto old = layer->contentsVersion();
    // Each of the 20 changes names its area, so their number alone is what makes the answer
    // unavailable.
    for (int change = 0; change < 20; ++change) layer->setContents(LayerContents(picture), {a});
    EXPECT_EQ(layer->contentsChangedSince(old), std::nullopt) << "too many changes ago";
    // Recent versions are still answered after older ones are lost, and equal areas are listed
    // once per change without being merged.
    EXPECT_EQ(layer->contentsChangedSince(layer->contentsVersion() - 2), (std::vector<Rect>{a, a}));
}

// Starts each case from a window that qualifies, applies one change and compares the verdict.
// Where a picture is found, the window is also drawn the ordinary way to show that both give the
// same pixels.
TEST(Compositing, AnOpaquePictureFillingItsWindowStandsForIt) {
    struct Case {
        const char* name;
        std::function<void(Window&, Layer& holder, Layer& picture, Layer& above)> change;
        bool standsFor;
    };
    // 200 x 120 pixels is the 100 x 60 window at scale 2. It is shared so that the test can later
    // compare the address found with its own.
    const auto green = [] {
        Bitmap pixels(200, 120);
        pixels.fill({0, 255, 0, 255});
        return std::make_shared<const Bitmap>(std::move(pixels));
    };
    const Case cases[] = {
        {"as a video wallpaper shows", [](Window&, Layer&, Layer&, Layer&) {}, true},
        {"an empty layer above", [](Window&, Layer&, Layer&, Layer& above) { above.setBackgroundColor(Color::clear()); }, true},
        {"a hidden layer above", [](Window&, Layer&, Layer&, Layer& above) {
             above.setBackgroundColor(Color::white());
             above.setHidden(true);
         }, true},
        {"a coloured layer above", [](Window&, Layer&, Layer&, Layer& above) { above.setBackgroundColor(Color::white()); }, false},
        {"not marked opaque", [](Window&, Layer&, Layer& picture, Layer&) { picture.setOpaque(false); }, false},
        {"half transparent", [](Window&, Layer&, Layer& picture, Layer&) { picture.setOpacity(0.5); }, false},
        {"in a fading holder", [](Window&, Layer& holder, Layer&, Layer&) { holder.setOpacity(0.99); }, false},
        {"in a rounded holder", [](Window&, Layer& holder, Layer&, Layer&) { holder.setCornerRadius(8); }, false},
        {"moved a point", [](Window&, Layer&, Layer& picture, Layer&) { picture.setFrame({1, 0, 100, 60}); }, false},
        {"moved with its holder", [](Window&, Layer& holder, Layer&, Layer&) { holder.setFrame({0, 1, 100, 60}); }, false},
        {"at another density", [](Window&, Layer&, Layer& picture, Layer&) { picture.setContentsScale(1); }, false},
        {"of another size", [](Window&, Layer&, Layer& picture, Layer&) {
             picture.setContents(Bitmap(100, 60));
         }, false},
        {"with a sublayer drawing over it", [](Window&, Layer&, Layer& picture, Layer& above) {
             // The layer moves from beside the picture to inside it, so what covers the picture
             // now comes from its own subtree.
             above.removeFromSuperlayer();
             above.setBackgroundColor(Color::white());
             picture.addSublayer(above.shared_from_this());
         }, false},
        {"in a half transparent window", [](Window& window, Layer&, Layer&, Layer&) { window.setAlphaValue(0.5); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowingFixture desk;
        desk.useScreens({{0, 0, 200, 100}});
        auto window = desk.window({20, 20, 100, 60}, Color::clear());
        const auto layer = [&](Rect frame) {
            auto made = Layer::make(desk.server->animationContext());
            made->setAnimatesByDefault(false);
            made->setFrame(frame);
            return made;
        };
        // Holder and picture fill the window exactly. The third layer has neither colour nor
        // contents yet, so it draws nothing until a case changes it.
        auto holder = layer({0, 0, 100, 60}), picture = layer({0, 0, 100, 60}), above = layer({10, 10, 20, 20});
        holder->setBackgroundColor(Color::black());
        picture->setOpaque(true);
        picture->setContentsScale(2);
        picture->setContentsGravity(ContentsGravity::resizeAspectFill);
        const auto pixels = green();
        picture->setContents(LayerContents(pixels));
        holder->addSublayer(picture);
        window->contentLayer()->addSublayer(holder);
        window->contentLayer()->addSublayer(above);
        c.change(*window, *holder, *picture, *above);

        const Bitmap* found = Compositor::opaquePictureFilling(*window, 200, 120, 2);
        EXPECT_EQ(found != nullptr, c.standsFor);
        // A refused case ends here; only a picture that was found is compared with real drawing.
        if (!found) continue;
        // The very bitmap given to the layer comes back, not a copy.
        EXPECT_EQ(found, pixels.get());
        Bitmap drawn(200, 120);
        Canvas canvas(drawn);
        canvas.scale(2, 2);
        Compositor::drawWindowContents(canvas, *window, {100, 60});
        // Two opposite corners and (40, 40), which lies under the small layer: its points 10..30
        // are pixels 20..60, so anything wrongly overlooked there would show.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{199, 119}, std::pair{40, 40}})
            EXPECT_TRUE(near(drawn.pixel(x, y), {0, 255, 0, 255})) << x << ", " << y;
    }
}

} // namespace
} // namespace tessaly::testing
