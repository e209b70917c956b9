// The weather stills of the documentation modes show what their names promise.
#include "TessalyApp/Snapshots/SceneSnapshot.hpp"

#include "Platform/Foundation/TimeZone.hpp"
#include "TessalyApp/Snapshots/SnapshotDesk.hpp"
#include "TessalyApp/Snapshots/StatusPanelSnapshot.hpp"
#include "TessalyApp/Wallpaper/Wallpaper.hpp"
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"
#include "TessalyEngine/Sky/ApproximateLocation.hpp"
#include "TessalyEngine/Sky/Solar.hpp"

#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/Snowballs.hpp"
#include "TessalyEngine/Overlay/SpriteRenderer.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace tessaly {
namespace {

// The snowballs picture stages a snowman: three balls rolled, the smaller set on the larger,
// standing on the ground with a face, and the scarf of the snowman is seen in the picture.
TEST(SceneSnapshot, SnowballsPictureHasASnowman) {
    WeatherScene scene({1200, 720}, 12);
    SceneSnapshot::stageSnowballs(scene);
    const auto& balls = scene.snowballs();
    const Snowballs::Ball* bottom = nullptr;
    for (const auto& ball : balls.balls())
        if (std::holds_alternative<Snowballs::Resting>(ball.state) && balls.stackContaining(ball.id).size() == 3)
            bottom = &ball;
    std::string seen;
    for (const auto& ball : balls.balls())
        seen += std::to_string(ball.id) + " at " + std::to_string(ball.center.x) + "," + std::to_string(ball.center.y) +
                " r " + std::to_string(ball.radius) + " state " + std::to_string(ball.state.index()) + " stack " +
                std::to_string(balls.stackContaining(ball.id).size()) + "\n";
    ASSERT_NE(bottom, nullptr) << "no stack of three balls:\n" << seen;
    EXPECT_GT(bottom->decor, 0.5f);
    // No ball rests inside another.
    for (const auto& a : balls.balls())
        for (const auto& b : balls.balls())
            if (a.id < b.id) {
                EXPECT_GT(distance(a.center, b.center), 0.7f * (a.radius + b.radius)) << a.id << " " << b.id;
            }

    const auto renderer = SpriteRenderer::make();
    if (!renderer) GTEST_SKIP() << "no GPU device";
    std::vector<Sprite> sprites;
    scene.collectSprites(sprites);
    const auto picture = renderer->renderImage(sprites, {1200, 720}, 1, {.red = 0.05, .green = 0.06, .blue = 0.14, .alpha = 1});
    ASSERT_TRUE(picture);
    // The red scarf around the snowman's neck.
    int scarf = 0;
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) {
            const auto pixel = picture->pixel(x, y);
            scarf += pixel.r > 150 && pixel.g < 90 && pixel.b < 80;
        }
    EXPECT_GT(scarf, 20);
}

// The scene panel's picture shows the dice still under the dice scene's own title.
TEST(StatusPanelSnapshot, TheScenePanelIsTheDiceScenes) {
    const auto scene = StatusPanelSnapshot::sceneWallpaper();
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->id, DiceScene::descriptor().id);
    EXPECT_EQ(scene->title, DiceScene::descriptor().title);
}

// Whenever the pictures are made, even at sunrise, the sky's clock stands at that day's solar
// noon, clear of the sunrise and sunset marks of the day strip.
TEST(SnapshotDesk, TheSkyClockIsPinnedAtSolarNoon) {
    const double now = 1'765'000'000; // a December day
    const auto where = ApproximateLocation::current(platform::TimeZone::current(), now);
    const auto times = Solar::times(now, where.latitude, where.longitude);
    if (!times) GTEST_SKIP() << "no sunrise in this time zone's place today";
    for (const double made : {times->sunrise, times->sunrise + 60, times->sunset - 600, times->solarNoon + 3600}) {
        const double pinned = SnapshotDesk::pinnedSkyClock(made);
        EXPECT_NEAR(pinned, times->solarNoon, 60) << made;
        EXPECT_GT(pinned - times->sunrise, 2 * 3600.0);
        EXPECT_GT(times->sunset - pinned, 2 * 3600.0);
    }
}

} // namespace
} // namespace tessaly
