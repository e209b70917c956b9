#pragma once

#include "Platform/Gpu/GpuTypes.hpp"
#include "Platform/Gpu/PixelFormat.hpp"
#include "Platform/Graphics/Bitmap.hpp"

#include <cstddef>
#include <memory>
#include <span>

namespace tessaly::platform {

class SharedSurface;

enum class TextureType { type2D, type2DMultisample };

// What a texture will be used for; combine with |.
enum class TextureUsage : unsigned {
    unknown = 0,
    shaderRead = 1,
    shaderWrite = 2,
    renderTarget = 4,
};
constexpr TextureUsage operator|(TextureUsage a, TextureUsage b) {
    return static_cast<TextureUsage>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(TextureUsage set, TextureUsage member) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(member)) != 0;
}

struct TextureDescriptor {
    TextureType textureType = TextureType::type2D;
    PixelFormat pixelFormat = PixelFormat::rgba8Unorm;
    int width = 1;
    int height = 1;
    int mipmapLevelCount = 1;
    int sampleCount = 1;
    TextureUsage usage = TextureUsage::shaderRead;
    StorageMode storageMode = StorageMode::shared;
    bool operator==(const TextureDescriptor&) const = default;

    // A 2-D texture; `mipmapped` asks for the full chain down to 1 x 1.
    static TextureDescriptor texture2D(PixelFormat format, int width, int height, bool mipmapped);
};

// The number of levels of a full mip chain for that size (1 + floor(log2(max side))).
int fullMipmapLevelCount(int width, int height);

// A 2-D or multisample 2-D texture. Row 0 is the top row: uploads, readbacks, render targets and
// texture coordinates (0, 0) all mean the top-left corner.
//
// replaceRegion, getBytes and readBitmap are immediate (not ordered into command buffers) and run
// on the GPU thread; called from another thread they hand the work to it and wait. Reads wait for
// committed GPU work that writes the texture. A texture may be released on any thread.
class Texture {
public:
    struct Impl;
    explicit Texture(std::unique_ptr<Impl> impl);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    const TextureDescriptor& descriptor() const;
    TextureType textureType() const { return descriptor().textureType; }
    PixelFormat pixelFormat() const { return descriptor().pixelFormat; }
    int width() const { return descriptor().width; }
    int height() const { return descriptor().height; }
    int mipmapLevelCount() const { return descriptor().mipmapLevelCount; }
    int sampleCount() const { return descriptor().sampleCount; }
    TextureUsage usage() const { return descriptor().usage; }
    // The shared surface the texture lives on, when it was made over one.
    std::shared_ptr<SharedSurface> surface() const;

    // Copies texels into a region of a mip level. Rows are `bytesPerRow` apart (for compressed
    // formats: a row of 4 x 4 blocks). Not for multisample textures.
    void replaceRegion(const GpuRegion& region, int level, const void* bytes,
                       std::size_t bytesPerRow);
    // Copies texels of a region of a mip level out, rows `bytesPerRow` apart, in the format's
    // own layout. Not for compressed or multisample textures.
    void getBytes(void* bytes, std::size_t bytesPerRow, const GpuRegion& region, int level) const;
    // Copies the texels of several rectangles of level 0 into a picture of the whole level
    // (`bytes`, rows `bytesPerRow` apart, in the format's own layout), each to its own place;
    // the rest of the picture is left as it is. One trip to the GPU thread for them all.
    // Rectangles are cut to the texture. Not for compressed or multisample textures.
    void getRects(void* bytes, std::size_t bytesPerRow, std::span<const PixelRect> rects) const;
    // Level 0 as an 8-bit picture: BGRA layout for the bgra formats, RGBA otherwise; sRGB formats
    // give their encoded bytes; float and signed formats are clamped to 0...1. Multisample
    // textures are resolved first. The alpha mode is a tag for what the texture holds.
    Bitmap readBitmap(AlphaMode alphaMode = AlphaMode::premultiplied) const;

    Impl& impl() const { return *mImpl; }

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
