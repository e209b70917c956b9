#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Gpu/GpuTypes.hpp"
#include "Platform/Gpu/PixelFormat.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/Sprite.hpp"
#include "TessalyEngine/Overlay/SpriteDamage.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tessaly {

class SpritePipeline;

// Draws a frame of weather sprites with one instanced draw call: the sprite array is copied as
// it is into one of three instance buffers used in turn, and every sprite is one instance of a
// four-vertex strip. Draws into a drawable layer (on screen) or into an off-screen picture.
// One thread (the main thread in the application); made with SpriteRenderer::make.
class SpriteRenderer {
public:
    static constexpr platform::PixelFormat pixelFormat = platform::PixelFormat::bgra8Unorm;
    // Instance buffers start at 64 KiB (1365 sprites) and grow to twice the need.
    static constexpr std::size_t kMinimumBufferLength = 65536;
    static constexpr int kBufferCount = 3;

    // A renderer on `device` (the system default device when null); null when the device or the
    // shared sprite pipeline cannot be had.
    [[nodiscard]] static std::shared_ptr<SpriteRenderer>
    make(std::shared_ptr<platform::GpuDevice> device = nullptr);

    explicit SpriteRenderer(std::shared_ptr<SpritePipeline> pipeline);
    ~SpriteRenderer();
    SpriteRenderer(const SpriteRenderer&) = delete;
    SpriteRenderer& operator=(const SpriteRenderer&) = delete;

    const std::shared_ptr<SpritePipeline>& pipeline() const { return mPipeline; }
    const std::shared_ptr<platform::GpuDevice>& device() const;

    // The captured screen that lens and backdrop sprites show; null draws them without one.
    // Set by the owner while refraction runs; the next draw picks it up.
    const std::shared_ptr<platform::Texture>& backdrop() const { return mBackdrop; }
    void setBackdrop(std::shared_ptr<platform::Texture> backdrop) {
        mBackdrop = std::move(backdrop);
    }

    // Draws one frame into the layer's next drawable, cleared to transparent, and presents it
    // without waiting for the GPU. `viewSize` is the layer's size in points. An empty list
    // presents a transparent frame. A frame without a drawable, command buffer or encoder is
    // skipped.
    //
    // The renderer remembers which tiles of each of the layer's textures its sprites reached:
    // a texture drawn before is cleared only there (whole when they are a large part of it),
    // and the frame is presented with its damage
    // (the tiles this frame's sprites reach joined with those of the frame on show). A texture
    // it has not drawn, or of another size, is cleared whole; the first frame, and the first
    // after a resize, carry no damage. The renderer takes itself to be the layer's only painter.
    void draw(std::span<const Sprite> sprites, platform::DrawableLayer& layer, Float2 viewSize);

    // Draws the sprites over `background` into a floor(scale x viewSize) picture (BGRA,
    // premultiplied) and waits for it. No value when the scaled size is not at least one pixel
    // each way or the texture, command buffer or encoder cannot be had.
    [[nodiscard]] std::optional<platform::Bitmap> renderImage(std::span<const Sprite> sprites,
                                                              Float2 viewSize, float scale,
                                                              platform::ClearColor background);

    // The next instance buffer in turn, grown when too short, holding a byte copy of `sprites`;
    // null when no buffer can be made. Called once per non-empty frame by the draws above.
    [[nodiscard]] std::shared_ptr<platform::GpuBuffer>
    nextInstanceBuffer(std::span<const Sprite> sprites);
    // Index of the instance buffer used last (the first frame uses 1).
    int frame() const { return mFrame; }
    // Length in bytes of instance buffer `slot`, 0 while it has not been made.
    std::size_t bufferLength(int slot) const;

private:
    struct DrawnTarget {
        std::weak_ptr<platform::Texture> texture;
        TileCoverage coverage; // what the texture holds besides transparent pixels
    };
    static TileCoverage coverageOf(std::span<const Sprite> sprites, Float2 viewSize, int width,
                                   int height);

    void encodeSprites(platform::RenderCommandEncoder& encoder, std::span<const Sprite> sprites,
                       Float2 viewSize, int targetWidth);
    const std::shared_ptr<platform::Texture>& placeholder();

    std::shared_ptr<SpritePipeline> mPipeline;
    std::array<std::shared_ptr<platform::GpuBuffer>, kBufferCount> mBuffers;
    int mFrame = 0;
    std::shared_ptr<platform::Texture> mBackdrop;
    std::shared_ptr<platform::Texture> mPlaceholder;
    // The layer the bookkeeping below belongs to, what each of its textures holds, and what the
    // frame presented last holds.
    std::weak_ptr<platform::DrawableLayer> mLayer;
    std::vector<DrawnTarget> mDrawn;
    std::optional<TileCoverage> mShown;
};

} // namespace tessaly
