/*
 * Follows the host of a playable scene through its whole life. Options and pointer events may
 * arrive before the first update() with a real size, the call that creates the scene; later sizes
 * and options go to that same scene, and after dismantle() no update creates another. Two further
 * hosts check the gravity of another tilt mode and an id that has no native scene.
 */
#include "TessalyApp/Now/PlayableScene.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "TessalyApp/Now/TiltSettings.hpp"
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/TiltController.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(PlayableSceneHost, MadeOnceAtItsFirstRealSizeAndFedOnlyChangedOptions) {
    if (!platform::GpuDevice::systemDefault()) GTEST_SKIP() << "no GPU device";
    platform::ManualMainLoopScope scope;
    auto tilt = std::make_shared<TiltSettings>(testing::freshDefaults());
    tilt->setMode(TiltMode::followMac);

    platform::NotificationCenter centre;
    PlayableSceneHost host(scope.loop(), centre, "dice", {{"count", "5"}}, tilt, tessaly::testing::pictureDecoder(), [] { return std::uint64_t(7); });
    host.apply({{"count", "1"}}); // before there is a scene: remembered, used at creation
    // Must be harmless while there is no scene to receive it.
    host.pointer("down", {10, 10});
    host.update({0, 200}, 2);
    EXPECT_FALSE(host.scene()) << "no width yet";
    host.update({300, 200}, 2);
    ASSERT_TRUE(host.scene());
    auto* dice = dynamic_cast<DiceScene*>(host.scene()->scene().get());
    ASSERT_TRUE(dice);
    // 1 and not the constructor's 5: options applied before creation replace the first ones.
    EXPECT_EQ(dice->options().at("count"), "1");
    EXPECT_EQ(dice->gravityAtWake, TiltController::gravity(TiltMode::table)) << "following the sensor plays on the table";
    // Kept for its address alone, to tell later whether the scene is still the same object.
    const auto* made = host.scene().get();

    host.apply({{"count", "20"}, {"size", "not a size"}});
    EXPECT_EQ(dice->options().at("count"), "20");
    EXPECT_EQ(host.applied().at("size"), "not a size") << "recorded even when the scene refuses it";
    host.update({500, 300}, 2);
    EXPECT_EQ(host.scene().get(), made) << "never rebuilt";
    host.pointer("leave", {0, 0});

    host.dismantle();
    EXPECT_FALSE(host.scene());
    host.update({500, 300}, 2);
    EXPECT_FALSE(host.scene()) << "a dismantled stage stays empty";

    // The settings object is shared, so the host made next starts with the new mode's gravity.
    tilt->setMode(TiltMode::fall);
    PlayableSceneHost falling(scope.loop(), centre, "dice", {}, tilt, tessaly::testing::pictureDecoder());
    falling.update({300, 200}, 1);
    ASSERT_TRUE(falling.scene());
    EXPECT_EQ(dynamic_cast<DiceScene*>(falling.scene()->scene().get())->gravityAtWake, TiltController::gravity(TiltMode::fall));

    PlayableSceneHost web(scope.loop(), centre, "web-garden", {}, tilt, tessaly::testing::pictureDecoder());
    web.update({300, 200}, 1);
    EXPECT_FALSE(web.scene()) << "only native scenes play";
    EXPECT_FALSE(web.contents());
    // Options are recorded even where no scene will ever use them.
    web.apply({{"a", "b"}});
    EXPECT_EQ(web.applied().at("a"), "b");
}

} // namespace
} // namespace tessaly
