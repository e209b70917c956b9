// The ink, silk, leaf and zen scenes running in a native scene view off screen, on the manual
// clock: each draws its first picture, settles, and then costs nothing while it rests.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "tests/TessalyEngine/Scenes/SceneResourceFiles.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Runs one test body over a table of scene ids and option values. The fixture supplies the loop,
// the notification centre and the resource files, and the body builds scene and view on that same
// loop, so scene time passes only through advance(). A counter raised by onSettled tells motion
// from rest: one settle after the start, a second after the click.
struct Case {
    const char* id;
    SceneOptionValues options;
};

class InkSilkSceneViewTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!platform::GpuDevice::systemDefault()) GTEST_SKIP() << "no GPU device";
    }
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter centre;
    testing::SceneResourceFiles files;
};

TEST_P(InkSilkSceneViewTest, RunsSettlesAndRests) {
    const Case& c = GetParam();
    const SceneType* type = NativeScenes::typeFor(c.id);
    ASSERT_TRUE(type);
    auto scene = type->make(120, 80, c.options, 17, sceneClock(scope.loop()));
    auto view = NativeSceneView::make(scene, *type, {0, 0, 120, 80}, 1, scope.loop(), centre, NativeSceneRenderers::rows(tessaly::testing::pictureDecoder()));
    ASSERT_TRUE(view) << "no renderer for " << c.id;
    int settled = 0;
    view->onSettled = [&] { ++settled; };
    view->setOffscreenScale(1);
    // At most 40 steps of 0.5 s, so a scene that never settles fails the checks below after 20 s
    // of loop time instead of hanging.
    for (int i = 0; i < 40 && !settled; ++i) scope.loop().advance(0.5);
    EXPECT_TRUE(view->hasPicture());
    EXPECT_EQ(settled, 1);
    EXPECT_FALSE(view->isMoving());
    // At rest nothing runs.
    scope.loop().advance(30);
    // A higher count would mean the view had woken and settled again by itself.
    EXPECT_EQ(settled, 1);
    EXPECT_FALSE(view->isMoving());
    // A click wakes it again.
    view->pointer("down", {60, 40});
    view->pointer("up", {60, 40});
    scope.loop().advance(0.2);
    // The count carries on from the first rest, hence 2.
    for (int i = 0; i < 40 && settled < 2; ++i) scope.loop().advance(0.5);
    EXPECT_EQ(settled, 2);
}

// Leaf-wind needs still wind here: a gust would wake it during the 30 s rest.
INSTANTIATE_TEST_SUITE_P(
    Scenes, InkSilkSceneViewTest,
    ::testing::Values(Case{"neon-ink", {{"flow", "calm"}}}, Case{"watercolour", {}}, Case{"petals", {}},
                      Case{"ribbons", {}}, Case{"waves", {}}, Case{"leaf-wind", {{"wind", "still"}, {"count", "30"}}},
                      Case{"zen-garden", {}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = info.param.id;
        // Test names may not contain dashes, so "leaf-wind" becomes "leafwind".
        std::erase(name, '-');
        return name;
    });

} // namespace
} // namespace tessaly
