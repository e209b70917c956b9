/*
 * Runs a renderer over a scene, either as a complete off-screen frame that it submits and waits
 * for, or inside a pass the caller has already opened. Only the off-screen path can run the
 * prepare step; the other expects the caller to have done it. A small helper announces that a
 * scene wants a fresh frame.
 */
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"

#include <string>

namespace tessaly {

void postSceneNeedsDrawing(platform::NotificationCenter& notifications, const InteractiveScene& scene) {
    notifications.post(std::string(sceneNeedsDrawing), &scene);
}

void drawSceneFrame(SceneRenderer& renderer, InteractiveScene& scene, platform::CommandQueue& queue,
                    const std::shared_ptr<platform::Texture>& colour,
                    const std::shared_ptr<platform::Texture>& depth, platform::Size size, bool prepare) {
    using namespace platform;
    auto commands = queue.makeCommandBuffer();
    // Preparation goes into the same command buffer before the render pass is opened, so its
    // passes come ahead of the draw that uses their results.
    if (prepare) renderer.prepare(scene, *commands, size);
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = colour;
    pass.colorAttachments[0].loadAction = LoadAction::clear;
    pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
    pass.depthAttachment.texture = depth;
    auto encoder = commands->makeRenderCommandEncoder(pass);
    renderer.draw(scene, *encoder, size);
    encoder->endEncoding();
    commands->commit();
    // Blocks the calling thread, so that the caller can read the colour texture as soon as this
    // returns.
    commands->waitUntilCompleted();
}

void drawScenePlaces(SceneRenderer& renderer, InteractiveScene& scene,
                     platform::RenderCommandEncoder& encoder, platform::Size size,
                     const std::optional<std::vector<platform::PixelRect>>& places) {
    // No list means the whole target, while an empty list means nothing changed and draws nothing.
    if (!places) {
        renderer.draw(scene, encoder, size);
        return;
    }
    for (const auto& place : *places) {
        if (place.width <= 0 || place.height <= 0) continue;
        // The full picture is encoded again for each place and only the scissor limits it. On
        // return the scissor is still at the last place drawn.
        encoder.setScissorRect({place.x, place.y, place.width, place.height});
        renderer.draw(scene, encoder, size);
    }
}

} // namespace tessaly
