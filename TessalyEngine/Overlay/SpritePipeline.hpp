#pragma once

#include <cstdint>
#include <memory>

namespace tessaly::platform {
class CommandQueue;
class GpuDevice;
class RenderPipelineState;
class SamplerState;
} // namespace tessaly::platform

namespace tessaly {

// The compiled sprite shader of one GPU with the queue every sprite renderer on that GPU submits
// through. Built once per device and kept for the rest of the process.
class SpritePipeline {
public:
    // The cached pipeline of `device` (the system default device when null), built on first
    // use. Null when there is no device or the pipeline cannot be built; a failed build is not
    // cached, so the next call tries again. Any thread.
    [[nodiscard]] static std::shared_ptr<SpritePipeline>
    shared(std::shared_ptr<platform::GpuDevice> device = nullptr);

    // Builds a new pipeline for `device`, bypassing the cache. Null when the device gives no
    // command queue (silently) or the shader or pipeline cannot be made (logged as
    // "Tessaly: could not build the sprite pipeline: " and the reason).
    [[nodiscard]] static std::shared_ptr<SpritePipeline>
    make(std::shared_ptr<platform::GpuDevice> device);

    SpritePipeline(std::shared_ptr<platform::GpuDevice> device,
                   std::shared_ptr<platform::CommandQueue> queue,
                   std::shared_ptr<platform::RenderPipelineState> state,
                   std::shared_ptr<platform::SamplerState> backdropSampler);

    const std::shared_ptr<platform::GpuDevice>& device() const { return mDevice; }
    const std::shared_ptr<platform::CommandQueue>& queue() const { return mQueue; }
    const std::shared_ptr<platform::RenderPipelineState>& state() const { return mState; }
    // Linear filtering, clamped to the edges: how lens drops and backdrop sprites read the
    // captured screen.
    const std::shared_ptr<platform::SamplerState>& backdropSampler() const {
        return mBackdropSampler;
    }

private:
    std::shared_ptr<platform::GpuDevice> mDevice;
    std::shared_ptr<platform::CommandQueue> mQueue;
    std::shared_ptr<platform::RenderPipelineState> mState;
    std::shared_ptr<platform::SamplerState> mBackdropSampler;
};

} // namespace tessaly
