#include <gtest/gtest.h>

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Gpu/WindowSurface.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/PixelLayer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServerFactory.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Overlay/SoftwareSpriteRenderer.hpp"
#include "TessalyEngine/Overlay/SpriteRenderer.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "tests/TessalyEngine/Scenes/FlatScene.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

using namespace platform;
using testing::TestConnection;

constexpr Rgba8 kWhite{255, 255, 255, 255};

// A clear 400 x 300 window over the others at root pixels (100, 100) (the Xvfb desktop has scale
// 1), which the pointer passes through.
std::shared_ptr<Window> clearFloatingWindow(const std::shared_ptr<X11WindowServer>& server) {
    auto window = std::make_shared<Window>(server, Rect{100, 982 - 400.0, 400, 300});
    window->setOpaque(false);
    window->setBackgroundColor(Color::clear());
    window->setIgnoresMouseEvents(true);
    window->setLevel(WindowLevel::kFloating);
    return window;
}

// A window of ours filled by one GPU layer, as the weather overlay is: its frames show on the
// desktop as they are presented, a moved flake leaves nothing behind, and a frame that moves a
// flake goes out as little more than the flake's old and new places: read back and put through
// shared memory, or copied and swapped with its damage through the window's EGL surface. Or
// filled by a CPU pixel layer, whose changed pixels go out straight from its picture.
enum class Path { sharedMemory, surfaces, cpuPixels };

void flakesMoveOnTheDesktop(const std::shared_ptr<X11WindowServer>& server, const TestConnection& connection,
                            Path path) {
    MainLoop& loop = MainLoop::shared(); // GPU work completes on the shared loop
    const Float2 view{400, 300};
    LayerContents contents;
    std::function<void(const std::vector<Sprite>&)> draw;
    std::shared_ptr<SpriteRenderer> renderer;
    SoftwareSpriteRenderer software;
    if (path == Path::cpuPixels) {
        auto pixels = PixelLayer::make();
        pixels->setSize(400, 300);
        contents = pixels;
        draw = [&software, pixels, view](const std::vector<Sprite>& sprites) { software.draw(sprites, *pixels, view); };
    } else {
        renderer = SpriteRenderer::make();
        ASSERT_NE(renderer, nullptr);
        auto drawables = DrawableLayer::make(renderer->device());
        drawables->setDrawableSize(400, 300);
        contents = drawables;
        draw = [renderer, drawables, view](const std::vector<Sprite>& sprites) { renderer->draw(sprites, *drawables, view); };
    }

    auto window = clearFloatingWindow(server);
    auto layer = Layer::make(server->animationContext());
    // Over the whole window from the start, not growing into it as a loose layer would.
    layer->setAnimatesByDefault(false);
    layer->setFrame({0, 0, 400, 300});
    layer->setContents(contents);
    window->contentLayer()->addSublayer(layer);
    window->orderFront();

    const auto flake = [](float x, float y) {
        return Sprite{{x, y}, {10, 10}, {0, 1}, SpriteShape::disc, 0, {1, 1, 1, 1}};
    };
    const auto show = [&](std::vector<Sprite> sprites) {
        const auto before = server->presentStatistics().frames;
        draw(sprites);
        return loop.runUntil([&] { return server->presentStatistics().frames > before; }, 3 * testing::kWaitScale);
    };
    ASSERT_TRUE(show({flake(100, 100)}));
    loop.runFor(0.3); // the whole window goes out again once the compositing manager watches
    const Rgba8 desktop = connection.screenshot().pixel(5, 5);
    auto shot = connection.screenshotWhen([&](const Bitmap& s) { return s.pixel(200, 200) == kWhite; });
    EXPECT_EQ(shot.pixel(200, 200), kWhite);
    EXPECT_EQ(shot.pixel(400, 300), desktop);

    // The flake moves twice: each frame reads back and sends about its old and new tiles.
    for (const auto& [to, from] : {std::pair{Float2{300, 200}, Float2{100, 100}},
                                   std::pair{Float2{60, 250}, Float2{300, 200}}}) {
        const auto before = server->presentStatistics();
        ASSERT_TRUE(show({flake(to.x, to.y)}));
        const auto after = server->presentStatistics();
        if (after.surfaceFrames == before.surfaceFrames) {
            EXPECT_LE(after.pixelsRead - before.pixelsRead, 400u * 300u / 8);
            EXPECT_LE(after.pixelsPut - before.pixelsPut, 400u * 300u / 8);
        }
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
    const auto statistics = server->presentStatistics();
    if (path == Path::cpuPixels) {
        EXPECT_EQ(statistics.pixelsRead, 0u) << "nothing is read back from a GPU";
        EXPECT_GE(statistics.pixelFrames, 3u) << "the frames after the first go out by their damage";
    } else if (path == Path::sharedMemory) {
        EXPECT_EQ(statistics.surfaceFrames, 0u);
    } else if (statistics.surfaceFrames > 0) {
        EXPECT_EQ(statistics.surfaceFrames, statistics.frames);
        EXPECT_EQ(statistics.pixelsRead, 0u);
    } else {
        // An X server whose 32-bit visual has no EGL config (Xvfb under Mesa's software
        // rasteriser): the frames of the GPU on the X display went through shared memory.
        std::fprintf(stderr, "no EGL window surface on this X server: shared memory was used\n");
    }
    window->close();
}

TEST(X11Present, GpuFramesGoThroughSharedMemoryWithTheirDamage) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(MainLoop::shared(), centre, x.display());
    ASSERT_NE(server, nullptr);
    flakesMoveOnTheDesktop(server, connection, Path::sharedMemory);
}

