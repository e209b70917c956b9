#pragma once

#include "Platform/Gpu/GpuTypes.hpp"
#include "Platform/Gpu/RenderPipelineState.hpp"

#include <array>
#include <memory>

namespace tessaly::platform {

class Texture;

struct RenderPassColorAttachment {
    std::shared_ptr<Texture> texture;
    int level = 0;
    // Where a multisample attachment is resolved to (store action multisampleResolve or
    // storeAndMultisampleResolve).
    std::shared_ptr<Texture> resolveTexture;
    int resolveLevel = 0;
    LoadAction loadAction = LoadAction::dontCare;
    StoreAction storeAction = StoreAction::store;
    ClearColor clearColor{0, 0, 0, 1};
};

struct RenderPassDepthAttachment {
    std::shared_ptr<Texture> texture;
    LoadAction loadAction = LoadAction::clear;
    StoreAction storeAction = StoreAction::dontCare;
    double clearDepth = 1.0;
};

// The targets of one render pass. Every attachment must have the same size and sample count.
struct RenderPassDescriptor {
    std::array<RenderPassColorAttachment, kMaxColorAttachments> colorAttachments{};
    RenderPassDepthAttachment depthAttachment;
};

} // namespace tessaly::platform
