#pragma once

#include "Platform/Gpu/GpuTypes.hpp"

#include <cstddef>
#include <memory>
#include <span>

namespace tessaly::platform {

class CommandBuffer;
class DepthStencilState;
class GpuBuffer;
class RenderPipelineState;
class SamplerState;
class Texture;

// Records the draws of one render pass into its command buffer. Indices name the slots of the
// shader conventions (ShaderLibrary.hpp): buffers 0...15 per stage, textures 0...15, samplers
// 0...14. Bytes passed inline are copied at once (at most 4 KiB a call). A new encoder starts
// with no pipeline, depth compare `always` without writes, no culling, clockwise front faces and
// a viewport covering the whole target.
class RenderCommandEncoder {
public:
    RenderCommandEncoder(std::shared_ptr<CommandBuffer> commandBuffer, int width, int height);
    ~RenderCommandEncoder();
    RenderCommandEncoder(const RenderCommandEncoder&) = delete;
    RenderCommandEncoder& operator=(const RenderCommandEncoder&) = delete;

    void setRenderPipelineState(const std::shared_ptr<RenderPipelineState>& pipeline);
    void setDepthStencilState(const std::shared_ptr<DepthStencilState>& state);
    void setCullMode(CullMode mode);
    void setFrontFacingWinding(Winding winding);
    void setViewport(const Viewport& viewport);
    void setScissorRect(const ScissorRect& rect);
    // Sets the pixels of these rectangles of colour attachment 0 to `color`, whatever the
    // pipeline's blending, write mask and the scissor rectangle (which stay as they were). Parts
    // outside the target are ignored.
    void clearRects(std::span<const PixelRect> rects, ClearColor color);

    void setVertexBuffer(const std::shared_ptr<GpuBuffer>& buffer, std::size_t offset, int index);
    void setVertexBytes(std::span<const std::byte> bytes, int index);
    void setFragmentBuffer(const std::shared_ptr<GpuBuffer>& buffer, std::size_t offset, int index);
    void setFragmentBytes(std::span<const std::byte> bytes, int index);
    void setVertexTexture(const std::shared_ptr<Texture>& texture, int index);
    void setFragmentTexture(const std::shared_ptr<Texture>& texture, int index);
    void setVertexSamplerState(const std::shared_ptr<SamplerState>& sampler, int index);
    void setFragmentSamplerState(const std::shared_ptr<SamplerState>& sampler, int index);

    // Inline bytes of any trivially copyable record.
    template <typename T> void setVertexValue(const T& value, int index) {
        setVertexBytes(std::as_bytes(std::span(&value, 1)), index);
    }
    template <typename T> void setFragmentValue(const T& value, int index) {
        setFragmentBytes(std::as_bytes(std::span(&value, 1)), index);
    }

    void drawPrimitives(PrimitiveType type, int vertexStart, int vertexCount, int instanceCount = 1,
                        int baseInstance = 0);
    void drawIndexedPrimitives(PrimitiveType type, int indexCount, IndexType indexType,
                               const std::shared_ptr<GpuBuffer>& indexBuffer,
                               std::size_t indexBufferOffset, int instanceCount = 1);
    void endEncoding();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
