#pragma once

#include <cstddef>
#include <memory>

namespace tessaly::platform {

// A block of GPU memory that the CPU sees too: `contents()` stays valid and writable for the
// buffer's life, and what the CPU writes there is what commands committed afterwards read.
// Made by GpuDevice::makeBuffer. May be released on any thread.
class GpuBuffer {
public:
    struct Impl;
    explicit GpuBuffer(std::unique_ptr<Impl> impl);
    ~GpuBuffer();
    GpuBuffer(const GpuBuffer&) = delete;
    GpuBuffer& operator=(const GpuBuffer&) = delete;

    std::size_t length() const;
    void* contents() const;

    Impl& impl() const { return *mImpl; }

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
