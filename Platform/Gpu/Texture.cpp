/*
 * Moves texels between GL textures, CPU memory and the shared surface a texture may lie over. The
 * public transfers check their arguments first, then do their GL work inside the shared context's
 * perform. Seeds keep a surface and its texture in step: a transfer first uploads the surface's
 * pixels if their seed differs from impl.surfaceSeed, and a write to the texture that reaches the
 * surface stores the new seed, so the texture does not take its own pixels back. Row lengths set
 * for a transfer here are put back to 0 after it.
 */
#include "Platform/Gpu/Texture.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/GpuObjects.hpp"
#include "Platform/Gpu/SharedSurface.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tessaly::platform {
namespace {

// Level sizes halve and stop at 1: a 100 x 30 texture at level 5 is 3 x 1. An empty region passes,
// so callers test for zero width or height afterwards.
void checkRegion(const Texture& texture, const GpuRegion& region, int level) {
    verify(level >= 0 && level < texture.mipmapLevelCount(), "mip level in range");
    const int width = std::max(1, texture.width() >> level);
    const int height = std::max(1, texture.height() >> level);
    verify(region.origin.x >= 0 && region.origin.y >= 0 && region.size.width >= 0 &&
               region.size.height >= 0 && region.origin.x + region.size.width <= width &&
               region.origin.y + region.size.height <= height,
           "region inside the texture level");
}

// Copies `rows` rows of `rowBytes` from rows `sourceStride` apart into a tight buffer.
std::vector<std::uint8_t> tightRows(const void* bytes, std::size_t sourceStride,
                                    std::size_t rowBytes, int rows) {
    std::vector<std::uint8_t> tight(rowBytes * static_cast<std::size_t>(rows));
    const auto* source = static_cast<const std::uint8_t*>(bytes);
    for (int row = 0; row < rows; ++row)
        std::memcpy(tight.data() + rowBytes * row, source + sourceStride * row, rowBytes);
    return tight;
}

// Swaps the first and third byte of `count` 4-byte texels (RGBA to BGRA and back), eight at a
// time: a damaged frame brings most of a screen through here.
void swapRedAndBlue(std::uint8_t* texels, int count) {
    using Lanes = std::uint32_t __attribute__((vector_size(32)));
    constexpr int kLanes = int(sizeof(Lanes) / 4);
    int index = 0;
    for (; index + kLanes <= count; index += kLanes) {
        Lanes pixels;
        // Copied through memcpy because the texels need not be aligned for a 32-byte vector.
        std::memcpy(&pixels, texels + 4 * index, sizeof pixels);
        // Bytes 11 22 33 44 load as 0x44332211 on a little-endian machine. The mask keeps
        // 0x44002200, the shifts give 0x33 and 0x110000, and the result 0x44112233 is stored as 33
        // 22 11 44.
        pixels = (pixels & 0xff00ff00u) | ((pixels >> 16) & 0xffu) | ((pixels & 0xffu) << 16);
        std::memcpy(texels + 4 * index, &pixels, sizeof pixels);
    }
    // The texels left over after the last full group of eight: of 10 texels, two come through
    // here.
    for (; index < count; ++index) {
        std::uint32_t pixel;
        std::memcpy(&pixel, texels + 4 * index, 4);
        pixel = (pixel & 0xff00ff00u) | ((pixel >> 16) & 0xffu) | ((pixel & 0xffu) << 16);
        std::memcpy(texels + 4 * index, &pixel, 4);
    }
}

// Reads `rect` (inside level 0) into a picture of the whole level (`bytes`, rows `bytesPerRow`
// apart, whole texels), to its own place, in the format's own layout. GL thread.
// GL keeps BGRA texels as RGBA: they are read as they are stored (a plain copy for the driver,
// where a conversion would cost it a buffer per read) and swapped here.
void readTexels(const Texture& texture, std::uint8_t* bytes, std::size_t bytesPerRow,
                PixelRect rect) {
    const auto& impl = texture.impl();
    const auto texel = pixelFormatInfo(texture.pixelFormat()).bytesPerTexel;
    // Limited to BGRA formats of four bytes with a byte per channel; the rest are read with their
    // own transfer format and need no swap.
    const bool swap = pixelFormatInfo(texture.pixelFormat()).isBgra && texel == 4 &&
                      impl.format.transferType == GL_UNSIGNED_BYTE;
    setPackRowLength(texture.pixelFormat(), bytesPerRow);
    // From the rectangle's first texel to the end of the picture.
    const auto offset =
        bytesPerRow * static_cast<std::size_t>(rect.y) + texel * static_cast<std::size_t>(rect.x);
    // Tells GL how much room there is, so a read that needs more fails instead of running past the
    // picture. With 40-byte rows, height 4 and 4-byte texels, a rectangle at (2, 1) has offset 48
    // and size 112.
    const auto size = bytesPerRow * static_cast<std::size_t>(texture.height()) - offset;
    glGetTextureSubImage(impl.name.id(), 0, rect.x, rect.y, 0, rect.width, rect.height, 1,
                         swap ? GL_RGBA : impl.format.transferFormat, impl.format.transferType,
                         static_cast<GLsizei>(size), bytes + offset);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Goes row by row over the rectangle's own texels, because swapping neighbours that were not
    // just read would corrupt them. When swap is false the loop does not start.
    for (int y = rect.y; swap && y < rect.y + rect.height; ++y)
        swapRedAndBlue(bytes + bytesPerRow * static_cast<std::size_t>(y) +
                           4 * static_cast<std::size_t>(rect.x),
                       rect.width);
}

} // namespace

