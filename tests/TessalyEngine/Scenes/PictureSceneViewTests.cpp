// The four scenes drawn over a picture, run in a native scene view off screen on the manual
// clock with scripted pointer input: what they show afterwards, and that a resting scene draws
// nothing.

#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/Picture/FireflyMeadowScene.hpp"
#include "TessalyEngine/Scenes/Picture/FoggedGlassScene.hpp"
#include "TessalyEngine/Scenes/Picture/LiquifyScene.hpp"
#include "TessalyEngine/Scenes/Picture/RainPuddleScene.hpp"

#include "tests/TessalyEngine/Scenes/PictureSceneFixture.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

namespace tessaly::testing {
namespace {

class PictureSceneViewTest : public PictureSceneTest {
protected:
    // A view of a new scene of that id at 80 x 50 points, run off screen at scale 1, with its
    // first picture on show.
    std::shared_ptr<NativeSceneView> run(const std::string& id, SceneOptionValues options) {
        const SceneType* type = NativeScenes::typeFor(id);
        EXPECT_TRUE(type);
        if (!type) return nullptr;
        scene = type->make(80, 50, options, 77, sceneClock(loop()));
        auto view = NativeSceneView::make(scene, *type, {0, 0, 80, 50}, 1, loop(), notifications, NativeSceneRenderers::rows(tessaly::testing::pictureDecoder()));
        EXPECT_TRUE(view);
        if (!view) return nullptr;
        view->onSettled = [this] { ++settles; };
        view->setOffscreenScale(1);
        // The picture loads on a thread of its own while the manual clock stands still; the
        // view retries a held-back first frame on that clock.
        for (int turn = 0; turn < 200 && !(view->hasPicture() && renderersComplete(*view)); ++turn) {
            loop().runUntil([&] { return false; }, 0.05);
            loop().advance(0.05);
        }
        EXPECT_TRUE(view->hasPicture());
        // Let the picture that arrived be drawn.
        loop().runUntil([&] { return false; }, 0.1);
        loop().advance(0.3);
        return view;
    }

    bool renderersComplete(const NativeSceneView& view) {
        const auto renderer = NativeSceneRenderers::make(*view.scene(), device,
                                                         platform::PixelFormat::bgra8Unorm_srgb,
                                                         platform::PixelFormat::depth32Float, 1, tessaly::testing::pictureDecoder());
        return renderer && renderer->isComplete(*view.scene());
    }

    platform::Bitmap picture(const NativeSceneView& view) {
        auto shot = view.snapshot(80);
        EXPECT_TRUE(shot);
        return shot ? *shot : platform::Bitmap(80, 50);
    }