TEST(X11Present, CpuFramesGoOutStraightFromTheirPictureWithTheirDamage) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(MainLoop::shared(), centre, x.display());
    ASSERT_NE(server, nullptr);
    flakesMoveOnTheDesktop(server, connection, Path::cpuPixels);
}

// A screen of falling flakes drawn on the CPU: each frame goes out in puts that cost no more than
// its damage as it is (one box around them all, as they cover the screen), and what shows is the
// layer's picture, every flake at its new place and none left behind.
TEST(X11Present, CpuSpriteFramesGoOutInTheirCheapestPutsAndShowAsDrawn) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    NotificationCenter centre;
    MainLoop& loop = MainLoop::shared();
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    const Float2 view{1512, 982};
    auto pixels = PixelLayer::make();
    pixels->setSize(1512, 982);
    SoftwareSpriteRenderer software;
    auto window = std::make_shared<Window>(server, Rect{0, 0, 1512, 982});
    window->setOpaque(false);
    window->setBackgroundColor(Color::clear());
    window->setIgnoresMouseEvents(true);
    window->setLevel(WindowLevel::kFloating);
    auto layer = Layer::make(server->animationContext());
    layer->setFrame({0, 0, 1512, 982});
    layer->setContents(LayerContents(pixels));
    window->contentLayer()->addSublayer(layer);
    window->orderFront();

    // 300 flakes of 6 points on a grid over the whole screen, all falling 3 points a frame.
    const auto flakes = [](float fallen) {
        std::vector<Sprite> sprites;
        for (int row = 0; row < 15; ++row)
            for (int column = 0; column < 20; ++column)
                sprites.push_back(Sprite{{37.0f + 72.0f * float(column) + 9.0f * float(row % 3), 30.0f + 62.0f * float(row) + fallen},
                                         {3, 3}, {0, 1}, SpriteShape::disc, 0, {1, 1, 1, 1}});
        return sprites;
    };
    const auto show = [&](float fallen) {
        const auto before = server->presentStatistics().frames;
        software.draw(flakes(fallen), *pixels, view);
        return loop.runUntil([&] { return server->presentStatistics().frames > before; }, 3 * testing::kWaitScale);
    };
    ASSERT_TRUE(show(0));
    loop.runFor(0.3);
    for (int frame = 1; frame <= 5; ++frame) {
        const auto before = server->presentStatistics();
        ASSERT_TRUE(show(3.0f * float(frame)));
        const auto after = server->presentStatistics();
        ASSERT_TRUE(pixels->presentedDamage());
        std::uint64_t damaged = 0;
        for (const auto& rect : *pixels->presentedDamage()) damaged += std::uint64_t(rect.width) * std::uint64_t(rect.height);
        const auto put = after.pixelsPut - before.pixelsPut;
        const auto puts = after.puts - before.puts;
        const auto cost = std::uint64_t(X11WindowServer::putCost());
        EXPECT_GT(put, 0u);
        EXPECT_LE(put + cost * puts, damaged + cost * pixels->presentedDamage()->size()) << "frame " << frame;
        EXPECT_LE(puts, 30u) << "frame " << frame << ": 300 flakes over the whole screen go out in few puts";
    }
    // What was sent is what shows, everywhere: white where the layer is, the desktop where it
    // is clear (pixels at a flake's soft edge are left out).
    const Bitmap& picture = pixels->pixels();
    const auto mismatches = [&](const Bitmap& shot) {
        std::optional<Rgba8> desktop;
        int wrong = 0;
        for (int y = 0; y < 982; ++y)
            for (int x = 0; x < 1512; ++x) {
                const auto alpha = picture.pixel(x, y).a;
                if (alpha == 255 && !(shot.pixel(x, y) == kWhite)) ++wrong;
                if (alpha != 0) continue;
                if (!desktop) desktop = shot.pixel(x, y);
                if (!(shot.pixel(x, y) == *desktop)) ++wrong;
            }
        return wrong;
    };
    const auto shot = connection.screenshotWhen([&](const Bitmap& s) { return mismatches(s) == 0; });
    EXPECT_EQ(mismatches(shot), 0);
    window->close();
}

