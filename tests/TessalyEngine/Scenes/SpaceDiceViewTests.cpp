// The dice, black-hole and cosmos scenes hosted by a scene view on the virtual window server, with
// their real renderers: each draws a picture, runs until it settles and then costs nothing.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

class SpaceDiceViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::GpuDevice::systemDefault()) GTEST_SKIP() << "no GPU device";
        server = platform::VirtualWindowServer::make(scope.loop(), centre);
    }

    platform::ManualMainLoopScope scope;
    platform::NotificationCenter centre;
    std::shared_ptr<platform::VirtualWindowServer> server;
};

TEST_F(SpaceDiceViewTest, EachSceneDrawsSettlesAndThenRests) {
    for (const char* id : {"dice", "black-hole", "cosmos"}) {
        SCOPED_TRACE(id);
        const SceneType* type = NativeScenes::typeFor(id);
        ASSERT_NE(type, nullptr);
        auto scene = type->make(80, 50, {}, 5, sceneClock(scope.loop()));
        auto view = NativeSceneView::make(scene, *type, {0, 0, 80, 50}, 1, scope.loop(), centre, NativeSceneRenderers::rows(tessaly::testing::pictureDecoder()));
        ASSERT_TRUE(view);
        view->setOffscreenScale(1);
        scope.loop().advance(1);
        EXPECT_TRUE(view->hasPicture());
        // Long enough for the dice to sleep and the space scenes to wind down.
        scope.loop().advance(40);
        EXPECT_FALSE(view->isMoving());
        EXPECT_TRUE(scene->isAtRest());
        const auto picture = view->snapshot(1000);
        ASSERT_TRUE(picture);
        int lit = 0;
        for (int y = 0; y < picture->height(); y += 4)
            for (int x = 0; x < picture->width(); x += 4) {
                const auto p = picture->pixel(x, y);
                lit += p.r + p.g + p.b > 90;
            }
        EXPECT_GT(lit, 2);
        // At rest nothing is stepped: the dice keep their places however long the view waits.
        if (std::string(id) == "dice") {
            const auto& dice = static_cast<DiceScene&>(*scene);
            const auto before = dice.world.bodies.front().position;
            scope.loop().advance(30);
            EXPECT_EQ(dice.world.bodies.front().position, before);
            EXPECT_FALSE(view->isMoving());
            // A shake rolls them again.
            view->shake();
            EXPECT_TRUE(view->isMoving());
        }
    }
}

} // namespace
} // namespace tessaly
