// Draws a few frames of one scene off screen and ends, so that the machine code a CPU rasteriser
// makes of the scene's shaders is in Mesa's shader cache before tessaly draws the scene itself
// (tessaly starts it and waits for it without holding its main loop):
//
//   tessaly-scene-preparer <scene id> <colour format> <sample count> [--scenes <folder>]
//
// The colour format is its number (81: bgra8Unorm_srgb); the depth buffer is depth32Float, as in
// tessaly's scene views. The scene's own files are read from <folder>/<scene id>/, and a picture
// scene draws over the scene's still there ("thumb.jpg"), read through the picture decoder beside
// this program: what the frames show does not matter, only the states they are drawn in. The
// scene runs with its default options; its frames are drawn and thrown away.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace tessaly;
namespace fs = std::filesystem;

constexpr int kWidth = 480, kHeight = 300;
constexpr double kFrame = 1.0 / 30;
// Frames after the first: scenes that keep state between frames draw some of it only from the
// second frame on.
constexpr int kFrames = 3;
// How long the scene's files and picture may take to arrive before the frames are drawn anyway.
constexpr double kLoading = 10;

struct Request {
    std::string sceneID;
    platform::PixelFormat format = platform::PixelFormat::invalid;
    int sampleCount = 0;
    std::optional<fs::path> scenes;
};

std::optional<int> number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<Request> parse(int argc, char** argv) {
    if (argc != 4 && argc != 6) return std::nullopt;
    Request request;
    request.sceneID = argv[1];
    const auto format = number(argv[2]);
    const auto samples = number(argv[3]);
    if (!format || *format < 0 || !samples || *samples < 1) return std::nullopt;
    request.format = static_cast<platform::PixelFormat>(*format);
    request.sampleCount = *samples;
    for (int index = 4; index + 1 < argc; index += 2) {
        const std::string_view option = argv[index];
        if (option != "--scenes") return std::nullopt;
        request.scenes = fs::path(argv[index + 1]);
    }
    return request;
}

void installResolvers(const Request& request) {
    const auto file = [scenes = request.scenes](const std::string& sceneID,
                                                const std::string& fileName) -> std::optional<fs::path> {
        if (!scenes) return std::nullopt;
        std::error_code error;
        const auto path = *scenes / sceneID / fileName;
        if (fs::is_regular_file(path, error)) return path;
        return std::nullopt;
    };
    SceneAssets::setResolve(file);
    ScenePictures::setResolve([file, sceneID = request.sceneID](const std::string&) {
        return file(sceneID, "thumb.jpg");
    });
}

std::shared_ptr<platform::Texture> target(platform::GpuDevice& device, platform::PixelFormat format,
                                          int sampleCount) {
    using namespace platform;
    auto descriptor = TextureDescriptor::texture2D(format, kWidth, kHeight, false);
    descriptor.usage = TextureUsage::renderTarget;
    descriptor.storageMode = StorageMode::privateStorage;
    if (sampleCount > 1) {
        descriptor.textureType = TextureType::type2DMultisample;
        descriptor.sampleCount = sampleCount;
    }
    return device.makeTexture(descriptor);
}

void prepare(const Request& request) {
    const auto& ids = NativeScenes::ids;
    if (std::find(ids.begin(), ids.end(), request.sceneID) == ids.end())
        throw std::runtime_error("no scene " + request.sceneID);
    if (!platform::pixelFormatInfo(request.format).isColorRenderable)
        throw std::runtime_error("no colour format " + std::to_string(platform::rawValue(request.format)));
    installResolvers(request);
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter notifications;
    const auto device = platform::GpuDevice::systemDefault();
    if (!device) throw std::runtime_error("no GPU device");
    if (!device->supportsSampleCount(request.sampleCount))
        throw std::runtime_error("no " + std::to_string(request.sampleCount) + " samples");
    const auto queue = device->makeCommandQueue();
    const auto colour = target(*device, request.format, request.sampleCount);
    const auto depth = target(*device, platform::PixelFormat::depth32Float, request.sampleCount);

    double now = 1000;
    auto scene = NativeScenes::make(request.sceneID, kWidth, kHeight, {}, 1, [&now] { return now; });
    if (!scene) throw std::runtime_error("no scene " + request.sceneID);
    scene->setHost(scope.loop(), notifications);
    auto renderer = NativeSceneRenderers::make(*scene, device, request.format,
                                               platform::PixelFormat::depth32Float,
                                               request.sampleCount,
                                               platform::IsolatedDecoder::makeForThisProgram());
    if (!renderer) throw std::runtime_error("no renderer for " + request.sceneID);
    const platform::Size size{double(kWidth), double(kHeight)};
    // The first frame draws what shows while the scene's files load, and starts loading them.
    drawSceneFrame(*renderer, *scene, *queue, colour, depth, size);
    scope.loop().runUntil([&] { return renderer->isComplete(*scene); }, kLoading);
    for (int frame = 0; frame < kFrames; ++frame) {
        now += kFrame;
        scene->update(kFrame);
        scope.loop().runPending();
        drawSceneFrame(*renderer, *scene, *queue, colour, depth, size);
    }
    renderer->releaseResources(*scene);
}

} // namespace

int main(int argc, char** argv) {
    const auto request = parse(argc, argv);
    if (!request) {
        std::cerr << "usage: tessaly-scene-preparer <scene id> <colour format> <sample count>"
                     " [--scenes <folder>]\n";
        return 2;
    }
    try {
        prepare(*request);
    } catch (const std::exception& error) {
        std::cerr << "tessaly-scene-preparer: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
