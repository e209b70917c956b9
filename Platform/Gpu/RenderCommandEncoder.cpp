/*
 * Turns the calls of one render pass into commands that are stored in the command buffer and act
 * on a CommandExecutor when they run. Arguments are checked at the call, so a mistake shows up
 * where it was made and not during execution. The public setters for the two shader stages share
 * helpers in Impl that take a stage number, and each command passes through one gate that refuses
 * work after the pass has ended. Commands own what they need by capture and do not refer back to
 * the encoder. Ending the pass, by call or by destruction, records the closing command and marks
 * the command buffer as having no open encoder.
 */
#include "Platform/Gpu/RenderCommandEncoder.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/CommandExecutor.hpp"
#include "Platform/Gpu/DepthStencilState.hpp"
#include "Platform/Gpu/GpuObjects.hpp"

#include <algorithm>
#include <vector>

namespace tessaly::platform {
namespace {
constexpr std::size_t kMaximumInlineBytes = 4096;
// These numbers are passed on unchanged as the executor's stage argument, so both sides must agree
// on them.
constexpr int kVertexStage = 0;
constexpr int kFragmentStage = 1;
} // namespace

// Holds a share of the command buffer, so the buffer lives at least as long as the encoder. The
// target's width and height serve only to check scissor rectangles and to clip cleared ones.
struct RenderCommandEncoder::Impl {
    std::shared_ptr<CommandBuffer> commandBuffer;
    int width = 0;
    int height = 0;
    bool ended = false;