// The rectangles a frame of falling flakes goes out in, for the layouts snow takes: few requests
// where flakes crowd or cover the screen, never one box around them all where a few lie apart,
// never costlier than the damage as it is, and every changed pixel among them. The damage is the
// CPU sprite renderer's, of one frame that moves every flake a little.
TEST(X11Present, APutPlanSendsFewRectanglesAndCostsNoMoreThanTheDamage) {
    const Float2 view{1512, 982};
    std::mt19937 random(11);
    const auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    const auto flake = [](float x, float y, float radius) {
        return Sprite{{x, y}, {radius, radius}, {0, 1}, SpriteShape::disc, 0, {1, 1, 1, 1}};
    };
    // `count` flakes of 2 to 5 points at random in the band from `top` to `bottom`.
    const auto scattered = [&](int count, float top, float bottom) {
        std::vector<Sprite> sprites;
        for (int i = 0; i < count; ++i) sprites.push_back(flake(uniform(0, view.x), uniform(top, bottom), uniform(2, 5)));
        return sprites;
    };
    std::vector<Sprite> grid, row, crowded = scattered(1200, 0, view.y);
    for (int r = 0; r < 15; ++r)
        for (int column = 0; column < 20; ++column)
            grid.push_back(flake(37.0f + 72.0f * float(column) + 9.0f * float(r % 3), 30.0f + 62.0f * float(r), 3));
    for (int i = 0; i < 60; ++i) row.push_back(flake(100.0f + 7.0f * float(i), 400, 3));
    for (auto& sprite : scattered(800, view.y - 120, view.y - 8)) crowded.push_back(sprite);
    struct Case {
        const char* what;
        std::vector<Sprite> flakes;
        std::size_t mostPuts;
    };
    const Case cases[] = {
        {"one flake", {flake(700, 500, 4)}, 1},
        {"a row of flakes side by side", row, 1},
        {"light snow", scattered(150, 0, view.y), 150},
        {"flakes on a grid, far apart", grid, 260},
        {"heavy snow", scattered(1500, 0, view.y), 650},
        {"heavy snow, crowding near the ground", crowded, 600},
    };
    for (const auto& [what, flakes, mostPuts] : cases) {
        auto pixels = PixelLayer::make();
        pixels->setSize(int(view.x), int(view.y));
        SoftwareSpriteRenderer software;
        software.draw(flakes, *pixels, view);
        auto moved = flakes;
        for (auto& sprite : moved) sprite.center = {sprite.center.x + 1, sprite.center.y + 3};
        software.draw(moved, *pixels, view);
        ASSERT_TRUE(pixels->presentedDamage()) << what;
        const auto& damage = *pixels->presentedDamage();
        const auto puts = X11WindowServer::putsForDamage(damage);
        std::uint64_t damaged = 0, sent = 0;
        for (const auto& rect : damage) damaged += std::uint64_t(rect.width) * std::uint64_t(rect.height);
        for (const auto& rect : puts) sent += std::uint64_t(rect.width) * std::uint64_t(rect.height);
        EXPECT_LE(puts.size(), mostPuts) << what;
        // Never costlier than sending the damage as it is, weighing a put as the plan does.
        const auto cost = std::uint64_t(X11WindowServer::putCost());
        EXPECT_LE(sent + cost * puts.size(), damaged + cost * damage.size()) << what;
        // Flakes that lie apart do not go out as one box around them all.
        if (flakes.size() <= 150) {
            EXPECT_LT(sent, std::uint64_t(view.x * view.y) / 4) << what;
        }
        // Every changed pixel goes out.
        std::vector<std::uint8_t> covered(std::size_t(view.x) * std::size_t(view.y), 0);
        for (const auto& rect : puts)
            for (int y = rect.y; y < rect.y + rect.height; ++y)
                std::fill_n(covered.begin() + std::ptrdiff_t(y) * std::ptrdiff_t(view.x) + rect.x, rect.width, 1);
        bool all = true;
        for (const auto& rect : damage)
            for (int y = rect.y; y < rect.y + rect.height; ++y)
                for (int x = rect.x; x < rect.x + rect.width; ++x)
                    all = all && covered[std::size_t(y) * std::size_t(view.x) + std::size_t(x)];
        EXPECT_TRUE(all) << what << ": a changed pixel is not sent";
    }
}

// A window that shows only an opaque picture of its own size (a video wallpaper's frame) sends
// that picture as it is; a layer drawn over it, then taken away again, shows and goes as in any
// window, and each new picture replaces the last everywhere.
TEST(X11Present, OpaquePicturesFillingTheirWindowShowAsTheyAre) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    NotificationCenter centre;
    MainLoop& loop = MainLoop::shared();
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    // In a black holder, as the wallpaper's video is.
    auto window = clearFloatingWindow(server);
    auto holder = Layer::make(server->animationContext());
    holder->setAnimatesByDefault(false);
    holder->setFrame({0, 0, 400, 300});
    holder->setBackgroundColor(Color::black());
    auto video = Layer::make(server->animationContext());
    video->setAnimatesByDefault(false);
    video->setFrame({0, 0, 400, 300});
    video->setOpaque(true);
    video->setContentsGravity(ContentsGravity::resizeAspectFill);
    holder->addSublayer(video);
    window->contentLayer()->addSublayer(holder);
    window->orderFront();

    // Left half one colour, right half another.
    const auto frame = [](Rgba8 left, Rgba8 right) {
        auto picture = std::make_shared<Bitmap>(400, 300);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) picture->setPixel(x, y, x < 200 ? left : right);
        return std::shared_ptr<const Bitmap>(std::move(picture));
    };
    const auto show = [&](Rgba8 left, Rgba8 right) {
        const auto before = server->presentStatistics().frames;
        video->setContents(LayerContents(frame(left, right)));
        return loop.runUntil([&] { return server->presentStatistics().frames > before; }, 15);
    };
    const auto shows = [&](Rgba8 left, Rgba8 right, Rgba8 corner) {
        const auto done = [&](const Bitmap& s) {
            return s.pixel(150, 250) == left && s.pixel(450, 250) == right && s.pixel(110, 110) == corner;
        };
        const auto shot = connection.screenshotWhen(done, 15);
        EXPECT_EQ(shot.pixel(150, 250), left);
        EXPECT_EQ(shot.pixel(450, 250), right);
        EXPECT_EQ(shot.pixel(110, 110), corner);
        return done(shot);
    };
    const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255}, grey{128, 128, 128, 255};
    ASSERT_TRUE(show(red, blue));
    EXPECT_TRUE(shows(red, blue, red));
    ASSERT_TRUE(show(green, red));
    EXPECT_TRUE(shows(green, red, green));

    // A grey square over the top-left corner: the window is drawn, picture and square.
    auto square = Layer::make(server->animationContext());
    square->setAnimatesByDefault(false);
    square->setFrame({0, 0, 50, 50});
    square->setBackgroundColor(Color::rgb8(128, 128, 128));
    window->contentLayer()->addSublayer(square);
    ASSERT_TRUE(show(blue, green));
    EXPECT_TRUE(shows(blue, green, grey));
    square->removeFromSuperlayer();
    ASSERT_TRUE(show(red, blue));
    EXPECT_TRUE(shows(red, blue, red)) << "the square is gone";
    // The same drawn frame as two frames ago is still sent: it is not what shows now.
    window->contentLayer()->addSublayer(square);
    ASSERT_TRUE(show(blue, green));
    EXPECT_TRUE(shows(blue, green, grey));
    window->close();
}

