// Every native scene in a view off screen, on the manual clock with no input: once it has come to
// rest it asks for no frames, and a scene that wakes by itself costs only its wakes' frames.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace tessaly::testing {
namespace {

struct RestCase {
    const char* id;
    // Options that switch off the scene's own events, for the strict check (none for a scene
    // that has none).
    SceneOptionValues quiet;
};

void PrintTo(const RestCase& rest, std::ostream* out) { *out << rest.id; }

// Every scene of the registry, with its own events switched off where it has them.
const RestCase kCases[] = {
    {"dice", {}},
    {"fogged-glass", {{"drops", "off"}}},
    {"neon-ink", {}},
    {"watercolour", {}},
    {"liquify", {}},
    {"rain-puddle", {{"rain", "off"}}},
    {"firefly-meadow", {{"wander", "sleep"}}},
    {"zen-garden", {}},
    {"leaf-wind", {{"wind", "still"}}},
    {"black-hole", {}},
    {"cosmos", {}},
    {"petals", {}},
    {"ribbons", {}},
    {"waves", {}},
};

class ScenesRestTest : public ::testing::TestWithParam<RestCase> {
protected:
    void SetUp() override {
        if (!platform::GpuDevice::systemDefault()) GTEST_SKIP() << "no GPU device";
        platform::Bitmap picture(64, 40, {platform::PixelLayout::rgba, platform::AlphaMode::straight});
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 64; ++x)
                picture.setPixel(x, y, {std::uint8_t(x * 4), std::uint8_t(y * 6), 90, 255});
        const auto file = folder.path() / "picture.png";
        platform::writeImageFile(file, picture, platform::ImageFormat::png);
        ScenePictures::setResolve([file](const std::string&) { return std::optional(file); });
        SceneAssets::setResolve([](const std::string& id, const std::string& name)
                                    -> std::optional<std::filesystem::path> {
            return std::filesystem::path(TESSALY_RESOURCES_DIR) / "Scenes" / id / name;
        });
    }
    void TearDown() override {
        ScenePictures::setResolve(nullptr);
        SceneAssets::setResolve(nullptr);
    }

    platform::MainLoop& loop() { return scope.loop(); }

    // A view of the scene at 96 x 60 points off screen at scale 1, run until it has a picture
    // and has come to rest (at most two minutes of clock).
    std::shared_ptr<NativeSceneView> run(const std::string& id, const SceneOptionValues& options) {
        const SceneType* type = NativeScenes::typeFor(id);
        EXPECT_TRUE(type) << id;
        if (!type) return nullptr;
        auto scene = type->make(96, 60, options, 11, sceneClock(loop()));
        auto view = NativeSceneView::make(scene, *type, {0, 0, 96, 60}, 4, loop(), notifications, NativeSceneRenderers::rows(tessaly::testing::pictureDecoder()));
        EXPECT_TRUE(view) << id;
        if (!view) return nullptr;
        view->onMotionChange = [this](bool moving) {
            if (moving) {
                ++starts;
                movingSince = loop().now();
            } else {
                movingTime += loop().now() - movingSince;
            }
        };
        view->setOffscreenScale(1);
        for (int turn = 0; turn < 1200 && (view->isMoving() || !view->hasPicture()); ++turn) {
            loop().runUntil([] { return false; }, 0.01);
            loop().advance(0.1);
        }
        return view;
    }

    // Turns the loop over `seconds` of clock, a tenth of a second at a time.
    void pass(double seconds) {
        for (double done = 0; done < seconds; done += 0.1) {
            loop().runPending();
            loop().advance(0.1);
        }
        loop().runPending();
    }

    platform::ManualMainLoopScope scope;
    platform::NotificationCenter notifications;
    TemporaryDirectory folder;
    int starts = 0;
    double movingSince = 0, movingTime = 0;
};

// With its own events off, a settled scene starts no frame loop for minutes.
TEST_P(ScenesRestTest, ASettledSceneAsksForNoFrames) {
    const auto& rest = GetParam();
    auto view = run(rest.id, rest.quiet);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->hasPicture()) << rest.id;
    EXPECT_FALSE(view->isMoving()) << rest.id << " never came to rest";
    EXPECT_TRUE(view->scene()->isAtRest()) << rest.id;
    starts = 0;
    pass(300);
    EXPECT_EQ(starts, 0) << rest.id << " started its frame loop at rest";
    EXPECT_FALSE(view->isMoving()) << rest.id;
}

// With its default options a scene comes to rest, and its own events (drops and the fog coming
// back after them, showers, outings, gusts) keep it moving for a part of the time only.
TEST_P(ScenesRestTest, WithItsDefaultsASceneRestsBetweenItsOwnEvents) {
    const auto& rest = GetParam();
    auto view = run(rest.id, {});
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->isMoving()) << rest.id << " never came to rest";
    // Fewer frames for the same span of clock keep this quick; the events take as long.
    view->setMaxFPS(15);
    movingTime = 0;
    pass(300);
    if (view->isMoving()) movingTime += loop().now() - movingSince;
    EXPECT_LT(movingTime / 300, 0.5) << rest.id << " moved " << movingTime << " s of 300";
}

INSTANTIATE_TEST_SUITE_P(EveryScene, ScenesRestTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RestCase>& info) {
                             std::string name = info.param.id;
                             std::erase(name, '-');
                             return name;
                         });

// The table holds every scene of the registry.
TEST(ScenesRest, TheTableCoversEveryScene) {
    std::size_t found = 0;
    for (const SceneType& type : NativeScenes::all()) {
        const std::string id(type.descriptor().id);
        bool listed = false;
        for (const auto& rest : kCases) listed = listed || id == rest.id;
        EXPECT_TRUE(listed) << id;
        found += listed;
    }
    EXPECT_EQ(found, std::size(kCases));
}

} // namespace
} // namespace tessaly::testing