    CommandBuffer::Impl& buffer() const { return commandBuffer->impl(); }
    // The one way into the command buffer for this encoder; going around it would skip the check
    // that the pass is still open.
    void record(std::function<void(CommandExecutor&)> command) {
        verify(!ended, "encoding into an ended encoder");
        buffer().record(std::move(command));
    }
    void setBuffer(int stage, const std::shared_ptr<GpuBuffer>& gpuBuffer, std::size_t offset,
                   int index) {
        // The offset must fall on a byte of the buffer: for a length of 256, 255 passes and 256
        // does not. A null buffer is let through with its offset unchecked and reaches the
        // executor as a null pointer.
        verify(index >= 0 && index < 16, "buffer index 0...15");
        verify(!gpuBuffer || offset < gpuBuffer->length(), "buffer offset inside the buffer");
        // The command captures the shared pointer, so the buffer outlives the caller's own
        // reference; the raw pointer given to the executor is good for as long as the command is
        // held.
        record([stage, gpuBuffer, offset, index](CommandExecutor& executor) {
            executor.setBuffer(stage, index, gpuBuffer.get(), offset);
        });
    }
    void setBytes(int stage, std::span<const std::byte> bytes, int index) {
        verify(index >= 0 && index < 16, "buffer index 0...15");
        verify(!bytes.empty() && bytes.size() <= kMaximumInlineBytes, "1 to 4096 inline bytes");
        // The bytes go into the command buffer now and the command keeps only their offset and
        // length, so the caller's memory, often a local variable, may go away once this returns.
        const auto offset = buffer().appendInlineBytes(bytes);
        const auto length = bytes.size();
        record([stage, offset, length, index](CommandExecutor& executor) {
            executor.setInlineBytes(stage, index, offset, length);
        });
    }
    void setTexture(int stage, const std::shared_ptr<Texture>& texture, int index) {
        verify(index >= 0 && index < kTextureSlots, "texture index 0...15");
        // Unlike buffers and samplers, a texture is handed to the executor as the shared pointer
        // itself, not as a raw one.
        record([stage, texture, index](CommandExecutor& executor) {
            executor.setTexture(stage, index, texture);
        });
    }
    void setSampler(int stage, const std::shared_ptr<SamplerState>& sampler, int index) {
        verify(index >= 0 && index < kSamplerSlots, "sampler index 0...14");
        record([stage, sampler, index](CommandExecutor& executor) {
            executor.setSampler(stage, index, sampler.get());
        });
    }
};

// Records no command and leaves the buffer's encoderOpen flag as it finds it.
RenderCommandEncoder::RenderCommandEncoder(std::shared_ptr<CommandBuffer> commandBuffer, int width,
                                           int height)
    : mImpl(std::make_unique<Impl>()) {
    mImpl->commandBuffer = std::move(commandBuffer);
    mImpl->width = width;
    mImpl->height = height;
}

RenderCommandEncoder::~RenderCommandEncoder() {
    // Closes a pass its owner did not end. The test is needed because a second endEncoding fails
    // its check.
    if (!mImpl->ended) endEncoding();
}

void RenderCommandEncoder::setRenderPipelineState(
    const std::shared_ptr<RenderPipelineState>& pipeline) {
    verify(pipeline != nullptr, "a render pipeline to set");
    // A pipeline made inside PipelineCompilation::collect may be handed out before its program
    // exists. Readiness is required at this call, not merely by the time the command runs.
    verify(pipeline->isReady(), "a pipeline is set once its compilation is done");
    mImpl->record(
        [pipeline](CommandExecutor& executor) { executor.setRenderPipeline(pipeline.get()); });
}

void RenderCommandEncoder::setDepthStencilState(const std::shared_ptr<DepthStencilState>& state) {
    // Copies the descriptor rather than keeping the state object, so the caller may drop the state
    // straight away. Null stands for a default-constructed descriptor.
    const auto descriptor = state ? state->descriptor() : DepthStencilDescriptor{};
    mImpl->record(
        [descriptor](CommandExecutor& executor) { executor.setDepthStencil(descriptor); });
}

void RenderCommandEncoder::setCullMode(CullMode mode) {
    mImpl->record([mode](CommandExecutor& executor) { executor.setCullMode(mode); });
}

void RenderCommandEncoder::setFrontFacingWinding(Winding winding) {
    mImpl->record(
        [winding](CommandExecutor& executor) { executor.setFrontFacingWinding(winding); });
}

void RenderCommandEncoder::setViewport(const Viewport& viewport) {
    mImpl->record([viewport](CommandExecutor& executor) { executor.setViewport(viewport); });
}

void RenderCommandEncoder::setScissorRect(const ScissorRect& rect) {
    // A rectangle reaching past the target fails here and is not clipped as in clearRects. On a
    // target 100 wide, x = 60 with width 40 passes, since touching the edge is allowed, and width
    // 41 fails.
    verify(rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= mImpl->width &&
               rect.y + rect.height <= mImpl->height,
           "scissor rectangle inside the render target");
    mImpl->record([rect](CommandExecutor& executor) { executor.setScissorRect(rect); });
}

void RenderCommandEncoder::clearRects(std::span<const PixelRect> rects, ClearColor color) {
    std::vector<PixelRect> inside;
    inside.reserve(rects.size());
    for (const auto& rect : rects) {
        // Clips each rectangle to the target. With a target 100 wide, x = -10 and width 30 give
        // left 0 and right 20, so 20 columns remain. Using left and top as the lower bounds below
        // keeps right and bottom from falling before them, and a negative size counts as zero.
        const int left = std::clamp(rect.x, 0, mImpl->width);
        const int top = std::clamp(rect.y, 0, mImpl->height);
        const int right = std::clamp(rect.x + std::max(0, rect.width), left, mImpl->width);
        const int bottom = std::clamp(rect.y + std::max(0, rect.height), top, mImpl->height);
        // Drops what clipping left empty: x = 150 on a target 100 wide gives left and right both
        // 100.
        if (right > left && bottom > top)
            inside.push_back({.x = left, .y = top, .width = right - left, .height = bottom - top});
    }
    if (inside.empty()) return;
    // The clipped list moves into the command, so the caller's span is not needed after the call.
    mImpl->record([inside = std::move(inside), color](CommandExecutor& executor) {
        executor.clearRects(inside, color);
    });
}

void RenderCommandEncoder::setVertexBuffer(const std::shared_ptr<GpuBuffer>& buffer,
                                           std::size_t offset, int index) {
    mImpl->setBuffer(kVertexStage, buffer, offset, index);
}

void RenderCommandEncoder::setVertexBytes(std::span<const std::byte> bytes, int index) {
    mImpl->setBytes(kVertexStage, bytes, index);
}

void RenderCommandEncoder::setFragmentBuffer(const std::shared_ptr<GpuBuffer>& buffer,
                                             std::size_t offset, int index) {
    mImpl->setBuffer(kFragmentStage, buffer, offset, index);
}

void RenderCommandEncoder::setFragmentBytes(std::span<const std::byte> bytes, int index) {
    mImpl->setBytes(kFragmentStage, bytes, index);
}

void RenderCommandEncoder::setVertexTexture(const std::shared_ptr<Texture>& texture, int index) {
    mImpl->setTexture(kVertexStage, texture, index);
}

void RenderCommandEncoder::setFragmentTexture(const std::shared_ptr<Texture>& texture, int index) {
    mImpl->setTexture(kFragmentStage, texture, index);
}

void RenderCommandEncoder::setVertexSamplerState(const std::shared_ptr<SamplerState>& sampler,
                                                 int index) {
    mImpl->setSampler(kVertexStage, sampler, index);
}

void RenderCommandEncoder::setFragmentSamplerState(const std::shared_ptr<SamplerState>& sampler,
                                                   int index) {
    mImpl->setSampler(kFragmentStage, sampler, index);
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, int vertexStart, int vertexCount,
                                          int instanceCount, int baseInstance) {
    // Copies the parameters only. Using a member in here would capture this as well, and the
    // command could then outlive the encoder it points to. Pipeline, buffers and textures are not
    // part of the draw; they come from the commands set before it.
    mImpl->record([=](CommandExecutor& executor) {
        executor.draw(type, vertexStart, vertexCount, instanceCount, baseInstance);
    });
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, int indexCount,
                                                 IndexType indexType,
                                                 const std::shared_ptr<GpuBuffer>& indexBuffer,
                                                 std::size_t indexBufferOffset, int instanceCount) {
    // The command dereferences the pointer when it runs, so null has to be caught here. The
    // capture copies the shared pointer, which keeps the index buffer alive until then.
    verify(indexBuffer != nullptr, "an index buffer to draw from");
    mImpl->record([=](CommandExecutor& executor) {
        executor.drawIndexed(type, indexCount, indexType, *indexBuffer, indexBufferOffset,
                             instanceCount);
    });
}

void RenderCommandEncoder::endEncoding() {
    verify(!mImpl->ended, "an encoder is ended once");
    // Must come before ended is set, or the check in record would refuse the closing command.
    mImpl->record([](CommandExecutor& executor) { executor.endRenderPass(); });
    mImpl->ended = true;
    mImpl->buffer().encoderOpen = false;
}

} // namespace tessaly::platform