// A window whose own picture changes in known places (a view tree redrawn where it changed) is
// drawn again and sent only there; a frame of a live layer in the same window (a scene view's)
// still shows though the picture did not change, alone or with a change of the picture.
TEST(X11Present, APictureChangedInPlacesIsDrawnAgainOnlyThereAndLiveFramesStillShow) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    NotificationCenter centre;
    MainLoop& loop = MainLoop::shared();
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    auto window = clearFloatingWindow(server);
    window->orderFront();
    const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255};
    // Red with a box of another colour at (x, y), 40 x 30.
    const auto picture = [](Rgba8 box, int x, int y) {
        auto bitmap = std::make_shared<Bitmap>(400, 300);
        for (int row = 0; row < 300; ++row)
            for (int column = 0; column < 400; ++column)
                bitmap->setPixel(column, row,
                                 column >= x && column < x + 40 && row >= y && row < y + 30 ? box : Rgba8{255, 0, 0, 255});
        return std::shared_ptr<const Bitmap>(std::move(bitmap));
    };
    const auto& content = window->contentLayer();
    const auto sent = [&](const std::function<void()>& change) {
        const auto before = server->presentStatistics();
        change();
        EXPECT_TRUE(loop.runUntil([&] { return server->presentStatistics().frames > before.frames; }, 15));
        const auto after = server->presentStatistics();
        return std::pair{after.pixelsDrawn - before.pixelsDrawn, after.pixelsPut - before.pixelsPut};
    };
    const auto shows = [&](std::vector<std::pair<Point, Rgba8>> probes) {
        const auto done = [&](const Bitmap& s) {
            return std::all_of(probes.begin(), probes.end(), [&](const auto& probe) {
                return s.pixel(100 + int(probe.first.x), 100 + int(probe.first.y)) == probe.second;
            });
        };
        return done(connection.screenshotWhen(done, 15));
    };

    // A picture without its changed places is drawn whole.
    EXPECT_EQ(sent([&] { content->setContents(LayerContents(picture(blue, 20, 20))); }).first, 400u * 300u);
    loop.runFor(0.3); // the whole window goes out again once the compositing manager watches
    EXPECT_TRUE(shows({{{30, 30}, blue}, {{300, 200}, red}}));
    // The box moves: its old and new places are drawn and sent, nothing else.
    const auto [drawn, put] = sent([&] {
        content->setContents(LayerContents(picture(blue, 200, 150)), {Rect{20, 20, 40, 30}, Rect{200, 150, 40, 30}});
    });
    EXPECT_EQ(drawn, 2u * 40u * 30u);
    EXPECT_LE(put, 2u * 40u * 30u);
    EXPECT_TRUE(shows({{{30, 30}, red}, {{210, 160}, blue}, {{300, 250}, red}}));

    // A window that draws into two pictures in turn (as every window of views does) can set the
    // picture it last sent again, redrawn, before the server looks (two quick frames): it is sent.
    auto first = std::make_shared<Bitmap>(*picture(green, 200, 150));
    sent([&] { content->setContents(LayerContents(std::shared_ptr<const Bitmap>(first)), {Rect{200, 150, 40, 30}}); });
    EXPECT_TRUE(shows({{{210, 160}, green}}));
    sent([&] {
        content->setContents(LayerContents(picture(green, 20, 20)), {Rect{20, 20, 40, 30}, Rect{200, 150, 40, 30}});
        *first = *picture(blue, 200, 150);
        content->setContents(LayerContents(std::shared_ptr<const Bitmap>(first)),
                             {Rect{20, 20, 40, 30}, Rect{200, 150, 40, 30}});
    });
    EXPECT_TRUE(shows({{{30, 30}, red}, {{210, 160}, blue}})) << "the last picture went out";

    // A live layer over the corner: its frames show while the picture stays as it is.
    auto pixels = PixelLayer::make();
    pixels->setSize(50, 50);
    auto live = Layer::make(server->animationContext());
    live->setAnimatesByDefault(false);
    live->setFrame({340, 240, 50, 50});
    live->setContents(pixels);
    content->addSublayer(live);
    const auto fill = [&](Rgba8 colour) {
        for (int row = 0; row < 50; ++row)
            for (int column = 0; column < 50; ++column) pixels->pixels().setPixel(column, row, colour);
        pixels->present();
    };
    sent([&] { fill(green); });
    EXPECT_TRUE(shows({{{360, 260}, green}, {{210, 160}, blue}}));
    sent([&] { fill(blue); });
    EXPECT_TRUE(shows({{{360, 260}, blue}})) << "a live frame alone shows";
    sent([&] {
        content->setContents(LayerContents(picture(green, 200, 150)), {Rect{200, 150, 40, 30}});
        fill(green);
    });
    EXPECT_TRUE(shows({{{360, 260}, green}, {{210, 160}, green}})) << "a live frame and a changed picture show";
    window->close();
}

