// Draws the still picture of every native scene, "thumb.jpg" in its resource folder, which the
// gallery's tiles, the desktop's miniatures and a scene that is not running show:
//
//   tessaly-make-scene-stills <resource folder>
//
// or one scene's larger documentation still as a PNG file (the documentation pictures show it where
// the application would run the scene):
//
//   tessaly-make-scene-stills --native <resource folder> <scene id> <file.png>
//
// Each scene is built at a fixed size, seed and time, run for half a second of frames through its own
// renderer off screen (on the system's GPU device, a software one on machines without a GPU) and
// written as a JPEG. The scene's own files are read from the resource folder being built; the
// pictures the picture scenes draw over are the gallery's built-in ones there ("desktop" is the
// picture the application falls back to when the desktop has none). Nothing needs a display.

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"


#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tessaly;
namespace fs = std::filesystem;

// The still's size in pixels; the scene is laid out at this size in points and drawn at twice
// as many pixels, as on a high-density screen, then reduced, so edges come out smooth.
struct StillSize {
    int width, height;
};
constexpr StillSize kThumb{640, 400}, kNative{800, 520};
constexpr int kScale = 2;
constexpr std::uint64_t kSeed = 20260101;
constexpr double kFrame = 1.0 / 30;
constexpr int kFrames = 15;
constexpr std::size_t kMaxBytes = 60 * 1024;
// The built-in picture the application shows for "desktop" when the desktop has none.
constexpr const char* kDesktopPicture = "desk-2am";

std::optional<fs::path> existing(const fs::path& path) {
    std::error_code error;
    if (fs::is_regular_file(path, error)) return path;
    return std::nullopt;
}

void installResolvers(const fs::path& resources) {
    SceneAssets::setResolve([scenes = resources / "Scenes"](const std::string& sceneID,
                                                           const std::string& fileName) {
        return existing(scenes / sceneID / fileName);
    });
    ScenePictures::setResolve([wallpapers = resources / "Wallpapers"](const std::string& key) {
        return existing(wallpapers / ((key == "desktop" ? kDesktopPicture : key) + ".jpg"));
    });
}

class StillRenderer {
public:
    explicit StillRenderer(StillSize size) : mSize(size), mDevice(platform::GpuDevice::systemDefault()) {
        if (!mDevice) throw std::runtime_error("no GPU device");
        mQueue = mDevice->makeCommandQueue();
        using namespace platform;
        const int width = size.width * kScale, height = size.height * kScale;
        auto colour = TextureDescriptor::texture2D(format, width, height, false);
        colour.usage = TextureUsage::renderTarget | TextureUsage::shaderRead;
        mColour = mDevice->makeTexture(colour);
        auto depth = TextureDescriptor::texture2D(depthFormat, width, height, false);
        depth.usage = TextureUsage::renderTarget;
        depth.storageMode = StorageMode::privateStorage;
        mDepth = mDevice->makeTexture(depth);
    }

    static constexpr platform::PixelFormat format = platform::PixelFormat::bgra8Unorm_srgb;
    static constexpr platform::PixelFormat depthFormat = platform::PixelFormat::depth32Float;

    const std::shared_ptr<platform::GpuDevice>& device() const { return mDevice; }
    StillSize size() const { return mSize; }

    // One frame of the scene, as a scene view draws it: prepare, then a pass cleared to opaque
    // black with a depth buffer.
    void draw(SceneRenderer& renderer, InteractiveScene& scene) {
        drawSceneFrame(renderer, scene, *mQueue, mColour, mDepth,
                       {double(mSize.width * kScale), double(mSize.height * kScale)});
    }

