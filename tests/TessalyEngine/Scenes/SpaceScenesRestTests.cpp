// The black hole and the cosmos move their disk, galaxy and camera by at most a tenth of a second a
// frame, but how long they stay in use (their opening, a pointer's wake, a drop's or a nova's life,
// the winding down after) follows the time that passed: slow frames do not keep them moving longer.

#include "tests/TessalyEngine/Scenes/SceneSteps.hpp"

#include "TessalyEngine/Scenes/Space/BlackHoleScene.hpp"
#include "TessalyEngine/Scenes/Space/CosmosScene.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tessaly::testing {
namespace {

struct SpaceCase {
    const char* name;
    std::function<std::unique_ptr<InteractiveScene>()> make;
    // A move that swings the camera far, then what sets off the scene's own events (a drop, novas)
    // and the least time these keep it moving.
    double moveX, moveY;
    std::function<void(InteractiveScene&)> event;
    double eventLife;
};

const SpaceCase kSpaceScenes[] = {
    {"black hole",
     [] {
         return std::make_unique<BlackHoleScene>(800, 500, BlackHoleScene::descriptor().resolve({}),
                                                 3);
     },
     700, 100, [](InteractiveScene& scene) { scene.pointer(ScenePointerKind::down, 400, 250); },
     14},
    {"cosmos",
     [] {
         return std::make_unique<CosmosScene>(800, 500, CosmosScene::descriptor().resolve({}), 3);
     },
     100, 450, [](InteractiveScene& scene) { scene.shake(); }, 8},
};

// The opening takes 5 s of use and the winding down about 10 more; a pointer event gives 8 s of
// use. Each ends in rest in about that time whatever the frame rate.
TEST(SpaceScenesRest, ASceneSettlesInTheSameTimeAtAnyFrameRate) {
    for (const SpaceCase& space : kSpaceScenes) {
        for (const double rate : {60.0, 10.0, 4.0, 2.0}) {
            const auto where = ::testing::Message()
                               << space.name << " at " << rate << " frames a second";
            auto scene = space.make();
            const double opening = secondsUntilRest(*scene, rate);
            EXPECT_GT(opening, 5) << where;
            EXPECT_LT(opening, 16) << where;
            scene->pointer(ScenePointerKind::move, space.moveX, space.moveY);
            const double woken = secondsUntilRest(*scene, rate);
            EXPECT_GT(woken, 8) << where;
            EXPECT_LT(woken, 19) << where;
            space.event(*scene);
            const double event = secondsUntilRest(*scene, rate);
            EXPECT_GE(event, space.eventLife) << where;
            EXPECT_LT(event, space.eventLife + 11) << where;
            EXPECT_TRUE(scene->isAtRest()) << where;
        }
    }
}

} // namespace
} // namespace tessaly::testing
