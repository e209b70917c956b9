#pragma once

#include "Platform/Gpu/GpuTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessaly::platform {

class CommandBuffer;
class GpuBuffer;
class Texture;

// Records copies and mip generation into its command buffer.
class BlitCommandEncoder {
public:
    explicit BlitCommandEncoder(std::shared_ptr<CommandBuffer> commandBuffer);
    ~BlitCommandEncoder();
    BlitCommandEncoder(const BlitCommandEncoder&) = delete;
    BlitCommandEncoder& operator=(const BlitCommandEncoder&) = delete;

    // Texel copy between textures of the same texel size (formats may differ in sRGB encoding).
    void copyTexture(const std::shared_ptr<Texture>& source, int sourceLevel,
                     GpuOrigin sourceOrigin, GpuSize size,
                     const std::shared_ptr<Texture>& destination, int destinationLevel,
                     GpuOrigin destinationOrigin);
    void copyBufferToTexture(const std::shared_ptr<GpuBuffer>& source, std::size_t sourceOffset,
                             std::size_t sourceBytesPerRow, GpuSize size,
                             const std::shared_ptr<Texture>& destination, int destinationLevel,
                             GpuOrigin destinationOrigin);
    void copyTextureToBuffer(const std::shared_ptr<Texture>& source, int sourceLevel,
                             GpuOrigin sourceOrigin, GpuSize size,
                             const std::shared_ptr<GpuBuffer>& destination,
                             std::size_t destinationOffset, std::size_t destinationBytesPerRow);
    void copyBuffer(const std::shared_ptr<GpuBuffer>& source, std::size_t sourceOffset,
                    const std::shared_ptr<GpuBuffer>& destination, std::size_t destinationOffset,
                    std::size_t size);
    void fillBuffer(const std::shared_ptr<GpuBuffer>& buffer, std::size_t offset, std::size_t size,
                    std::uint8_t value);
    // Fills levels 1... from level 0 (box filter; sRGB textures are filtered in linear light).
    void generateMipmaps(const std::shared_ptr<Texture>& texture);
    void endEncoding();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
