#include <gtest/gtest.h>

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Overlay/SpriteRenderer.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <vector>

namespace tessaly {
namespace {

using namespace platform;
using testing::TestConnection;

constexpr Rgba8 kWhite{255, 255, 255, 255};

// A window of ours filled by one GPU layer, as the weather overlay is: its frames go to the X
// window as they are presented, and a frame that moves a flake reads back and sends little more
// than the flake's old and new places.
TEST(X11Present, GpuFramesShowOnTheDesktopAndSendOnlyTheirDamage) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    MainLoop& loop = MainLoop::shared(); // GPU work completes on the shared loop
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    auto renderer = SpriteRenderer::make();
    ASSERT_NE(renderer, nullptr);

    // 400 x 300 at root pixels (100, 100); the Xvfb desktop has scale 1.
    auto window = std::make_shared<Window>(server, Rect{100, 982 - 400.0, 400, 300});
    window->setOpaque(false);
    window->setBackgroundColor(Color::clear());
    window->setIgnoresMouseEvents(true);
    window->setLevel(WindowLevel::kFloating);
    auto drawables = DrawableLayer::make(renderer->device());
    drawables->setDrawableSize(400, 300);
    auto layer = Layer::make(server->animationContext());
    layer->setFrame({0, 0, 400, 300});
    layer->setContents(drawables);
    window->contentLayer()->addSublayer(layer);
    window->orderFront();

    const Float2 view{400, 300};
    const auto flake = [](float x, float y) {
        return Sprite{{x, y}, {10, 10}, {0, 1}, SpriteShape::disc, 0, {1, 1, 1, 1}};
    };
    const auto show = [&](std::vector<Sprite> sprites) {
        const auto before = server->presentStatistics().frames;
        renderer->draw(sprites, *drawables, view);
        return loop.runUntil([&] { return server->presentStatistics().frames > before; }, 3);
    };
    ASSERT_TRUE(show({flake(100, 100)}));
    loop.runFor(0.3); // the whole window goes out again once the compositing manager watches
    const Rgba8 desktop = connection.screenshot().pixel(5, 5);
    auto shot = connection.screenshotWhen([&](const Bitmap& s) { return s.pixel(200, 200) == kWhite; });
    EXPECT_EQ(shot.pixel(200, 200), kWhite);
    EXPECT_EQ(shot.pixel(400, 300), desktop);

    // The flake moves twice: each frame sends about its old and new tiles, not the window.
    for (const auto& [to, from] : {std::pair{Float2{300, 200}, Float2{100, 100}},
                                   std::pair{Float2{60, 250}, Float2{300, 200}}}) {
        const auto before = server->presentStatistics();
        ASSERT_TRUE(show({flake(to.x, to.y)}));
        const auto after = server->presentStatistics();
        EXPECT_LE(after.pixelsRead - before.pixelsRead, 400u * 300u / 8);
        EXPECT_LE(after.pixelsPut - before.pixelsPut, 400u * 300u / 8);
        shot = connection.screenshotWhen([&](const Bitmap& s) {
            return s.pixel(100 + int(to.x), 100 + int(to.y)) == kWhite &&
                   s.pixel(100 + int(from.x), 100 + int(from.y)) == desktop;
        });
        EXPECT_EQ(shot.pixel(100 + int(to.x), 100 + int(to.y)), kWhite);
        EXPECT_EQ(shot.pixel(100 + int(from.x), 100 + int(from.y)), desktop) << "the old flake is gone";
    }

    // An empty frame takes the last flake away.
    ASSERT_TRUE(show({}));
    shot = connection.screenshotWhen([&](const Bitmap& s) { return s.pixel(160, 350) == desktop; });
    EXPECT_EQ(shot.pixel(160, 350), desktop);
    window->close();
}

} // namespace
} // namespace tessaly