TextureDescriptor TextureDescriptor::texture2D(PixelFormat format, int width, int height,
                                               bool mipmapped) {
    return {.pixelFormat = format,
            .width = width,
            .height = height,
            .mipmapLevelCount = mipmapped ? fullMipmapLevelCount(width, height) : 1};
}

// Counts the halvings of the longer side down to 1, plus the full-size level: 300 goes 150, 75,
// 37, 18, 9, 4, 2, 1, which makes nine levels. Sides of 1 or less give one level.
int fullMipmapLevelCount(int width, int height) {
    int side = std::max(width, height);
    int levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

// Sets how GL steps through CPU rows on upload. Alignment 1 stops it from rounding row starts up
// to 4 bytes, and the stride is turned into texels: 256 bytes of 4-byte texels become 64. The
// division drops a remainder, so callers must pass a stride of whole texels. A row length of 0
// makes GL take rows as tightly packed.
void setUnpackRowLength(PixelFormat format, std::size_t bytesPerRow) {
    const auto texel = pixelFormatInfo(format).bytesPerTexel;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, texel == 0 ? 0 : static_cast<GLint>(bytesPerRow / texel));
}

// The counterpart for reads from GL into CPU memory, with the same need for a stride of whole
// texels.
void setPackRowLength(PixelFormat format, std::size_t bytesPerRow) {
    const auto texel = pixelFormatInfo(format).bytesPerTexel;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, texel == 0 ? 0 : static_cast<GLint>(bytesPerRow / texel));
}

void syncTextureFromSurface(const Texture& texture) {
    auto& impl = texture.impl();
    // Equal seeds mean the texture already has these pixels, which makes the call cheap enough to
    // put before every transfer. Needs the GL context current, as it uploads directly.
    if (!impl.surface || impl.surface->seed() == impl.surfaceSeed) return;
    const auto& surface = *impl.surface;
    setUnpackRowLength(texture.pixelFormat(), surface.bytesPerRow());
    glTextureSubImage2D(impl.name.id(), 0, 0, 0, texture.width(), texture.height(), GL_BGRA,
                        GL_UNSIGNED_BYTE, surface.baseAddress());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    impl.surfaceSeed = surface.seed();
}

