#pragma once

// Renders one frame of a native scene off-screen, as a scene view would (prepare, then draw into a
// pass cleared to opaque black with a depth buffer), and hands back the picture for probing.

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tessaly::testing {

struct SceneRenderProbe {
    std::shared_ptr<platform::GpuDevice> device = platform::GpuDevice::systemDefault();
    std::shared_ptr<platform::CommandQueue> queue = device ? device->makeCommandQueue() : nullptr;

    static constexpr platform::PixelFormat format = platform::PixelFormat::bgra8Unorm_srgb;
    static constexpr platform::PixelFormat depth = platform::PixelFormat::depth32Float;

    // One frame of `scene` at width × height pixels; `prepared` false leaves out the renderer's
    // prepare step (as a frame drawn before any preparation).
    platform::Bitmap render(SceneRenderer& renderer, InteractiveScene& scene, int width, int height,
                            bool prepared = true) {
        using namespace platform;
        auto colourDescriptor = TextureDescriptor::texture2D(format, width, height, false);
        colourDescriptor.usage = TextureUsage::renderTarget | TextureUsage::shaderRead;
        auto target = device->makeTexture(colourDescriptor);
        auto depthDescriptor = TextureDescriptor::texture2D(depth, width, height, false);
        depthDescriptor.usage = TextureUsage::renderTarget;
        depthDescriptor.storageMode = StorageMode::privateStorage;
        auto depthTarget = device->makeTexture(depthDescriptor);
        drawSceneFrame(renderer, scene, *queue, target, depthTarget, {double(width), double(height)}, prepared);
        return target->readBitmap();
    }
};

// Mean of the three channels of a pixel, 0…255.
inline double brightness(const platform::Rgba8& p) {
    return (p.r + p.g + p.b) / 3.0;
}

// The largest difference of one colour channel between two pictures of one size.
inline int worstDifference(const platform::Bitmap& a, const platform::Bitmap& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return worst;
}

} // namespace tessaly::testing

#include "Platform/Graphics/ImageCodec.hpp"

#include <cstdlib>
#include <fstream>

namespace tessaly::testing {
// Writes the picture as a PNG named `name` into the folder TESSALY_PROBE_DUMP names, when set: a
// way to look at what a failing probe saw.
inline void dumpPicture(const platform::Bitmap& picture, const std::string& name) {
    const char* folder = std::getenv("TESSALY_PROBE_DUMP");
    if (!folder) return;
    const auto bytes = platform::encodeImage(picture, platform::ImageFormat::png);
    std::ofstream(std::string(folder) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}
} // namespace tessaly::testing
