#pragma once

// Helpers for the picture scenes' tests: a manual main loop, pictures written to a temporary
// folder and served through the picture hooks, and one frame of a renderer drawn off screen into
// a small target that is read back as pixels.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyEngine/Scenes/SceneFrameHarness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::testing {

class PictureSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = platform::GpuDevice::systemDefault();
        if (!device) GTEST_SKIP() << "no GPU device";
        queue = device->makeCommandQueue();
        ScenePictures::setResolve([this](const std::string& key)
                                      -> std::optional<std::filesystem::path> {
            const auto found = pictures.find(key);
            if (found == pictures.end()) return std::nullopt;
            return found->second;
        });
        SceneAssets::setResolve(nullptr);
    }
    void TearDown() override {
        ScenePictures::setResolve(nullptr);
        SceneAssets::setResolve(nullptr);
    }

    // Writes a picture of one colour (or a picture made by `paint`) and serves it under `key`.
    std::filesystem::path addPicture(const std::string& key, int width, int height,
                                     platform::Rgba8 colour) {
        platform::Bitmap bitmap(width, height,
                                {platform::PixelLayout::rgba, platform::AlphaMode::straight});
        bitmap.fill(colour);
        const auto path = folder / (key + ".png");
        platform::writeImageFile(path, bitmap, platform::ImageFormat::png);
        pictures[key] = path;
        return path;
    }

    // One frame of the scene by the renderer into a `width` x `height` sRGB target.
    // The fixture hosts a scene it draws that no view hosts.
    platform::Bitmap render(SceneRenderer& renderer, InteractiveScene& scene, int width,
                            int height) {
        if (!scene.hostLoop()) scene.setHost(loop(), notifications);
        auto colour = device->makeTexture(platform::TextureDescriptor::texture2D(
            platform::PixelFormat::bgra8Unorm_srgb, width, height, false));
        auto depthDescriptor = platform::TextureDescriptor::texture2D(
            platform::PixelFormat::depth32Float, width, height, false);
        depthDescriptor.usage = platform::TextureUsage::renderTarget;
        depthDescriptor.storageMode = platform::StorageMode::privateStorage;
        auto depth = device->makeTexture(depthDescriptor);
        drawSceneFrame(renderer, scene, *queue, colour, depth, {double(width), double(height)});
        return colour->readBitmap();
    }

    // A `width` x `height` sRGB target that keeps what was drawn into it, for renderChanged.
    std::shared_ptr<platform::Texture> keptTarget(int width, int height) {
        return testing::keptTarget(*device, width, height);
    }

    // Turns the main loop until the renderer has the scene's picture (or gave up on it).
    bool waitForPicture(const SceneRenderer& renderer, const InteractiveScene& scene) {
        return loop().runUntil([&] { return renderer.isComplete(scene); }, 20);
    }

    platform::MainLoop& loop() { return scope.loop(); }

    platform::ManualMainLoopScope scope;
    platform::NotificationCenter notifications;
    std::shared_ptr<platform::GpuDevice> device;
    std::shared_ptr<platform::CommandQueue> queue;
    TemporaryDirectory folder;
    std::map<std::string, std::filesystem::path> pictures;
};

// Channels within `tolerance` of each other.
inline ::testing::AssertionResult near(platform::Rgba8 actual, platform::Rgba8 expected,
                                       int tolerance = 4) {
    auto far = [&](int a, int b) { return std::abs(a - b) > tolerance; };
    if (far(actual.r, expected.r) || far(actual.g, expected.g) || far(actual.b, expected.b))
        return ::testing::AssertionFailure()
               << "(" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b)
               << ") is not near (" << int(expected.r) << ", " << int(expected.g) << ", "
               << int(expected.b) << ")";
    return ::testing::AssertionSuccess();
}

inline int brightness(platform::Rgba8 pixel) { return pixel.r + pixel.g + pixel.b; }

} // namespace tessaly::testing
