/*
 * Reads a kernel's work group size and readiness from its Impl; a size of 8 by 8 by 1 gives 64
 * threads.
 */
#include "Platform/Gpu/ComputePipelineState.hpp"

#include "Platform/Gpu/GpuObjects.hpp"

namespace tessaly::platform {

ComputePipelineState::ComputePipelineState(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
ComputePipelineState::~ComputePipelineState() = default;

GpuGrid ComputePipelineState::threadgroupSize() const {
    return mImpl->threadgroupSize;
}

int ComputePipelineState::maxTotalThreadsPerThreadgroup() const {
    return mImpl->threadgroupSize.width * mImpl->threadgroupSize.height *
           mImpl->threadgroupSize.depth;
}

bool ComputePipelineState::isReady() const {
    // Paired with a release store, the acquire load makes what was written before it visible to
    // the caller.
    return mImpl->ready.load(std::memory_order_acquire);
}

} // namespace tessaly::platform
