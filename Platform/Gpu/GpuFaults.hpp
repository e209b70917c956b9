#pragma once

namespace tessaly::platform {

// Failures a test can switch on to drive the error paths of code that uses the GPU: the device
// lookup finds no GPU, every shader compile fails, command queues hand out no command buffers,
// EGL window surfaces on a Wayland connection fail every swap (nothing reaches the compositor).
// Process-wide; read on every call, so switching takes effect at once.
struct GpuFaults {
    bool noDevice = false;
    bool failingCompile = false;
    bool noCommandBuffer = false;
    bool failingSwap = false;
    bool operator==(const GpuFaults&) const = default;

    static GpuFaults current();
    static void set(GpuFaults faults);
};

// Sets faults for the length of a scope and restores the previous ones after it.
class GpuFaultScope {
public:
    explicit GpuFaultScope(GpuFaults faults);
    ~GpuFaultScope();
    GpuFaultScope(const GpuFaultScope&) = delete;
    GpuFaultScope& operator=(const GpuFaultScope&) = delete;

private:
    GpuFaults mPrevious;
};

} // namespace tessaly::platform