// Leaves the seed alone: the callers advance it, or did so when they deferred the copy. No value
// for `places` copies the whole texture, while an empty list copies nothing.
void copyTexelsToSurface(const Texture& texture,
                         const std::optional<std::vector<PixelRect>>& places) {
    auto& impl = texture.impl();
    if (!impl.surface) return;
    auto& surface = *impl.surface;
    if (!places) {
        readTexels(texture, surface.baseAddress(), surface.bytesPerRow(),
                   {.x = 0, .y = 0, .width = texture.width(), .height = texture.height()});
        return;
    }
    for (const auto& place : *places) {
        const int left = std::clamp(place.x, 0, texture.width());
        const int top = std::clamp(place.y, 0, texture.height());
        // The far edge is taken from the unclamped x, so a part outside is cut off, not shifted
        // inside: x -10 and width 30 give 0 to 20. Clamping to at least `left` keeps the width
        // from going negative; a rectangle wholly outside ends up empty and is skipped.
        const int right = std::clamp(place.x + std::max(0, place.width), left, texture.width());
        const int bottom = std::clamp(place.y + std::max(0, place.height), top, texture.height());
        if (right == left || bottom == top) continue;
        readTexels(texture, surface.baseAddress(), surface.bytesPerRow(),
                   {.x = left, .y = top, .width = right - left, .height = bottom - top});
    }
}

void syncSurfaceFromTexture(const Texture& texture) {
    auto& impl = texture.impl();
    if (!impl.surface) return;
    copyTexelsToSurface(texture);
    // Storing the seed that this very write produced keeps the next syncTextureFromSurface from
    // uploading the same pixels again.
    impl.surfaceSeed = impl.surface->markWritten();
}

// Brings a finished frame to the surface in one of three ways: copied now, limited to `places`
// where possible; left in the texture until the next lock, if the surface copies on lock; or else
// copied whole at once. Each way advances the surface's seed and records it in the texture.
void finishSurfaceWrite(const std::shared_ptr<Texture>& texture, SurfaceCopyTime when,
                        const std::optional<std::vector<PixelRect>>& places) {
    auto& impl = texture->impl();
    if (!impl.surface) return;
    if (when == SurfaceCopyTime::now) {
        // The pixels outside the places are the texture's already unless the CPU wrote the
        // surface since the texture last took it (its seed moved on), or a frame before this one
        // was left in the texture to be copied on lock.
        const bool held =
            impl.surface->seed() == impl.surfaceSeed && !impl.surface->isCopyPending();
        copyTexelsToSurface(*texture, held ? places : std::nullopt);
        // Also cancels a deferred copy, which the whole copy above has just made needless. It has
        // to come after the isCopyPending test, whose answer it changes.
        impl.surfaceSeed = impl.surface->setFrameCopied(texture);
    } else if (impl.surface->copiesOnLock())
        impl.surfaceSeed = impl.surface->deferCopy(texture, [](const Texture& frame) {
            // Runs later, on whichever thread locks the surface, hence the perform. The frame
            // comes in as an argument and is not captured, so the stored function does not keep
            // the texture alive. No places are passed: the whole frame is copied, which also
            // covers earlier frames whose copy was still waiting.
            gl::Context::shared()->perform([&] { copyTexelsToSurface(frame); });
        });
    else
        syncSurfaceFromTexture(*texture);
}

