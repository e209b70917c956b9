// Renders every native scene through the renderer its row names, at a fixed size, time and seed,
// after the same few frames of input: a pointer that moves in, presses, drags, lets go and leaves.
// Each must draw a picture with something in it, while the drag is held and after it; with
// TESSALY_PROBE_DUMP set, each picture is also written there as "<scene id>-moved.png",
// "<scene id>-held.png" and "<scene id>.png", so two trees can be compared byte for byte.

#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "tests/TessalyEngine/Scenes/PictureSceneFixture.hpp"
#include "tests/TessalyEngine/Scenes/SceneRenderProbe.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tessaly::testing {
namespace {

class SceneCatalogueRender : public PictureSceneTest {};

// Distinct pixel values in the picture, up to `enough`.
int distinctPixels(const platform::Bitmap& picture, int enough) {
    std::vector<std::uint32_t> seen;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2) {
            const auto p = picture.pixel(x, y);
            const std::uint32_t v = p.r | (p.g << 8) | (p.b << 16);
            if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
            if (static_cast<int>(seen.size()) >= enough) return enough;
        }
    return static_cast<int>(seen.size());
}

TEST_F(SceneCatalogueRender, EverySceneDrawsAPictureWithSomethingInIt) {
    constexpr int kWidth = 240, kHeight = 150;
    for (const std::string_view id : NativeScenes::ids) {
        SCOPED_TRACE(std::string(id));
        double now = 1000;
        auto scene = NativeScenes::make(id, kWidth, kHeight, {}, 7, [&now] { return now; });
        ASSERT_TRUE(scene);
        scene->setHost(loop(), notifications);
        auto frame = [&] {
            now += 1.0 / 30;
            scene->update(1.0 / 30);
        };
        scene->pointer(ScenePointerKind::move, kWidth * 0.3, kHeight * 0.4);
        for (int i = 0; i < 12; ++i) {
            frame();
            scene->pointer(ScenePointerKind::move, kWidth * (0.3 + 0.03 * i), kHeight * 0.5);
        }
        auto renderer = NativeSceneRenderers::make(*scene, device, SceneRenderProbe::format,
                                                   SceneRenderProbe::depth, 1, tessaly::testing::pictureDecoder());
        ASSERT_TRUE(renderer);
        render(*renderer, *scene, kWidth, kHeight);
        waitForPicture(*renderer, *scene);
        auto picture = render(*renderer, *scene, kWidth, kHeight);
        dumpPicture(picture, std::string(id) + "-moved");
        EXPECT_GE(distinctPixels(picture, 24), 24);

        scene->pointer(ScenePointerKind::down, kWidth * 0.62, kHeight * 0.5);
        for (int i = 0; i < 10; ++i) {
            frame();
            scene->pointer(ScenePointerKind::move, kWidth * (0.62 - 0.04 * i),
                           kHeight * (0.5 + 0.025 * i));
        }
        picture = render(*renderer, *scene, kWidth, kHeight);
        dumpPicture(picture, std::string(id) + "-held");
        EXPECT_GE(distinctPixels(picture, 24), 24);

        scene->pointer(ScenePointerKind::up, kWidth * 0.26, kHeight * 0.75);
        for (int i = 0; i < 6; ++i)
            frame();
        scene->pointer(ScenePointerKind::leave, kWidth * 0.26, kHeight * 0.75);
        for (int i = 0; i < 6; ++i)
            frame();
        picture = render(*renderer, *scene, kWidth, kHeight);
        dumpPicture(picture, std::string(id));
        EXPECT_GE(distinctPixels(picture, 24), 24);
        renderer->releaseResources(*scene);
    }
}

} // namespace
} // namespace tessaly::testing
