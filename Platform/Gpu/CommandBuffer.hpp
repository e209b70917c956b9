#pragma once

#include "Platform/Gpu/GpuTypes.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {

class BlitCommandEncoder;
class ComputeCommandEncoder;
class Drawable;
class GpuDevice;
class RenderCommandEncoder;
struct RenderPassDescriptor;

// A list of GPU work, encoded through encoders (one open at a time) and then committed once.
// Encoding records the work; commit hands it to the GPU thread, which runs it in commit order.
// The buffer keeps every resource it names alive until it has completed.
//
// Encoding happens on one thread at a time. commit() may be called from any thread (off the GPU
// thread it is handed to the main loop). Completion handlers are called on the GL thread's loop
// (the main loop) once the GPU has finished, in the order they were added.
class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
public:
    enum class Status { notEnqueued, committed, completed };

    struct Impl;
    explicit CommandBuffer(std::shared_ptr<GpuDevice> device);
    ~CommandBuffer();
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    const std::shared_ptr<GpuDevice>& device() const;

    // A render pass on the descriptor's targets, or null when the descriptor names no target
    // or targets of different sizes or sample counts.
    [[nodiscard]] std::shared_ptr<RenderCommandEncoder>
    makeRenderCommandEncoder(const RenderPassDescriptor& descriptor);
    [[nodiscard]] std::shared_ptr<ComputeCommandEncoder> makeComputeCommandEncoder();
    [[nodiscard]] std::shared_ptr<BlitCommandEncoder> makeBlitCommandEncoder();

    // Presents the drawable once this buffer's work has completed, with the damage it is given
    // (see Drawable::present).
    void present(const std::shared_ptr<Drawable>& drawable,
                 std::optional<std::vector<PixelRect>> damage = std::nullopt);
    void addCompletedHandler(std::function<void(CommandBuffer&)> handler);
    void commit();
    // Blocks until the work has completed (status completed). Handlers still come on the main
    // loop. Must follow commit().
    void waitUntilCompleted();
    Status status() const;

    Impl& impl() const { return *mImpl; }

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