Texture::Texture(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
Texture::~Texture() = default;

const TextureDescriptor& Texture::descriptor() const {
    return mImpl->descriptor;
}

// Null for a texture that lies over no surface; otherwise the caller shares ownership.
std::shared_ptr<SharedSurface> Texture::surface() const {
    return mImpl->surface;
}

void Texture::replaceRegion(const GpuRegion& region, int level, const void* bytes,
                            std::size_t bytesPerRow) {
    verify(textureType() == TextureType::type2D, "replaceRegion on a 2-D texture");
    checkRegion(*this, region, level);
    if (region.size.width == 0 || region.size.height == 0) return;
    const auto& info = pixelFormatInfo(pixelFormat());
    // The lambda captures locals and parameters by reference, so it relies on perform having
    // finished it before returning.
    gl::Context::shared()->perform([&] {
        // Takes CPU writes first: the copy back at the end covers the whole surface and would
        // otherwise replace them with old texels.
        syncTextureFromSurface(*this);
        if (info.isCompressed) {
            const auto rowBytes = platform::bytesPerRow(pixelFormat(), region.size.width);
            // Rounds up, as a partly covered block still has all its bytes: a height of 10 with
            // blocks 4 high gives 3 rows.
            const int blockRows = (region.size.height + info.blockHeight - 1) / info.blockHeight;
            verify(bytesPerRow >= rowBytes, "rows of blocks are long enough");
            // GL expects exactly the bytes of the region's blocks, so padding between the rows is
            // dropped.
            const auto tight = tightRows(bytes, bytesPerRow, rowBytes, blockRows);
            glCompressedTextureSubImage2D(mImpl->name.id(), level, region.origin.x, region.origin.y,
                                          region.size.width, region.size.height,
                                          mImpl->format.internalFormat,
                                          static_cast<GLsizei>(tight.size()), tight.data());
            return;
        }
        const auto rowBytes = info.bytesPerTexel * region.size.width;
        verify(bytesPerRow >= rowBytes, "rows are long enough");
        // GL counts row lengths in texels: rows whose stride is no whole number of texels are
        // gathered first.
        std::vector<std::uint8_t> gathered;
        if (bytesPerRow % info.bytesPerTexel != 0) {
            // With 4-byte texels, a stride of 42 for 10 texels is 10.5 texels, so the rows are
            // packed at 40 bytes. The vector is declared outside this block because `bytes` points
            // into it until the upload is done.
            gathered = tightRows(bytes, bytesPerRow, rowBytes, region.size.height);
            bytes = gathered.data();
            bytesPerRow = rowBytes;
        }
        setUnpackRowLength(pixelFormat(), bytesPerRow);
        glTextureSubImage2D(mImpl->name.id(), level, region.origin.x, region.origin.y,
                            region.size.width, region.size.height, mImpl->format.transferFormat,
                            mImpl->format.transferType, bytes);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // The surface mirrors level 0 alone, so writes to smaller levels leave it as it is.
        if (mImpl->surface && level == 0) syncSurfaceFromTexture(*this);
    });
}

void Texture::getBytes(void* bytes, std::size_t bytesPerRow, const GpuRegion& region,
                       int level) const {
    verify(textureType() == TextureType::type2D, "getBytes from a 2-D texture");
    verify(!pixelFormatInfo(pixelFormat()).isCompressed, "getBytes from an uncompressed texture");
    checkRegion(*this, region, level);
    if (region.size.width == 0 || region.size.height == 0) return;
    const auto texel = pixelFormatInfo(pixelFormat()).bytesPerTexel;
    const auto rowBytes = texel * region.size.width;
    verify(bytesPerRow >= rowBytes, "rows are long enough");
    gl::Context::shared()->perform([&] {
        syncTextureFromSurface(*this);
        // GL counts row lengths in texels: other strides are read tight and spread out after.
        const bool spread = bytesPerRow % texel != 0;
        std::vector<std::uint8_t> tight;
        if (spread) tight.resize(rowBytes * static_cast<std::size_t>(region.size.height));
        const auto stride = spread ? rowBytes : bytesPerRow;
        setPackRowLength(pixelFormat(), stride);
        // Counts a full stride for the last row too, so `bytes` must have room for bytesPerRow
        // times the region's height.
        const auto size = stride * static_cast<std::size_t>(region.size.height);
        glGetTextureSubImage(mImpl->name.id(), level, region.origin.x, region.origin.y, 0,
                             region.size.width, region.size.height, 1, mImpl->format.transferFormat,
                             mImpl->format.transferType, static_cast<GLsizei>(size),
                             spread ? tight.data() : bytes);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (!spread) return;
        auto* destination = static_cast<std::uint8_t*>(bytes);
        // Writes just the texels of each row, so the caller's padding keeps its contents.
        for (int row = 0; row < region.size.height; ++row)
            std::memcpy(destination + bytesPerRow * row, tight.data() + rowBytes * row, rowBytes);
    });
}

// Here `bytes` is a picture of the whole of level 0, and each rectangle lands at its own place in
// it; the rest stays untouched. Rectangles may reach past the edges and are clipped.
void Texture::getRects(void* bytes, std::size_t bytesPerRow, std::span<const PixelRect> rects) const {
    verify(textureType() == TextureType::type2D, "getRects from a 2-D texture");
    verify(!pixelFormatInfo(pixelFormat()).isCompressed, "getRects from an uncompressed texture");
    const auto texel = pixelFormatInfo(pixelFormat()).bytesPerTexel;
    // Whole texels are required because readTexels writes straight into the picture, without the
    // detour through tight rows that getBytes has.
    verify(bytesPerRow >= texel * static_cast<std::size_t>(width()) && bytesPerRow % texel == 0,
           "rows hold whole texels of the whole width");
    gl::Context::shared()->perform([&] {
        syncTextureFromSurface(*this);
        for (const auto& rect : rects) {
            const int left = std::clamp(rect.x, 0, width());
            const int top = std::clamp(rect.y, 0, height());
            const int right = std::clamp(rect.x + std::max(0, rect.width), left, width());
            const int bottom = std::clamp(rect.y + std::max(0, rect.height), top, height());
            if (right == left || bottom == top) continue;
            readTexels(*this, static_cast<std::uint8_t*>(bytes), bytesPerRow,
                       {.x = left, .y = top, .width = right - left, .height = bottom - top});
        }
    });
}

// Reads level 0 as four 8-bit channels, with GL converting from other channel sizes. `alphaMode`
// just labels the bitmap: the texels are not multiplied or divided by alpha to match it.
Bitmap Texture::readBitmap(AlphaMode alphaMode) const {
    const auto& info = pixelFormatInfo(pixelFormat());
    verify(!info.isDepth && !info.isCompressed, "readBitmap of an uncompressed colour texture");
    const bool bgra = info.isBgra;
    Bitmap bitmap(width(), height(),
                  {.layout = bgra ? PixelLayout::bgra : PixelLayout::rgba,
                   .alphaMode = alphaMode,
                   .colorSpace = ColorSpace::sRGB});
    gl::Context::shared()->perform([&] {
        syncTextureFromSurface(*this);
        GLuint source = mImpl->name.id();
        GLuint resolved = 0;
        // GL cannot read a multisample texture back directly.
        if (textureType() == TextureType::type2DMultisample) {
            // Resolve into a plain texture of the same format first.
            glCreateTextures(GL_TEXTURE_2D, 1, &resolved);
            glTextureStorage2D(resolved, 1, mImpl->format.internalFormat, width(), height());
            GLuint framebuffers[2] = {0, 0};
            glCreateFramebuffers(2, framebuffers);
            glNamedFramebufferTexture(framebuffers[0], GL_COLOR_ATTACHMENT0, source, 0);
            glNamedFramebufferTexture(framebuffers[1], GL_COLOR_ATTACHMENT0, resolved, 0);
            glNamedFramebufferReadBuffer(framebuffers[0], GL_COLOR_ATTACHMENT0);
            glNamedFramebufferDrawBuffer(framebuffers[1], GL_COLOR_ATTACHMENT0);
            // The scissor test applies to blits, so a rectangle left over from drawing would cut
            // the resolve short. Neither this nor the colour mask is restored afterwards.
            glDisable(GL_SCISSOR_TEST);
            glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // Both rectangles have the same size, as GL demands when it resolves samples.
            glBlitNamedFramebuffer(framebuffers[0], framebuffers[1], 0, 0, width(), height(), 0, 0,
                                   width(), height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glDeleteFramebuffers(2, framebuffers);
            source = resolved;
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The bitmap has 4 bytes a texel, and its rows may be longer than its width.
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(bitmap.bytesPerRow() / 4));
        glGetTextureImage(source, 0, bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE,
                          static_cast<GLsizei>(bitmap.bytes().size()), bitmap.bytes().data());
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        // Has to wait until the read above is done, since `source` names this texture after a
        // resolve.
        if (resolved != 0) glDeleteTextures(1, &resolved);
    });
    return bitmap;
}

} // namespace tessaly::platform
