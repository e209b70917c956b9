#include "TessalyEngine/Scenes/Picture/LiquifyRenderer.hpp"
#include "TessalyEngine/Scenes/Picture/LiquifyScene.hpp"

#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "tests/TessalyEngine/Scenes/PictureSceneFixture.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly::testing {
namespace {

using Kind = ScenePointerKind;

struct Liquid {
    explicit Liquid(SceneOptionValues options = {}, double width = 400, double height = 300)
        : scene(width, height, options, 1) {
        scene.setClock([this] { return now; });
    }
    // A pointer event `seconds` after the previous one.
    void at(double seconds, Kind kind, double x, double y) {
        now += seconds;
        scene.pointer(kind, x, y);
    }
    // Frame steps until the scene stops (at most `limit` of them); the number taken.
    int settle(double dt = 1.0 / 60, int limit = 10000) {
        int frames = 0;
        while (frames < limit) {
            now += dt;
            ++frames;
            if (!scene.update(dt)) break;
        }
        return frames;
    }
    LiquifyScene::Offset offset(int column, int row) const {
        return scene.offsets()[static_cast<std::size_t>(row * scene.columns() + column)];
    }

    double now = 50;
    LiquifyScene scene;
};

TEST(LiquifyScene, APushMovesThePictureUnderTheBrush) {
    Liquid liquid;
    EXPECT_EQ(liquid.scene.columns(), 51);
    EXPECT_EQ(liquid.scene.rows(), 39);
    liquid.scene.pushOnce(80, 80, 6, 0, 40);
    // At the centre the weight is 1: the picture that was 6 points to the left shows here.
    EXPECT_FLOAT_EQ(liquid.offset(10, 10)[0], -6);
    EXPECT_FLOAT_EQ(liquid.offset(10, 10)[1], 0);
    EXPECT_EQ(liquid.offset(16, 10)[0], 0); // 48 points away, outside the radius
    ASSERT_TRUE(liquid.scene.smearBox());
    // The radius plus two cells around the centre.
    EXPECT_EQ(*liquid.scene.smearBox(), (LiquifyScene::Box{3, 3, 18, 18}));
    // A push entirely outside the grid does nothing.
    const auto version = liquid.scene.offsetVersion();
    liquid.scene.pushOnce(-500, -500, 5, 5, 20);
    EXPECT_EQ(liquid.scene.offsetVersion(), version);
}

TEST(LiquifyScene, StrokesAreCutIntoSmallPushes) {
    Liquid liquid;
    liquid.at(0, Kind::move, 100, 100); // not pressed: only recorded
    liquid.at(0.01, Kind::move, 200, 100);
    EXPECT_FALSE(liquid.scene.smearBox());
    liquid.at(0.01, Kind::down, 100, 150);
    const auto version = liquid.scene.offsetVersion();
    liquid.at(0.05, Kind::move, 200, 150);
    EXPECT_EQ(liquid.scene.offsetVersion(), version + 10); // ceil(100 / 11) pushes
    EXPECT_FALSE(liquid.scene.isAtRest());
    EXPECT_EQ(liquid.scene.frameRateLimit(), std::nullopt);
    ASSERT_TRUE(liquid.scene.momentum());
    EXPECT_NEAR(liquid.scene.momentum()->vx, 2000 * 0.45, 1e-6);

    // After a pause of 0.3 s a move only sets the new starting point and drops the glide.
    const auto after = liquid.scene.offsetVersion();
    liquid.at(0.3, Kind::move, 260, 150);
    EXPECT_EQ(liquid.scene.offsetVersion(), after);
    EXPECT_FALSE(liquid.scene.momentum());

    // "move" smears without the button.
    Liquid moving(SceneOptionValues{{"smear", "move"}});
    moving.at(0, Kind::move, 100, 100);
    moving.at(0.02, Kind::move, 130, 100);
    EXPECT_TRUE(moving.scene.smearBox());
}

TEST(LiquifyScene, AFlickGlidesOnAndStops) {
    Liquid liquid(SceneOptionValues{}, 2000, 400);
    liquid.at(0, Kind::down, 100, 200);
    liquid.at(0.01, Kind::move, 150, 200); // 5000 points a second
    ASSERT_TRUE(liquid.scene.momentum());
    EXPECT_NEAR(liquid.scene.momentum()->vx, 1080, 1e-6);
    liquid.settle();
    EXPECT_FALSE(liquid.scene.momentum());
    EXPECT_TRUE(liquid.scene.isAtRest()); // "never" keeps the smear at no cost
    EXPECT_TRUE(liquid.scene.smearBox());
    // The glide reached about 1080 / 7 points beyond the stroke's end.
    const int reached = (*liquid.scene.smearBox())[2] * 8;
    EXPECT_NEAR(reached, 150 + 154 + 55 + 16, 24);
}

TEST(LiquifyScene, SmearsMeltBackOrAreSmoothedOut) {
    Liquid liquid;
    liquid.at(0, Kind::down, 100, 100);
    liquid.at(0.5, Kind::move, 100, 100); // a pause before the first move
    liquid.at(0.02, Kind::move, 140, 120);
    liquid.at(0.3, Kind::up, 140, 120);
    liquid.settle();
    ASSERT_TRUE(liquid.scene.smearBox());
    EXPECT_TRUE(liquid.scene.setOption("returns", "fast"));
    EXPECT_FALSE(liquid.scene.isAtRest());
    EXPECT_EQ(liquid.scene.frameRateLimit(), LiquifyScene::meltFrames);
    const int frames = liquid.settle(0.1);
    EXPECT_LE(frames, 160); // 1 % is left after 10 s; the rest snaps to zero soon after
    EXPECT_FALSE(liquid.scene.smearBox());
    EXPECT_TRUE(liquid.scene.isAtRest());

    // A shake melts a smear in about 1.2 s even with "never", then turns itself off.
    Liquid shaken;
    shaken.scene.shake();
    EXPECT_FALSE(shaken.scene.smoothing()); // nothing to smooth
    shaken.scene.pushOnce(100, 100, 20, 0, 50);
    shaken.scene.shake();
    EXPECT_TRUE(shaken.scene.smoothing());
    EXPECT_FALSE(shaken.scene.isAtRest());
    const int steps = shaken.settle(0.1);
    EXPECT_LE(steps, 20);
    EXPECT_FALSE(shaken.scene.smearBox());
    EXPECT_FALSE(shaken.scene.smoothing());
}

TEST(LiquifyScene, OptionsAndANewPicture) {
    Liquid liquid;
    liquid.scene.pushOnce(100, 100, 20, 0, 50);
    EXPECT_FALSE(liquid.scene.setOption("thickness", "syrup"));
    EXPECT_FALSE(liquid.scene.setOption("brush", "10"));
    EXPECT_FALSE(liquid.scene.setOption("brush", "200"));
    EXPECT_DOUBLE_EQ(liquid.scene.brush(), 200);
    EXPECT_TRUE(liquid.scene.setOption("gloss", "1"));
    EXPECT_FALSE(liquid.scene.setOption("returns", "never")); // already
    EXPECT_TRUE(liquid.scene.setOption("picture", "floating-island"));
    EXPECT_FALSE(liquid.scene.smearBox());
    for (const auto& offset : liquid.scene.offsets()) EXPECT_EQ(offset, (LiquifyScene::Offset{0, 0}));
    // Offsets near a border read clamped: pulling in from outside repeats the edge.
    liquid.scene.pushOnce(0, 0, -10, -10, 40);
    EXPECT_FLOAT_EQ(liquid.offset(0, 0)[0], 10);
    EXPECT_FALSE(NativeScenes::typeFor("liquify")->needsMultisampling);
}

// The renderer.

using LiquifyRendering = PictureSceneTest;

TEST(LiquifyRenderer, OffsetEncoding) {
    EXPECT_EQ(LiquifyRenderer::encodeOffset(100), 2047);
    EXPECT_EQ(LiquifyRenderer::encodeOffset(-40), -819);
    EXPECT_EQ(LiquifyRenderer::encodeOffset(2000), 32767);
    EXPECT_EQ(LiquifyRenderer::encodeOffset(-5000), -32767);
}

TEST_F(LiquifyRendering, ThePictureIsBentAlongAStroke) {
    // Left half red, right half blue.
    platform::Bitmap halves(64, 32, {platform::PixelLayout::rgba, platform::AlphaMode::straight});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            halves.setPixel(x, y, x < 32 ? platform::Rgba8{220, 20, 20, 255}
                                         : platform::Rgba8{20, 20, 220, 255});
    platform::writeImageFile(folder / "halves.png", halves, platform::ImageFormat::png);
    pictures["desktop"] = folder / "halves.png";

    LiquifyRenderer renderer(device, platform::PixelFormat::bgra8Unorm_srgb,
                             platform::PixelFormat::depth32Float, 1, tessaly::testing::pictureDecoder());
    LiquifyScene scene(64, 32, {{"gloss", "0"}, {"richness", "0"}}, 1);
    auto waiting = render(renderer, scene, 64, 32);
    EXPECT_TRUE(near(waiting.pixel(10, 10), {39, 44, 56, 255}, 3)); // dark while loading
    ASSERT_TRUE(waitForPicture(renderer, scene));
    auto still = render(renderer, scene, 64, 32);
    EXPECT_GT(still.pixel(40, 16).b, 150);

    // Dragging from the red half to the right pulls red over the blue.
    for (int i = 0; i < 4; ++i) scene.pushOnce(24 + 4 * i, 16, 4, 0, 24);
    const int uploads = renderer.offsetUploads();
    auto smeared = render(renderer, scene, 64, 32);
    EXPECT_EQ(renderer.offsetUploads(), uploads + 1);
    EXPECT_GT(smeared.pixel(36, 16).r, 120);
    EXPECT_LT(smeared.pixel(36, 16).b, 120);
    EXPECT_TRUE(near(smeared.pixel(62, 2), still.pixel(62, 2), 2)); // far away: untouched
    render(renderer, scene, 64, 32);
    EXPECT_EQ(renderer.offsetUploads(), uploads + 1);

    // A drawable grown past its picture wants another key (one down to half its size is served
    // by the picture it has); the old picture goes once nobody wants it.
    render(renderer, scene, 128, 64);
    EXPECT_FALSE(renderer.isComplete(scene));
    ASSERT_TRUE(waitForPicture(renderer, scene));
    EXPECT_EQ(renderer.cache().pictures().size(), 1u);
    EXPECT_TRUE(renderer.cache().pictures().contains("desktop#128x64"));
}

TEST_F(LiquifyRendering, TwoScenesOfOneSizeShareOnePicture) {
    addPicture("desktop", 20, 20, {90, 90, 90, 255});
    LiquifyRenderer renderer(device, platform::PixelFormat::bgra8Unorm_srgb,
                             platform::PixelFormat::depth32Float, 1, tessaly::testing::pictureDecoder());
    LiquifyScene a(20, 20, {}, 1);
    LiquifyScene b(20, 20, {}, 2);
    EXPECT_TRUE(renderer.isComplete(a)); // never drawn
    render(renderer, a, 20, 20);
    render(renderer, b, 20, 20);
    EXPECT_EQ(renderer.cache().loading().size(), 1u);
    ASSERT_TRUE(waitForPicture(renderer, a));
    EXPECT_TRUE(renderer.isComplete(b));
    EXPECT_EQ(renderer.cache().pictures().size(), 1u);
    renderer.releaseResources(a);
    EXPECT_EQ(renderer.cache().pictures().size(), 1u);
    renderer.releaseResources(b);
    EXPECT_TRUE(renderer.cache().pictures().empty());
}

} // namespace
} // namespace tessaly::testing