// With the GPU context on the X display, frames go through the window's EGL surface, or through
// shared memory where the X server has no EGL config for 32-bit ARGB windows. The context goes
// on the X display only before it is made and stays there for the life of the process: this
// runs in a process of its own.
TEST(X11Present, GpuFramesGoThroughEglWindowSurfaces) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TESSALY_START_X(x);
    EXPECT_EXIT(
        {
            ::setenv("TESSALY_X11_PRESENT", "egl", 1);
            TestConnection connection(x.display());
            NotificationCenter centre;
            const auto server = std::dynamic_pointer_cast<X11WindowServer>(
                makeWindowServer(MainLoop::shared(), centre, WindowServerChoice::x11));
            if (server) flakesMoveOnTheDesktop(server, connection, Path::surfaces);
            std::_Exit(server && !::testing::Test::HasFailure() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A window surface shows a frame the right way up and, given damage, changes only there. Xvfb
// under Mesa's software rasteriser has EGL configs for its 24-bit visual only, so the frame goes
// to a plain 24-bit window here (the 32-bit windows of ours get the same surfaces on desktops
// that offer them). In a process of its own, like the test above.
TEST(X11Present, WindowSurfacesShowFramesUprightAndSwapTheirDamage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TESSALY_START_X(x, {.compositor = false});
    EXPECT_EXIT(
        {
            Display* display = XOpenDisplay(x.display().c_str());
            WindowSurface::useX11Display(XOpenDisplay(x.display().c_str()));
            const auto device = GpuDevice::systemDefault();
            const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 48, 0, 0, 0);
            XMapWindow(display, window);
            XSync(display, False);
            auto surface = WindowSurface::make(window, XVisualIDFromVisual(DefaultVisual(display, 0)));
            EXPECT_NE(surface, nullptr);
            // Red above blue, a green square near the top-left corner.
            Bitmap frame(64, 48);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    const bool square = x >= 8 && x < 16 && y >= 4 && y < 12;
                    frame.setPixel(x, y, square ? Rgba8{0, 255, 0, 255} : y < 24 ? Rgba8{255, 0, 0, 255} : Rgba8{0, 0, 255, 255});
                }
            auto texture = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, 64, 48, false));
            const auto upload = [&] {
                texture->replaceRegion(GpuRegion::make2D(0, 0, 64, 48), 0, frame.bytes().data(), frame.bytesPerRow());
            };
            // The swap's image goes to the X server over the GPU layer's own connection, so this
            // connection may read before it lands: look again for a while before giving up.
            const auto pixel = [&](int x, int y, unsigned long expected) {
                unsigned long value = 0;
                for (int attempt = 0; attempt < 100; ++attempt) {
                    XSync(display, False);
                    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
                    value = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
                    if (image) XDestroyImage(image);
                    if (value == expected) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                return value;
            };
            upload();
            EXPECT_TRUE(surface && surface->present(*texture, std::nullopt));
            EXPECT_EQ(pixel(10, 6, 0x00ff00u), 0x00ff00u);
            EXPECT_EQ(pixel(40, 5, 0xff0000u), 0xff0000u);
            EXPECT_EQ(pixel(40, 40, 0x0000ffu), 0x0000ffu);
            // A white square lower down, presented with its damage; the rest stays.
            for (int y = 30; y < 38; ++y)
                for (int x = 30; x < 38; ++x) frame.setPixel(x, y, {255, 255, 255, 255});
            upload();
            EXPECT_TRUE(surface && surface->present(*texture, std::vector<PixelRect>{{.x = 30, .y = 30, .width = 8, .height = 8}}));
            EXPECT_EQ(pixel(33, 33, 0xffffffu), 0xffffffu);
            EXPECT_EQ(pixel(10, 6, 0x00ff00u), 0x00ff00u);
            EXPECT_EQ(pixel(50, 40, 0x0000ffu), 0x0000ffu);
            surface.reset();
            XCloseDisplay(display);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A window that shows nothing but one opaque scene frame over all of it (a scene wallpaper: a
// black root, a still picture under the scene, the scene's frame on top) sends each new frame
// straight from the frame's pixels, stretched by the X server from the frame's reduced size; once
// something else shows over the frame, the window is drawn whole again.
TEST(X11Present, SceneFramesGoStraightToTheirWindowAndAreStretchedThere) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    NotificationCenter centre;
    MainLoop& loop = MainLoop::shared();
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);

    // A frame of half the window's size: red on the left, blue on the right.
    const auto frameOf = [](Rgba8 left, Rgba8 right) {
        auto surface = SharedSurface::make(200, 150);
        surface->lock(SharedSurface::LockMode::readWrite);
        for (int y = 0; y < 150; ++y) {
            auto* row = surface->baseAddress() + surface->bytesPerRow() * std::size_t(y);
            for (int x = 0; x < 200; ++x) {
                const Rgba8 colour = x < 100 ? left : right;
                row[x * 4 + 0] = colour.b, row[x * 4 + 1] = colour.g, row[x * 4 + 2] = colour.r, row[x * 4 + 3] = 255;
            }
        }
        surface->unlock(SharedSurface::LockMode::readWrite);
        return surface;
    };
    const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255};

    auto window = std::make_shared<Window>(server, Rect{100, 982 - 400.0, 400, 300});
    window->setLevel(WindowLevel::kFloating);
    auto root = Layer::make(server->animationContext());
    root->setFrame({0, 0, 400, 300});
    root->setBackgroundColor(Color::black());
    auto still = Layer::make(server->animationContext());
    still->setFrame({0, 0, 400, 300});
    still->setContents(Bitmap(4, 4));
    auto scene = Layer::make(server->animationContext());
    scene->setFrame({0, 0, 400, 300});
    auto frame = Layer::make(server->animationContext());
    frame->setFrame({0, 0, 400, 300});
    frame->setContentsGravity(ContentsGravity::resize);
    frame->setContents(LayerContents(frameOf(red, blue)));
    root->addSublayer(still);
    root->addSublayer(scene);
    scene->addSublayer(frame);
    window->contentLayer()->addSublayer(root);
    window->orderFront();

    const auto near = [](Rgba8 a, Rgba8 b) {
        return std::abs(a.r - b.r) < 8 && std::abs(a.g - b.g) < 8 && std::abs(a.b - b.b) < 8;
    };
    ASSERT_TRUE(loop.runUntil([&] { return server->presentStatistics().sceneFrames > 0; }, 5 * testing::kWaitScale));
    loop.runFor(0.3);
    auto shot = connection.screenshotWhen([&](const Bitmap& s) {
        return near(s.pixel(150, 250), red) && near(s.pixel(450, 250), blue);
    });
    EXPECT_TRUE(near(shot.pixel(150, 250), red));
    EXPECT_TRUE(near(shot.pixel(450, 250), blue));
    EXPECT_TRUE(near(shot.pixel(101, 101), red)) << "the frame reaches the window's corner";
    EXPECT_TRUE(near(shot.pixel(498, 398), blue)) << "the frame reaches the window's far corner";

    // The next frame goes out as soon as it is set, without being looked for.
    auto before = server->presentStatistics();
    frame->setContents(LayerContents(frameOf(green, green)));
    ASSERT_TRUE(loop.runUntil([&] { return server->presentStatistics().sceneFrames > before.sceneFrames; }, 0.1));
    shot = connection.screenshotWhen([&](const Bitmap& s) { return near(s.pixel(450, 250), green); });
    EXPECT_TRUE(near(shot.pixel(150, 250), green));
    EXPECT_TRUE(near(shot.pixel(450, 250), green));

    // A white badge over the frame: the window is drawn whole, with both.
    auto badge = Layer::make(server->animationContext());
    badge->setFrame({10, 10, 20, 20});
    badge->setBackgroundColor(Color::white());
    root->addSublayer(badge);
    before = server->presentStatistics();
    frame->setContents(LayerContents(frameOf(blue, blue)));
    ASSERT_TRUE(loop.runUntil([&] { return server->presentStatistics().frames > before.frames; }, 3 * testing::kWaitScale));
    loop.runFor(0.5); // the badge's implicit animations end
    EXPECT_EQ(server->presentStatistics().sceneFrames, before.sceneFrames);
    shot = connection.screenshotWhen([&](const Bitmap& s) {
        return near(s.pixel(115, 115), Rgba8{255, 255, 255, 255}) && near(s.pixel(300, 300), blue);
    });
    EXPECT_TRUE(near(shot.pixel(115, 115), Rgba8{255, 255, 255, 255}));
    EXPECT_TRUE(near(shot.pixel(300, 300), blue));
    window->close();
}

// A scene frame that differs from the one before only in a few places, and says so, goes out as
// those places: little more than they hold is put, and the window shows what a whole put of the
// same frame shows, at the window's size and stretched from a reduced one. Two frames set before
// the window took either go out with the places of both.
TEST(X11Present, SceneFramesThatChangeInPlacesPutOnlyThosePlaces) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    NotificationCenter centre;
    MainLoop& loop = MainLoop::shared();
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);

    struct Square {
        int x, y;
        Rgba8 colour;
    };
    // Frame sizes: the window's, half of it, and three quarters (places land between pixels).
    for (const auto& [width, height] : {std::pair{400, 300}, std::pair{200, 150}, std::pair{300, 225}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        constexpr int kSide = 10;
        std::vector<Square> squares;
        // Every frame stays alive: a new one never takes the place in memory of one shown before.
        std::vector<std::shared_ptr<SharedSurface>> frames;
        // A gradient (so that stretching blends neighbours) with the squares painted so far.
        const auto frameOf = [&] {
            auto surface = SharedSurface::make(width, height);
            surface->lock(SharedSurface::LockMode::readWrite);
            for (int y = 0; y < height; ++y) {
                auto* row = surface->baseAddress() + surface->bytesPerRow() * std::size_t(y);
                for (int x = 0; x < width; ++x) {
                    Rgba8 colour{std::uint8_t(x * 255 / width), std::uint8_t(y * 255 / height), 128, 255};
                    for (const auto& square : squares)
                        if (x >= square.x && x < square.x + kSide && y >= square.y && y < square.y + kSide)
                            colour = square.colour;
                    row[x * 4 + 0] = colour.b, row[x * 4 + 1] = colour.g, row[x * 4 + 2] = colour.r;
                    row[x * 4 + 3] = 255;
                }
            }
            surface->unlock(SharedSurface::LockMode::readWrite);
            frames.push_back(surface);
            return surface;
        };
        const double across = 400.0 / width, down = 300.0 / height;
        const auto place = [&](const Square& square) {
            return Rect{square.x * across, square.y * down, kSide * across, kSide * down};
        };

        const auto framesBefore = server->presentStatistics().sceneFrames;
        auto window = std::make_shared<Window>(server, Rect{100, 982 - 400.0, 400, 300});
        window->setLevel(WindowLevel::kFloating);
        auto frame = Layer::make(server->animationContext());
        frame->setFrame({0, 0, 400, 300});
        frame->setContentsGravity(ContentsGravity::resize);
        frame->setContents(LayerContents(frameOf()));
        window->contentLayer()->addSublayer(frame);
        window->orderFront();
        ASSERT_TRUE(loop.runUntil([&] { return server->presentStatistics().sceneFrames > framesBefore; },
                                  5 * testing::kWaitScale));

        // Sets the frame (with its changed places, or whole) and gives what then shows of the window.
        const auto show = [&](std::optional<std::vector<Rect>> changed) {
            const auto before = server->presentStatistics().sceneFrames;
            if (changed)
                frame->setContents(LayerContents(frameOf()), std::move(*changed));
            else
                frame->setContents(LayerContents(frameOf()));
            EXPECT_TRUE(loop.runUntil([&] { return server->presentStatistics().sceneFrames > before; },
                                      3 * testing::kWaitScale));
            loop.runFor(0.2);
            return connection.screenshot();
        };
        const auto expectSame = [](const Bitmap& shown, const Bitmap& whole) {
            int differing = 0;
            for (int y = 100; y < 400; ++y)
                for (int x = 100; x < 500; ++x) {
                    const Rgba8 a = shown.pixel(x, y), b = whole.pixel(x, y);
                    if (std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2) ++differing;
                }
            EXPECT_EQ(differing, 0) << "window pixels unlike a whole put of the same frame";
        };
        loop.runFor(0.2);

        // One square changes.
        squares.push_back({40, 30, Rgba8{255, 255, 255, 255}});
        auto before = server->presentStatistics();
        const auto one = show(std::vector{place(squares.back())});
        auto after = server->presentStatistics();
        EXPECT_LE(after.pixelsPut - before.pixelsPut, std::uint64_t(2 * (kSide + 2) * (kSide + 2)));
        EXPECT_GT(after.pixelsPut, before.pixelsPut);
        expectSame(one, show(std::nullopt));

        // Two frames, each with a square of its own, before the window takes either.
        squares.push_back({width - 30, height - 25, Rgba8{0, 0, 0, 255}});
        frame->setContents(LayerContents(frameOf()), std::vector{place(squares.back())});
        squares.push_back({width / 2, 10, Rgba8{255, 0, 255, 255}});
        before = server->presentStatistics();
        const auto both = show(std::vector{place(squares.back())});
        after = server->presentStatistics();
        EXPECT_EQ(after.sceneFrames, before.sceneFrames + 1) << "the frames were to go out as one";
        EXPECT_LE(after.pixelsPut - before.pixelsPut, std::uint64_t(4 * (kSide + 2) * (kSide + 2)));
        expectSame(both, show(std::nullopt));
        window->close();
        loop.runFor(0.2);
    }
}

