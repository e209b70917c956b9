/*
 * Hands out the length and mapped address kept in the buffer's Impl; neither call goes to GL or
 * waits.
 */
#include "Platform/Gpu/GpuBuffer.hpp"

#include "Platform/Gpu/GpuObjects.hpp"

namespace tessaly::platform {

GpuBuffer::GpuBuffer(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
GpuBuffer::~GpuBuffer() = default;

std::size_t GpuBuffer::length() const {
    return mImpl->length;
}
void* GpuBuffer::contents() const {
    return mImpl->contents;
}

} // namespace tessaly::platform
