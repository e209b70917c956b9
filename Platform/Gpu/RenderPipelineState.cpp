/*
 * Answers questions about a pipeline from the descriptor held in its Impl; the destructor is
 * defined here because Impl is a complete type in this file.
 */
#include "Platform/Gpu/RenderPipelineState.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/GpuObjects.hpp"

namespace tessaly::platform {

RenderPipelineState::RenderPipelineState(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
RenderPipelineState::~RenderPipelineState() = default;

const RenderPipelineColorAttachment& RenderPipelineState::colorAttachment(int index) const {
    verify(index >= 0 && index < kMaxColorAttachments, "colour attachment index in range");
    return mImpl->descriptor.colorAttachments[index];
}

PixelFormat RenderPipelineState::depthAttachmentPixelFormat() const {
    return mImpl->descriptor.depthAttachmentPixelFormat;
}

int RenderPipelineState::rasterSampleCount() const {
    return mImpl->descriptor.rasterSampleCount;
}

bool RenderPipelineState::isReady() const {
    // Acquire order: a thread that reads true from a release store also sees what the storing
    // thread wrote before it.
    return mImpl->ready.load(std::memory_order_acquire);
}

} // namespace tessaly::platform
