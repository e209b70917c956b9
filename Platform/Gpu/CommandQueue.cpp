/*
 * Makes each command buffer from the queue's device, keeps no record of it, and returns null
 * instead while the fault setting asks for that.
 */
#include "Platform/Gpu/CommandQueue.hpp"

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/GpuFaults.hpp"

namespace tessaly::platform {

CommandQueue::CommandQueue(std::shared_ptr<GpuDevice> device) : mDevice(std::move(device)) {}

std::shared_ptr<CommandBuffer> CommandQueue::makeCommandBuffer() {
    if (GpuFaults::current().noCommandBuffer) return nullptr;
    return std::make_shared<CommandBuffer>(mDevice);
}

} // namespace tessaly::platform
