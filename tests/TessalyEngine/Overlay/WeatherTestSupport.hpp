#pragma once

#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/Snowballs.hpp"

namespace tessaly::testing {

// Gives `scene` the bare ground alone and one snowball of radius 20 resting on it at x = 400:
// its centre is 20 points above the bottom of the screen.
inline void restBallOnGround(WeatherScene& scene) {
    const Float2 size = scene.context().size;
    scene.setSurfaces({SurfaceBuilder::ground(size, {}, std::nullopt, 30)});
    Snowballs::Ball ball;
    ball.id = 1;
    ball.radius = 20;
    ball.center = {400, size.y - 20};
    ball.state = Snowballs::Resting{SurfaceBuilder::groundID, 400};
    scene.snowballs().balls().push_back(ball);
}

} // namespace tessaly::testing
