#pragma once

// Renders single frames of a native scene the way a scene view does (prepare, then one render
// pass into a bgra8Unorm_srgb target with a depth32Float attachment, cleared to black) and reads
// the picture back, for tests of scene renderers.

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace tessaly::testing {

struct SceneFrameHarness {
    std::shared_ptr<platform::GpuDevice> device = platform::GpuDevice::systemDefault();
    std::shared_ptr<platform::CommandQueue> queue = device ? device->makeCommandQueue() : nullptr;

    static constexpr platform::PixelFormat kColour = platform::PixelFormat::bgra8Unorm_srgb;
    static constexpr platform::PixelFormat kDepth = platform::PixelFormat::depth32Float;

    // One frame of `scene` at `width` x `height` pixels; the picture in BGRA order.
    platform::Bitmap frame(SceneRenderer& renderer, InteractiveScene& scene, int width,
                           int height) {
        auto descriptor = platform::TextureDescriptor::texture2D(kColour, width, height, false);
        descriptor.usage = platform::TextureUsage::renderTarget | platform::TextureUsage::shaderRead;
        auto target = device->makeTexture(descriptor);
        auto depthDescriptor = platform::TextureDescriptor::texture2D(kDepth, width, height, false);
        depthDescriptor.usage = platform::TextureUsage::renderTarget;
        depthDescriptor.storageMode = platform::StorageMode::privateStorage;
        auto depth = device->makeTexture(depthDescriptor);
        drawSceneFrame(renderer, scene, *queue, target, depth, {double(width), double(height)});
        return target->readBitmap();
    }
};

} // namespace tessaly::testing
