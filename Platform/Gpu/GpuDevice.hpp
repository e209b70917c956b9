#pragma once

#include "Platform/Gpu/DepthStencilState.hpp"
#include "Platform/Gpu/PixelFormat.hpp"
#include "Platform/Gpu/RenderPipelineState.hpp"
#include "Platform/Gpu/SamplerState.hpp"
#include "Platform/Gpu/Texture.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tessaly::platform {

class CommandQueue;
class ComputePipelineState;
class GpuBuffer;
class SharedSurface;

// The GPU: OpenGL 4.5 core on an off-screen EGL context (Mesa's surfaceless platform), one per
// process. The context belongs to the main thread, and is made there whichever thread first asks
// for the device; calls from other threads are handed to it (through the main loop) and waited
// for, so the main thread must never wait on a thread that uses the GPU.
//
// Every make... call answers null when the driver refuses the object, except the pipeline
// makers, which throw GpuError with the driver's log. Inside PipelineCompilation::collect the
// pipeline makers hand their pipeline out before its stages are compiled, and a stage's failure
// becomes the compilation's error.
class GpuDevice : public std::enable_shared_from_this<GpuDevice> {
public:
    // The process's device, or null when there is no usable GPU (or GpuFaults::noDevice is on).
    [[nodiscard]] static std::shared_ptr<GpuDevice> systemDefault();
    // Ends the GPU layer's own threads as the application ends, before the process's exit tears
    // the driver down (a driver torn down under a shader compile crashes inside it): work they
    // have not begun is dropped, a compile or a wait for the GPU under way is finished first,
    // and their contexts go. Background work asked for afterwards starts them anew. Main
    // thread; nothing when no device was made.
    static void endBackgroundWork();

    struct Impl;
    explicit GpuDevice(std::unique_ptr<Impl> impl);
    ~GpuDevice();
    GpuDevice(const GpuDevice&) = delete;
    GpuDevice& operator=(const GpuDevice&) = delete;

    // The renderer's name as the driver gives it ("llvmpipe (LLVM ...)").
    const std::string& name() const;
    // Stable for the process; renderers key per-device caches by it.
    std::uint64_t registryID() const;
    bool supportsSampleCount(int sampleCount) const;
    // Can sample ASTC 4x4 LDR (and sRGB) textures.
    bool supportsAstc() const;
    bool supportsFormat(PixelFormat format) const;
    // CPU and GPU share memory (true for software rasterisers).
    bool hasUnifiedMemory() const;

    [[nodiscard]] std::shared_ptr<CommandQueue> makeCommandQueue();
    // A buffer of `length` bytes (zeroed), or null for 0 bytes.
    [[nodiscard]] std::shared_ptr<GpuBuffer> makeBuffer(std::size_t length);
    [[nodiscard]] std::shared_ptr<GpuBuffer> makeBuffer(std::span<const std::byte> bytes);
    // Null when the description is invalid (size 0, a format the device lacks, a sample count it
    // does not support) or the driver refuses it.
    [[nodiscard]] std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor);
    // A texture whose texels live on a shared surface: bgra8Unorm or bgra8Unorm_srgb, the
    // surface's size, one level, one sample. What the CPU writes to the surface (between lock
    // and unlock) is what the GPU reads next; what the GPU renders is in the surface once the
    // command buffer has completed.
    [[nodiscard]] std::shared_ptr<Texture>
    makeTexture(const TextureDescriptor& descriptor, const std::shared_ptr<SharedSurface>& surface);
    [[nodiscard]] std::shared_ptr<SamplerState>
    makeSamplerState(const SamplerDescriptor& descriptor);
    [[nodiscard]] std::shared_ptr<DepthStencilState>
    makeDepthStencilState(const DepthStencilDescriptor& descriptor);
    [[nodiscard]] std::shared_ptr<ShaderLibrary> makeLibrary(std::string source);
    // Compiles and links the two stages (on the shader thread when a PipelineCompilation
    // collects); throws GpuError (compileFailed, linkFailed, functionNotFound, invalidPipeline).
    [[nodiscard]] std::shared_ptr<RenderPipelineState>
    makeRenderPipelineState(const RenderPipelineDescriptor& descriptor);
    [[nodiscard]] std::shared_ptr<ComputePipelineState>
    makeComputePipelineState(const ShaderFunction& kernel);

    Impl& impl() const { return *mImpl; }

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