    // The last frame, reduced to the still's size (each pixel the mean of its block).
    platform::Bitmap still() const {
        const platform::Bitmap frame = mColour->readBitmap(platform::AlphaMode::straight);
        platform::Bitmap small(mSize.width, mSize.height,
                               {platform::PixelLayout::rgba, platform::AlphaMode::straight});
        for (int y = 0; y < mSize.height; ++y)
            for (int x = 0; x < mSize.width; ++x) {
                int r = 0, g = 0, b = 0;
                for (int dy = 0; dy < kScale; ++dy)
                    for (int dx = 0; dx < kScale; ++dx) {
                        const auto p = frame.pixel(x * kScale + dx, y * kScale + dy);
                        r += p.r, g += p.g, b += p.b;
                    }
                constexpr int n = kScale * kScale;
                small.setPixel(x, y, {std::uint8_t((r + n / 2) / n), std::uint8_t((g + n / 2) / n),
                                      std::uint8_t((b + n / 2) / n), 255});
            }
        return small;
    }

private:
    StillSize mSize;
    std::shared_ptr<platform::GpuDevice> mDevice;
    std::shared_ptr<platform::CommandQueue> mQueue;
    std::shared_ptr<platform::Texture> mColour, mDepth;
};

// The scene's picture after half a second of running (a picture scene's picture read with
// `decoder`).
platform::Bitmap drawStill(std::string_view id, StillRenderer& target, platform::MainLoop& loop,
                           platform::NotificationCenter& notifications,
                           const std::shared_ptr<platform::IsolatedDecoder>& decoder) {
    double now = 1000;
    auto scene = NativeScenes::make(id, target.size().width, target.size().height, {}, kSeed,
                                    [&now] { return now; });
    if (!scene) throw std::runtime_error("no scene " + std::string(id));
    scene->setHost(loop, notifications);
    auto renderer = NativeSceneRenderers::make(*scene, target.device(), StillRenderer::format,
                                               StillRenderer::depthFormat, 1, decoder);
    if (!renderer) throw std::runtime_error("no renderer for " + std::string(id));
    // The first frame starts the loading of the scene's pictures; the frames after it run once
    // everything has arrived.
    target.draw(*renderer, *scene);
    if (!loop.runUntil([&] { return renderer->isComplete(*scene); }, 60))
        throw std::runtime_error(std::string(id) + " did not finish loading");
    for (int frame = 0; frame < kFrames; ++frame) {
        now += kFrame;
        scene->update(kFrame);
        loop.runPending();
        target.draw(*renderer, *scene);
    }
    renderer->releaseResources(*scene);
    return target.still();
}

void makeThumb(std::string_view id, StillRenderer& target, platform::MainLoop& loop,
               platform::NotificationCenter& notifications,
               const std::shared_ptr<platform::IsolatedDecoder>& decoder, const fs::path& folder) {
    // Quality 0.85, lowered in steps for a busy picture until the file stays small.
    const platform::Bitmap still = drawStill(id, target, loop, notifications, decoder);
    std::vector<std::uint8_t> bytes;
    for (double quality = 0.85; quality > 0.5; quality -= 0.05) {
        bytes = platform::encodeImage(still, platform::ImageFormat::jpeg, {.quality = quality});
        if (bytes.size() <= kMaxBytes) break;
    }
    platform::AtomicFile::write(folder / "thumb.jpg",
                                std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    const bool native = argc == 5 && std::string_view(argv[1]) == "--native";
    if (argc != 2 && !native) {
        std::cerr << "usage: tessaly-make-scene-stills <resource folder>\n"
                     "       tessaly-make-scene-stills --native <resource folder> <scene id> <file.png>\n";
        return 2;
    }
    try {
        const fs::path resources = argv[native ? 2 : 1];
        installResolvers(resources);
        platform::ManualMainLoopScope scope;
        platform::NotificationCenter notifications;
        const auto decoder = platform::IsolatedDecoder::makeForThisProgram();
        if (native) {
            const std::string_view id = argv[3];
            if (std::find(NativeScenes::ids.begin(), NativeScenes::ids.end(), id) == NativeScenes::ids.end())
                throw std::runtime_error("no scene " + std::string(id));
            StillRenderer target(kNative);
            const auto bytes = platform::encodeImage(drawStill(id, target, scope.loop(), notifications, decoder),
                                                     platform::ImageFormat::png);
            platform::AtomicFile::write(argv[4], std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            return 0;
        }
        StillRenderer target(kThumb);
        for (const std::string_view id : NativeScenes::ids) {
            const fs::path folder = resources / "Scenes" / std::string(id);
            fs::create_directories(folder);
            makeThumb(id, target, scope.loop(), notifications, decoder, folder);
        }
    } catch (const std::exception& error) {
        std::cerr << "tessaly-make-scene-stills: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
