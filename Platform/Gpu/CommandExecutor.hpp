#pragma once

// Private to the GPU layer: runs a committed command buffer's recorded work on the GL thread.
// Encoders record closures that call these operations; the executor keeps the state a pass has
// set so far and applies it at each draw or dispatch.

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/DepthStencilState.hpp"
#include "Platform/Gpu/GpuTypes.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tessaly::platform {

class ComputePipelineState;
class GpuBuffer;
class RenderPipelineState;
class SamplerState;
class Texture;

inline constexpr int kBufferSlots = 32;
inline constexpr int kTextureSlots = 16;
inline constexpr int kSamplerSlots = 15;
// Stage 0 is the vertex stage of a render pass or the kernel of a compute pass; 1 the fragment.
inline constexpr int kStageCount = 2;

class CommandExecutor {
public:
    explicit CommandExecutor(CommandBuffer::Impl& buffer);
    ~CommandExecutor();

    void beginRenderPass(const RenderPassDescriptor& pass);
    void endRenderPass();
    void setRenderPipeline(RenderPipelineState* pipeline);
    void setDepthStencil(const DepthStencilDescriptor& descriptor);
    void setCullMode(CullMode mode);
    void setFrontFacingWinding(Winding winding);
    void setViewport(const Viewport& viewport);
    void setScissorRect(const ScissorRect& rect);
    void clearRects(std::span<const PixelRect> rects, ClearColor color);
    void draw(PrimitiveType type, int vertexStart, int vertexCount, int instanceCount,
              int baseInstance);
    void drawIndexed(PrimitiveType type, int indexCount, IndexType indexType,
                     const GpuBuffer& indexBuffer, std::size_t offset, int instanceCount);

    void beginComputePass();
    void endComputePass();
    void setComputePipeline(ComputePipelineState* pipeline);
    void dispatch(GpuGrid threadgroups);

    void setBuffer(int stage, int index, const GpuBuffer* buffer, std::size_t offset);
    void setInlineBytes(int stage, int index, std::size_t arenaOffset, std::size_t length);
    void setTexture(int stage, int index, const std::shared_ptr<Texture>& texture);
    void setSampler(int stage, int index, const SamplerState* sampler);

    // A texture the work wrote; surface-backed ones are copied to their surface at completion.
    void noteWritten(const std::shared_ptr<Texture>& texture,
                     std::optional<std::vector<PixelRect>> places = std::nullopt);

private:
    struct BufferSlot {
        unsigned name = 0;
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    void resetStageBindings();
    void applyBuffers(int stageCount);
    void applyTextures(const struct ProgramBindings& bindings);
    void applyVertexBuffers();

    CommandBuffer::Impl& mBuffer;
    // A compute pass of this buffer has waited for the work submitted before.
    bool mComputeOrdered = false;
    std::array<std::array<BufferSlot, kBufferSlots>, kStageCount> mBuffers{};
    std::array<std::array<std::shared_ptr<Texture>, kTextureSlots>, kStageCount> mTextures{};
    std::array<std::array<const SamplerState*, kSamplerSlots>, kStageCount> mSamplers{};
    RenderPipelineState* mRenderPipeline = nullptr;
    ComputePipelineState* mComputePipeline = nullptr;
    unsigned mFramebuffer = 0;
    RenderPassDescriptor mPass;
    int mPassWidth = 0;
    int mPassHeight = 0;
    std::optional<ScissorRect> mScissor; // set in this pass
    // Where this pass has drawn into each colour attachment it loaded (none: anywhere, or the
    // attachment was cleared); what its surface takes from the frame.
    std::array<std::optional<std::vector<PixelRect>>, kMaxColorAttachments> mDrawnPlaces;
    // A draw or clear of `place` (none: of the whole target) into the attachments from `first` to
    // `last`.
    void noteDrawn(std::optional<PixelRect> place, int first = 0,
                   int last = kMaxColorAttachments - 1);
};

} // namespace tessaly::platform
