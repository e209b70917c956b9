#pragma once

// Renders single frames of a native scene the way a scene view does (prepare, then one render
// pass into a bgra8Unorm_srgb target with a depth32Float attachment, cleared to black) and reads
// the picture back, for tests of scene renderers; and draws frames only where the renderer says
// they changed, over the frame before, to compare with whole ones.

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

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

// A `width` x `height` sRGB target that keeps what was drawn into it, for renderChanged.
inline std::shared_ptr<platform::Texture> keptTarget(platform::GpuDevice& device, int width,
                                                     int height) {
    auto descriptor = platform::TextureDescriptor::texture2D(SceneFrameHarness::kColour, width,
                                                             height, false);
    descriptor.usage = platform::TextureUsage::renderTarget;
    return device.makeTexture(descriptor);
}

// Draws the scene's next frame over `target`, which holds the last frame the renderer was asked
// about, only where the renderer says the frame changed (whole when it cannot say), as a scene
// view does; gives those places.
inline std::optional<std::vector<platform::PixelRect>>
renderChanged(SceneRenderer& renderer, InteractiveScene& scene, platform::CommandQueue& queue,
              const std::shared_ptr<platform::Texture>& target) {
    using namespace platform;
    const Size size{double(target->width()), double(target->height())};
    auto commands = queue.makeCommandBuffer();
    renderer.prepare(scene, *commands, size);
    auto places = renderer.changedPlaces(scene, size);
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = places ? LoadAction::load : LoadAction::clear;
    pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
    // A depth buffer cleared for every frame, as a view's: solids drawn over each other in a
    // place must hide each other as they do in a whole frame.
    auto depthDescriptor = TextureDescriptor::texture2D(SceneFrameHarness::kDepth, target->width(),
                                                        target->height(), false);
    depthDescriptor.usage = TextureUsage::renderTarget;
    depthDescriptor.storageMode = StorageMode::privateStorage;
    pass.depthAttachment.texture = queue.device()->makeTexture(depthDescriptor);
    pass.depthAttachment.loadAction = LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    pass.depthAttachment.storeAction = StoreAction::dontCare;
    auto encoder = commands->makeRenderCommandEncoder(pass);
    drawScenePlaces(renderer, scene, *encoder, size, places);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    return places;
}

// Something a test does to a scene before frame `frame` of its run (`what` names it in
// failures); `whole` when the frame after it cannot be drawn only in places.
struct SceneMoment {
    int frame;
    const char* what;
    std::function<void()> act;
    bool whole = false;
};

// The moment of `moments` at `frame`, or null.
inline const SceneMoment* momentAt(std::span<const SceneMoment> moments, int frame) {
    const SceneMoment* found = nullptr;
    for (const auto& moment : moments)
        if (moment.frame == frame) found = &moment;
    return found;
}

// The pixels of two pictures of one size that are more than `tolerance` apart in a channel.
inline int pixelsApart(const platform::Bitmap& a, const platform::Bitmap& b, int tolerance = 1) {
    int apart = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            apart += std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance ||
                     std::abs(p.b - q.b) > tolerance;
        }
    return apart;
}

// The share of a `width` x `height` target's pixels that `places` cover (none: all of them).
inline double placesShare(const std::optional<std::vector<platform::PixelRect>>& places, int width,
                          int height) {
    if (!places) return 1;
    std::vector<char> covered(std::size_t(width) * std::size_t(height), 0);
    for (const auto& place : *places)
        for (int y = std::max(place.y, 0); y < std::min(place.y + place.height, height); ++y)
            for (int x = std::max(place.x, 0); x < std::min(place.x + place.width, width); ++x)
                covered[std::size_t(y) * std::size_t(width) + std::size_t(x)] = 1;
    return double(std::count(covered.begin(), covered.end(), 1)) / double(covered.size());
}

} // namespace tessaly::testing
