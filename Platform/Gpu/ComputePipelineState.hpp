#pragma once

#include "Platform/Gpu/GpuTypes.hpp"

#include <memory>

namespace tessaly::platform {

// A compiled compute kernel. Made by GpuDevice::makeComputePipelineState, or linked later on the
// shader thread when a PipelineCompilation collects it.
class ComputePipelineState {
public:
    struct Impl;
    explicit ComputePipelineState(std::unique_ptr<Impl> impl);
    ~ComputePipelineState();
    ComputePipelineState(const ComputePipelineState&) = delete;
    ComputePipelineState& operator=(const ComputePipelineState&) = delete;

    // The work group size the kernel declares (local_size_x/y/z); dispatches must use it.
    GpuGrid threadgroupSize() const;
    int maxTotalThreadsPerThreadgroup() const;
    // Whether its program is linked: false only while a PipelineCompilation compiles it (the
    // work group size is not known before). Only a ready pipeline may be set on an encoder. Any
    // thread.
    bool isReady() const;

    Impl& impl() const { return *mImpl; }

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
