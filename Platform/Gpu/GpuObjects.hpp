#pragma once

// Private to the GPU layer: what each public object holds. No GL headers here; GL enums and
// names are plain unsigned values.

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/ComputePipelineState.hpp"
#include "Platform/Gpu/GlContext.hpp"
#include "Platform/Gpu/GpuBuffer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderPipelineState.hpp"
#include "Platform/Gpu/SamplerState.hpp"
#include "Platform/Gpu/Texture.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tessaly::platform {

class CommandExecutor;

struct GpuDevice::Impl {
    gl::Context* context = nullptr;
    std::uint64_t registryID = 0;
};

struct GpuBuffer::Impl {
    gl::BufferName name;
    std::size_t length = 0;
    void* contents = nullptr; // persistently mapped, coherent
};

struct Texture::Impl {
    TextureDescriptor descriptor;
    gl::TextureName name;
    unsigned target = 0; // GL_TEXTURE_2D or GL_TEXTURE_2D_MULTISAMPLE
    gl::Format format;
    std::shared_ptr<SharedSurface> surface;
    std::uint32_t surfaceSeed = 0; // the surface seed the texels were last in step with
};

struct SamplerState::Impl {
    SamplerDescriptor descriptor;
    gl::SamplerName name;
};

// Which stage slots a linked program reads: the sampler uniforms of TESSALY_TEXTURE /
// TESSALY_SAMPLER (each given a texture unit of its own at link time) and the images of
// TESSALY_IMAGE.
struct ProgramBindings {
    struct SampledTexture {
        int unit = 0;
        int stage = 0;    // 0 vertex or compute, 1 fragment
        int texture = 0;  // texture index of the stage
        int sampler = -1; // sampler index of the stage, -1 for the texture's own sampling
    };
    std::vector<SampledTexture> textures;
    std::vector<int> images; // image units = compute texture indices
};

struct RenderPipelineState::Impl {
    RenderPipelineDescriptor descriptor;
    gl::ProgramName program;
    ProgramBindings bindings;
    gl::VertexArrayName vertexArray;
    std::array<bool, 16> readsVertexBuffer{}; // per vertex buffer index, from the descriptor
    // Whether its stages can write memory (an image, or a storage block not declared readonly).
    bool writesMemory = false;
    // Set on the GL thread once `program` and `bindings` are in; read on encoding threads.
    std::atomic<bool> ready = false;
};

struct ComputePipelineState::Impl {
    gl::ProgramName program;
    ProgramBindings bindings;
    GpuGrid threadgroupSize;
    // Set on the GL thread once the fields above are in; read on encoding threads.
    std::atomic<bool> ready = false;
};

struct CommandBuffer::Impl {
    std::shared_ptr<GpuDevice> device;
    std::vector<std::function<void(CommandExecutor&)>> commands;
    std::vector<std::byte> inlineBytes; // bytes set inline by encoders, uploaded at execution
    std::vector<std::pair<std::shared_ptr<Drawable>, std::optional<std::vector<PixelRect>>>> drawables;
    std::vector<std::function<void(CommandBuffer&)>> handlers;
    bool encoderOpen = false;

    std::atomic<Status> status{Status::notEnqueued};
    // Set at execution on the GL thread.
    bool executed = false;
    void* fence = nullptr;
    gl::BufferName inlineBuffer;
    // Textures over surfaces that the buffer writes, and where (none: anywhere).
    struct SurfaceWrite {
        std::shared_ptr<Texture> texture;
        std::optional<std::vector<PixelRect>> places;
    };
    std::vector<SurfaceWrite> surfaceWrites;
    // A draw used a pipeline that can write buffers or images.
    bool drawsWroteMemory = false;
    // Completion, for waiters on other threads.
    std::mutex mutex;
    std::condition_variable completed;
    bool handlersRan = false;
    // The completion thread this buffer is waited for on, its surfaces given their pixels there;
    // none: on the GL thread. `gpuDone` (under `mutex`) once that is over, before the GL thread
    // completes the rest.
    gl::ContextThread* completesOffThread = nullptr;
    bool gpuDone = false;

    // Copies bytes to the inline arena and answers their offset there.
    std::size_t appendInlineBytes(std::span<const std::byte> bytes);
    void record(std::function<void(CommandExecutor&)> command) {
        commands.push_back(std::move(command));
    }
};

// Marks every texture level region transfer to and from the CPU: row length in texels and
// alignment 1 for the given bytes per row.
void setUnpackRowLength(PixelFormat format, std::size_t bytesPerRow);
void setPackRowLength(PixelFormat format, std::size_t bytesPerRow);

// Brings a surface-backed texture up to date with CPU writes to its surface (GL thread).
void syncTextureFromSurface(const Texture& texture);
// Copies a surface-backed texture's texels into its surface (GL thread, after its writes).
void syncSurfaceFromTexture(const Texture& texture);
// The same for a frame a command buffer finished in `texture`: copied now, or left in the texture
// until the surface is locked where the surface asks for that and copying is left to the surface
// (`whenAsked`). The GL thread, or the completion thread, which copies now: there the copy costs
// the GL thread nothing, and the texture still stands for the frame where the surface copies on
// lock. A copy made now takes only `places` (level 0 pixels, rows from the top) where the buffer
// wrote nothing else and the surface held the texture's texels before it.
enum class SurfaceCopyTime { whenAsked, now };
void finishSurfaceWrite(const std::shared_ptr<Texture>& texture,
                        SurfaceCopyTime when = SurfaceCopyTime::whenAsked,
                        const std::optional<std::vector<PixelRect>>& places = std::nullopt);
// Only the copy of the texels (all of them, or those of `places`), which leaves the surface's
// seed alone (GL thread).
void copyTexelsToSurface(const Texture& texture,
                         const std::optional<std::vector<PixelRect>>& places = std::nullopt);

} // namespace tessaly::platform