    std::shared_ptr<InteractiveScene> scene;
    int settles = 0;
};

TEST_F(PictureSceneViewTest, FogIsWipedWhereThePointerWent) {
    addPicture("desktop", 80, 50, {230, 40, 40, 255});
    auto view = run("fogged-glass", {{"drops", "off"}, {"returns", "never"}, {"brush", "32"}});
    ASSERT_TRUE(view);
    view->pointer("move", {0, 25});
    for (int x = 5; x <= 40; x += 5) {
        view->pointer("move", {double(x), 25});
        loop().advance(1.0 / 60);
    }
    loop().advance(1);
    EXPECT_FALSE(view->isMoving());
    const auto shot = picture(*view);
    const auto wiped = shot.pixel(20, 25);
    EXPECT_GT(wiped.r, 180);
    EXPECT_LT(wiped.g, 70);
    const auto misted = shot.pixel(70, 25);
    EXPECT_GT(misted.g, 80); // the pale mist over the red picture
}

TEST_F(PictureSceneViewTest, AStrokeBendsTheLiquidPicture) {
    platform::Bitmap halves(80, 50, {platform::PixelLayout::rgba, platform::AlphaMode::straight});
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            halves.setPixel(x, y, x < 40 ? platform::Rgba8{220, 30, 30, 255}
                                         : platform::Rgba8{30, 30, 220, 255});
    platform::writeImageFile(folder / "halves.png", halves, platform::ImageFormat::png);
    pictures["floating-island"] = folder / "halves.png";
    auto view = run("liquify", {{"picture", "floating-island"}, {"gloss", "0"}, {"brush", "30"}});
    ASSERT_TRUE(view);
    EXPECT_GT(picture(*view).pixel(50, 25).b, 150);
    view->pointer("down", {20, 25});
    for (int x = 24; x <= 60; x += 4) {
        loop().advance(1.0 / 60);
        view->pointer("move", {double(x), 25});
    }
    view->pointer("up", {60, 25});
    loop().advance(3);
    EXPECT_FALSE(view->isMoving()); // the glide ended and the smear stays at no cost
    const auto shot = picture(*view);
    EXPECT_GT(shot.pixel(50, 25).r, 120); // red pulled into the blue half along the stroke
    EXPECT_GT(shot.pixel(50, 2).b, 150);  // above the stroke the picture is as it was
}

TEST_F(PictureSceneViewTest, APebbleRipplesThePuddleThenItRests) {
    platform::Bitmap stripes(80, 50, {platform::PixelLayout::rgba, platform::AlphaMode::straight});
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            stripes.setPixel(x, y, (x / 6) % 2 ? platform::Rgba8{240, 240, 240, 255}
                                               : platform::Rgba8{10, 10, 10, 255});
    platform::writeImageFile(folder / "stripes.png", stripes, platform::ImageFormat::png);
    pictures["vending-machines"] = folder / "stripes.png";
    auto view = run("rain-puddle", {{"rain", "off"}, {"clarity", "1"}});
    ASSERT_TRUE(view);
    const auto calm = picture(*view);
    view->pointer("down", {40, 25});
    view->pointer("up", {40, 25});
    loop().advance(0.2);
    EXPECT_TRUE(view->isMoving());
    const auto rippled = picture(*view);
    int changed = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 25; x < 55; ++x) changed += !near(rippled.pixel(x, y), calm.pixel(x, y), 30);
    EXPECT_GT(changed, 40);
    loop().advance(60);
    EXPECT_FALSE(view->isMoving());
    EXPECT_TRUE(near(picture(*view).pixel(40, 25), calm.pixel(40, 25), 3));
}

TEST_F(PictureSceneViewTest, FirefliesGlowAndSleepAndWanderWakesThem) {
    SceneAssets::setResolve([](const std::string& id, const std::string& file)
                                -> std::optional<std::filesystem::path> {
        return std::filesystem::path(TESSALY_RESOURCES_DIR) / "Scenes" / id / file;
    });
    auto view = run("firefly-meadow", {{"wander", "sleep"}, {"count", "10"}});
    ASSERT_TRUE(view);
    auto& meadow = static_cast<FireflyMeadowScene&>(*scene);
    loop().advance(60);
    EXPECT_FALSE(view->isMoving());
    EXPECT_TRUE(meadow.isAtRest());
    // A resting scene costs nothing: no frames for a long time.
    const int settled = settles;
    loop().advance(600);
    EXPECT_EQ(settles, settled);

    // Switching the outings on while it rests schedules its own wake.
    view->setOption("wander", "now");
    loop().advance(1.3 * 90 + 1);
    EXPECT_GT(settles, settled);
    EXPECT_GT(meadow.nextOuting(), loop().now()); // the outing came, the next is scheduled

    // Glowing flies: a pointer sweep wakes them and they blink over the meadow.
    view->pointer("move", {40, 20});
    loop().advance(1);
    int bright = 0;
    const auto shot = picture(*view);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x) bright += shot.pixel(x, y).r > 200;
    EXPECT_GT(bright, 0);

    // "always" keeps some flying: the view runs at once without a change of look.
    view->setOption("wander", "sleep");
    loop().advance(120);
    EXPECT_FALSE(view->isMoving());
    view->setOption("wander", "always");
    EXPECT_TRUE(view->isMoving());
}

} // namespace
} // namespace tessaly::testing
