#pragma once

#include <memory>

namespace tessaly::platform {

class CommandBuffer;
class GpuDevice;

// Hands out command buffers; buffers committed from one queue run in commit order.
class CommandQueue : public std::enable_shared_from_this<CommandQueue> {
public:
    explicit CommandQueue(std::shared_ptr<GpuDevice> device);

    const std::shared_ptr<GpuDevice>& device() const { return mDevice; }
    // A new command buffer, or null when none can be had.
    [[nodiscard]] std::shared_ptr<CommandBuffer> makeCommandBuffer();

private:
    std::shared_ptr<GpuDevice> mDevice;
};

} // namespace tessaly::platform