// A GPU scene as the desktop's wallpaper, with the GPU context on the X display, rendered at half
// size: its frames go from the textures they were rendered in to the window and are never read
// back into the scene's shared surface, either through an EGL window surface (stretched on the
// GPU) or read from the texture straight into a shared-memory image (stretched by the X server).
// On a CPU rasteriser a frame is read back into its surface as it completes, beside the recording
// of the next one, and the shared-memory way takes it from there. What the X server shows is the
// scene's colour, and then, once the scene has come to rest, the colour of its last frame. In a
// process of its own, like the tests above.
enum class ScenePath { surface, sharedMemory };

void sceneFramesGoStraightFromTheirTextures(const std::string& display, ScenePath path) {
    // Both ways also on a CPU rasteriser.
    ::setenv("TESSALY_X11_SCENE_PRESENT", path == ScenePath::surface ? "egl" : "shm", 1);
    TestConnection connection(display);
    NotificationCenter centre;
    MainLoop& loop = MainLoop::shared(); // GPU work completes on the shared loop
    const auto server = std::dynamic_pointer_cast<X11WindowServer>(
        makeWindowServer(loop, centre, WindowServerChoice::x11));
    ASSERT_NE(server, nullptr);
    if (path == ScenePath::surface) {
        ASSERT_TRUE(WindowSurface::isAvailable()) << "the GPU context is on the X display";
    }

    const bool software = WindowSurface::isSoftware();
    const Rect bounds{0, 0, 1512, 982};
    const SceneType& type = testing::flatSceneTypes()[1];
    auto scene =
        type.make(bounds.width, bounds.height, {{"colour", "#00ff00"}}, 7, sceneClock(loop));
    const auto flat = std::static_pointer_cast<testing::FlatScene>(scene);
    flat->framesLeft = 30; // runs a while, then rests
    auto view =
        NativeSceneView::make(scene, type, bounds, 1, loop, centre, testing::flatRenderers());
    ASSERT_NE(view, nullptr);
    view->setMaxRenderScale(0.5);
    auto window = std::make_shared<Window>(server, bounds);
    window->setLevel(WindowLevel::kDesktop);
    window->setIgnoresMouseEvents(true);
    window->contentLayer()->addSublayer(view->layer());
    window->orderFront();
    view->setWindow(window);

    const auto near = [](Rgba8 a, Rgba8 b) {
        return std::abs(a.r - b.r) < 8 && std::abs(a.g - b.g) < 8 && std::abs(a.b - b.b) < 8;
    };
    const auto shows = [&](Rgba8 colour) {
        loop.runUntil([&] { return server->presentStatistics().sceneFrames > 0; },
                      10 * testing::kWaitScale);
        const auto shot = connection.screenshotWhen(
            [&](const Bitmap& s) {
                loop.runFor(0.05);
                return near(s.pixel(1, 1), colour) && near(s.pixel(756, 491), colour) &&
                       near(s.pixel(1510, 980), colour);
            },
            10);
        EXPECT_TRUE(near(shot.pixel(1, 1), colour)) << "the window's corner";
        EXPECT_TRUE(near(shot.pixel(756, 491), colour)) << "the window's middle";
        EXPECT_TRUE(near(shot.pixel(1510, 980), colour)) << "the window's far corner";
    };
    shows({0, 255, 0, 255});
    EXPECT_EQ(view->pixelSize(), (Size{756, 491})) << "the scene renders at half size";
    ASSERT_TRUE(loop.runUntil([&] { return !view->isMoving(); }, 10 * testing::kWaitScale));
    // At rest, one more frame of a new colour: the last frame before the scene rests again.
    const auto before = server->presentStatistics();
    view->setOption("colour", "#0000ff");
    shows({0, 0, 255, 255});
    EXPECT_FALSE(view->isMoving());

    const auto after = server->presentStatistics();
    EXPECT_GT(after.sceneFrames, before.sceneFrames);
    if (path == ScenePath::surface) {
        EXPECT_EQ(after.surfaceFrames - before.surfaceFrames,
                  after.sceneFrames - before.sceneFrames)
            << "every scene frame went by the surface";
        EXPECT_EQ(after.puts, before.puts) << "no image went out for them";
    } else {
        EXPECT_EQ(after.surfaceFrames, 0u);
        EXPECT_EQ(after.puts - before.puts, after.sceneFrames - before.sceneFrames)
            << "one image a frame";
        EXPECT_EQ(after.pixelsRead - before.pixelsRead,
                  software ? 0u : (after.sceneFrames - before.sceneFrames) * 756u * 491u)
            << "each frame read once, at the size it was rendered (on a CPU rasteriser, as it "
               "completed)";
    }
    // On a GPU the frame on show never came back to the CPU's copy of it: its surface's pixels
    // are still the transparent black it was made with (read without the lock that would copy
    // it). A CPU rasteriser's frame is there, read back as it completed.
    const auto* surface =
        std::get_if<std::shared_ptr<SharedSurface>>(&view->stillLayer()->contents());
    ASSERT_TRUE(surface && *surface);
    const auto* middle = (*surface)->baseAddress() + (*surface)->bytesPerRow() * 200 + 300 * 4;
    if (software)
        EXPECT_TRUE(near({middle[2], middle[1], middle[0], middle[3]}, {0, 0, 255, 255}));
    else
        EXPECT_EQ(middle[0] | middle[1] | middle[2] | middle[3], 0);
    view->setWindow(nullptr);
    window->close();
}

TEST(X11Present, SceneWallpaperFramesGoStraightFromTheirTextures) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TESSALY_START_X(x);
    for (const auto path : {ScenePath::surface, ScenePath::sharedMemory})
        EXPECT_EXIT(
            {
                sceneFramesGoStraightFromTheirTextures(x.display(), path);
                std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "")
            << (path == ScenePath::surface ? "through an EGL window surface"
                                           : "through shared memory");
}

} // namespace
} // namespace tessaly
