/*
 * Turns copy, fill and mipmap requests into closures of OpenGL calls and passes them to a command
 * buffer. Each request checks its arguments at the call, then goes through one shared record step,
 * which refuses work once the encoder has ended. The closures capture shared pointers, sizes and
 * offsets by value, so they depend on neither the encoder nor the caller's variables when they run
 * with an executor. Ending, explicit or by destruction, clears the command buffer's open-encoder
 * flag.
 */
#include "Platform/Gpu/BlitCommandEncoder.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/CommandExecutor.hpp"
#include "Platform/Gpu/GpuObjects.hpp"

#include <epoxy/gl.h>

namespace tessaly::platform {

struct BlitCommandEncoder::Impl {
    // Shared ownership keeps the command buffer alive as long as the encoder, whose destructor may
    // still have to reach it to end encoding.
    std::shared_ptr<CommandBuffer> commandBuffer;
    bool ended = false;

    void record(std::function<void(CommandExecutor&)> command) {
        verify(!ended, "encoding into an ended encoder");
        commandBuffer->impl().record(std::move(command));
    }
};

BlitCommandEncoder::BlitCommandEncoder(std::shared_ptr<CommandBuffer> commandBuffer)
    : mImpl(std::make_unique<Impl>()) {
    mImpl->commandBuffer = std::move(commandBuffer);
}

BlitCommandEncoder::~BlitCommandEncoder() {
    // An encoder ended by hand is skipped here, because endEncoding aborts on a second call.
    if (!mImpl->ended) endEncoding();
}

void BlitCommandEncoder::copyTexture(const std::shared_ptr<Texture>& source, int sourceLevel,
                                     GpuOrigin sourceOrigin, GpuSize size,
                                     const std::shared_ptr<Texture>& destination,
                                     int destinationLevel, GpuOrigin destinationOrigin) {
    // Must come first: the next check dereferences both pointers while its argument is being
    // evaluated.
    verify(source && destination, "textures to copy between");
    verify(pixelFormatInfo(source->pixelFormat()).bytesPerBlock ==
               pixelFormatInfo(destination->pixelFormat()).bytesPerBlock,
           "texture copies keep the texel size");
    mImpl->record([=](CommandExecutor& executor) {
        syncTextureFromSurface(*source);
        syncTextureFromSurface(*destination);
        // The zeros and the final 1 select slice 0 and a depth of one, so each command copies a
        // single layer.
        glCopyImageSubData(source->impl().name.id(), source->impl().target, sourceLevel,
                           sourceOrigin.x, sourceOrigin.y, 0, destination->impl().name.id(),
                           destination->impl().target, destinationLevel, destinationOrigin.x,
                           destinationOrigin.y, 0, size.width, size.height, 1);
        executor.noteWritten(destination);
    });
}

void BlitCommandEncoder::copyBufferToTexture(const std::shared_ptr<GpuBuffer>& source,
                                             std::size_t sourceOffset,
                                             std::size_t sourceBytesPerRow, GpuSize size,
                                             const std::shared_ptr<Texture>& destination,
                                             int destinationLevel, GpuOrigin destinationOrigin) {
    verify(source && destination, "a buffer and a texture to copy between");
    const auto& info = pixelFormatInfo(destination->pixelFormat());
    verify(!info.isCompressed, "buffer copies into uncompressed textures");
    // The last row needs only its texels, not a full stride: with 4 bytes per texel, a 10 by 4
    // region at stride 256 and offset 0 needs 256 * 3 + 40 = 808 bytes.
    verify(sourceOffset + sourceBytesPerRow * static_cast<std::size_t>(size.height - 1) +
                   info.bytesPerTexel * size.width <=
               source->length(),
           "the copied rows lie inside the buffer");
    mImpl->record([=](CommandExecutor& executor) {
        auto& texture = destination->impl();
        syncTextureFromSurface(*destination);
        // While a buffer is bound here, OpenGL takes the upload's pointer argument as a byte
        // offset into it, which is why sourceOffset is cast to a pointer below.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, source->impl().name.id());
        setUnpackRowLength(destination->pixelFormat(), sourceBytesPerRow);
        glTextureSubImage2D(texture.name.id(), destinationLevel, destinationOrigin.x,
                            destinationOrigin.y, size.width, size.height,
                            texture.format.transferFormat, texture.format.transferType,
                            reinterpret_cast<const void*>(sourceOffset));
        // Unpack state belongs to the context, not to the command. A leftover row length would
        // skew later uploads, and a leftover binding would turn their client pointers into
        // offsets.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        executor.noteWritten(destination);
    });
}

void BlitCommandEncoder::copyTextureToBuffer(const std::shared_ptr<Texture>& source,
                                             int sourceLevel, GpuOrigin sourceOrigin, GpuSize size,
                                             const std::shared_ptr<GpuBuffer>& destination,
                                             std::size_t destinationOffset,
                                             std::size_t destinationBytesPerRow) {
    verify(source && destination, "a texture and a buffer to copy between");
    const auto& info = pixelFormatInfo(source->pixelFormat());
    verify(!info.isCompressed, "buffer copies from uncompressed textures");
    // Counts a full stride for every row, the last included, unlike the upload check: 4 rows at
    // stride 256 take 1024 bytes after the offset. The same figure goes to OpenGL below as the
    // size limit of the read.
    const auto length = destinationBytesPerRow * static_cast<std::size_t>(size.height);
    verify(destinationOffset + length <= destination->length(),
           "the copied rows lie inside the buffer");
    mImpl->record([=](CommandExecutor&) {
        auto& texture = source->impl();
        syncTextureFromSurface(*source);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, destination->impl().name.id());
        setPackRowLength(source->pixelFormat(), destinationBytesPerRow);
        glGetTextureSubImage(texture.name.id(), sourceLevel, sourceOrigin.x, sourceOrigin.y, 0,
                             size.width, size.height, 1, texture.format.transferFormat,
                             texture.format.transferType, static_cast<GLsizei>(length),
                             reinterpret_cast<void*>(destinationOffset));
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    });
}

