/*
 * Keeps the process-wide fault switches in four separate atomics, which current() gathers into one
 * value and set() overwrites together.
 */
#include "Platform/Gpu/GpuFaults.hpp"

#include <atomic>

namespace tessaly::platform {
namespace {
std::atomic<bool> gNoDevice{false};
std::atomic<bool> gFailingCompile{false};
std::atomic<bool> gNoCommandBuffer{false};
std::atomic<bool> gFailingSwap{false};
} // namespace

GpuFaults GpuFaults::current() {
    return {.noDevice = gNoDevice.load(),
            .failingCompile = gFailingCompile.load(),
            .noCommandBuffer = gNoCommandBuffer.load(),
            .failingSwap = gFailingSwap.load()};
}

void GpuFaults::set(GpuFaults faults) {
    gNoDevice = faults.noDevice;
    gFailingCompile = faults.failingCompile;
    gNoCommandBuffer = faults.noCommandBuffer;
    gFailingSwap = faults.failingSwap;
}

GpuFaultScope::GpuFaultScope(GpuFaults faults) : mPrevious(GpuFaults::current()) {
    GpuFaults::set(faults);
}

// Scopes must end in reverse order of creation: an outer scope ending first would have its
// restored flags overwritten by the inner one.
GpuFaultScope::~GpuFaultScope() {
    GpuFaults::set(mPrevious);
}

} // namespace tessaly::platform
