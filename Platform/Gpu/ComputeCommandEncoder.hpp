#pragma once

#include "Platform/Gpu/GpuTypes.hpp"

#include <cstddef>
#include <memory>
#include <span>

namespace tessaly::platform {

class CommandBuffer;
class ComputePipelineState;
class GpuBuffer;
class SamplerState;
class Texture;

// Records compute dispatches into its command buffer. Each dispatch sees everything the ones
// before it wrote. Indices follow the shader conventions (ShaderLibrary.hpp).
class ComputeCommandEncoder {
public:
    explicit ComputeCommandEncoder(std::shared_ptr<CommandBuffer> commandBuffer);
    ~ComputeCommandEncoder();
    ComputeCommandEncoder(const ComputeCommandEncoder&) = delete;
    ComputeCommandEncoder& operator=(const ComputeCommandEncoder&) = delete;

    void setComputePipelineState(const std::shared_ptr<ComputePipelineState>& pipeline);
    void setBuffer(const std::shared_ptr<GpuBuffer>& buffer, std::size_t offset, int index);
    void setBytes(std::span<const std::byte> bytes, int index);
    template <typename T> void setValue(const T& value, int index) {
        setBytes(std::as_bytes(std::span(&value, 1)), index);
    }
    void setTexture(const std::shared_ptr<Texture>& texture, int index);
    void setSamplerState(const std::shared_ptr<SamplerState>& sampler, int index);

    // `threadsPerThreadgroup` must equal the kernel's declared work group size.
    void dispatchThreadgroups(GpuGrid threadgroups, GpuGrid threadsPerThreadgroup);
    // Enough groups to cover `threads`; the groups at the far edges run threads beyond it, which
    // the kernel must skip.
    void dispatchThreads(GpuGrid threads, GpuGrid threadsPerThreadgroup);
    void endEncoding();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