void BlitCommandEncoder::copyBuffer(const std::shared_ptr<GpuBuffer>& source,
                                    std::size_t sourceOffset,
                                    const std::shared_ptr<GpuBuffer>& destination,
                                    std::size_t destinationOffset, std::size_t size) {
    verify(source && destination, "buffers to copy between");
    // Both ranges are in bytes and may end exactly at the buffer's end: offset 16 with size 48
    // fits a length of 64.
    verify(sourceOffset + size <= source->length() &&
               destinationOffset + size <= destination->length(),
           "buffer copies stay inside both buffers");
    mImpl->record([=](CommandExecutor&) {
        glCopyNamedBufferSubData(source->impl().name.id(), destination->impl().name.id(),
                                 static_cast<GLintptr>(sourceOffset),
                                 static_cast<GLintptr>(destinationOffset),
                                 static_cast<GLsizeiptr>(size));
    });
}

void BlitCommandEncoder::fillBuffer(const std::shared_ptr<GpuBuffer>& buffer, std::size_t offset,
                                    std::size_t size, std::uint8_t value) {
    verify(buffer && offset + size <= buffer->length(), "the filled range is inside the buffer");
    mImpl->record([=](CommandExecutor&) {
        // The format is a one-byte integer, so offset and size need no alignment and the byte is
        // stored unconverted. The pointer refers to the closure's own copy of the value, which
        // lives through the call.
        glClearNamedBufferSubData(buffer->impl().name.id(), GL_R8UI, static_cast<GLintptr>(offset),
                                  static_cast<GLsizeiptr>(size), GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                                  &value);
    });
}

void BlitCommandEncoder::generateMipmaps(const std::shared_ptr<Texture>& texture) {
    verify(texture && texture->textureType() == TextureType::type2D &&
               !pixelFormatInfo(texture->pixelFormat()).isCompressed,
           "mipmaps are generated for uncompressed 2-D textures");
    // With level 0 alone there is nothing to fill, so no command is recorded.
    if (texture->mipmapLevelCount() < 2) return;
    mImpl->record([texture](CommandExecutor&) {
        syncTextureFromSurface(*texture);
        glGenerateTextureMipmap(texture->impl().name.id());
    });
}

void BlitCommandEncoder::endEncoding() {
    verify(!mImpl->ended, "an encoder is ended once");
    // Ending records no command itself; from here on record aborts for this encoder.
    mImpl->ended = true;
    mImpl->commandBuffer->impl().encoderOpen = false;
}

} // namespace tessaly::platform
