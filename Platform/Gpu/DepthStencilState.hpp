#pragma once

#include "Platform/Gpu/GpuTypes.hpp"

namespace tessaly::platform {

// Without a depth/stencil state set, a render pass compares `always` and writes no depth.
struct DepthStencilDescriptor {
    CompareFunction depthCompareFunction = CompareFunction::always;
    bool depthWriteEnabled = false;
    bool operator==(const DepthStencilDescriptor&) const = default;
};

// How fragments are tested against and written to the depth attachment.
class DepthStencilState {
public:
    explicit DepthStencilState(DepthStencilDescriptor descriptor) : mDescriptor(descriptor) {}
    const DepthStencilDescriptor& descriptor() const { return mDescriptor; }

private:
    DepthStencilDescriptor mDescriptor;
};

} // namespace tessaly::platform
