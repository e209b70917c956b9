#pragma once

#include "Platform/Gpu/GpuTypes.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/Sprite.hpp"
#include "TessalyEngine/Overlay/SpriteDamage.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tessaly::platform {
class GpuDevice;
class PixelLayer;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

// Draws weather sprites on the CPU, looking as the sprite shader draws them (lens and backdrop
// sprites without a captured screen: the CPU has none). For machines whose GPU is a software
// rasteriser, where reading GPU frames back costs more than drawing the few pixels that change.
//
// Frames go into a pixel layer's picture, which keeps the frame on show: each frame finds the
// sprites that differ from the frame before (moved, changed, new or gone; a sprite that stays
// the same in the same order costs nothing), clears only the boxes they cover and draws every
// sprite that reaches those boxes again, clipped to them. The frame is presented with those
// boxes as its damage, so snow lying still on the ground is drawn once and again only where it
// changes. One thread (the main thread in the application).
class SoftwareSpriteRenderer {
public:
    // Whether weather shown on `server` is drawn on the CPU: as TESSALY_WEATHER_SPRITES says
    // ("cpu" or "gpu"), else where the window server prefers CPU frames and no GPU device was
    // chosen.
    static bool preferred(const platform::WindowServer* server,
                          const std::shared_ptr<platform::GpuDevice>& device);

    // Damage is kept in tiles this many pixels wide: close to the sprites' own boxes.
    static constexpr int kTileSize = 4;
    // More damaged rectangles than this are joined across gaps in their rows (window servers
    // join them further into as many as pay to send).
    static constexpr std::size_t kMaximumRects = 4096;

    // Draws one frame of `sprites` into the layer's picture and presents it. `viewSize` is the
    // layer's size in points. The first frame, the first after the layer, its size or the view
    // size changed, is drawn whole and presented without damage.
    void draw(std::span<const Sprite> sprites, platform::PixelLayer& layer, Float2 viewSize);

    // Forgets the frame on show: the next draw is whole.
    void reset();

    // The opaque picture the sprites are drawn over instead of clear pixels (premultiplied BGRA;
    // scaled to the layer by nearest pixel when its size differs), or null for clear. Where
    // nothing blends a transparent window with what lies behind it, the weather shows over the
    // desktop's own picture this way. A change makes the next draw whole.
    void setBackdrop(std::shared_ptr<const platform::Bitmap> backdrop);
    const std::shared_ptr<const platform::Bitmap>& backdrop() const { return mBackdrop; }

    // The sprites over `background` in a floor(scale x viewSize) picture (BGRA, premultiplied).
    // No value when the scaled size is not at least one pixel each way.
    [[nodiscard]] static std::optional<platform::Bitmap>
    renderImage(std::span<const Sprite> sprites, Float2 viewSize, float scale,
                platform::ClearColor background);

    // Draws the sprites in order over what `target` holds (premultiplied BGRA), only inside
    // `clip`; `viewSize` in points spans the whole target.
    static void drawSprites(std::span<const Sprite> sprites, platform::Bitmap& target, Float2 viewSize,
                            const platform::PixelRect& clip);

private:
    // Marks in `damage` the boxes of the sprites of this frame and of the one on show that
    // differ between the two; false when some box cannot be told (the whole frame is damaged).
    bool markChanges(std::span<const Sprite> sprites, TileCoverage& damage, float scaleX,
                     float scaleY);

    // Clears `rect` of the target to the backdrop, or to clear pixels without one.
    void clear(platform::Bitmap& target, const platform::PixelRect& rect) const;

    std::shared_ptr<const platform::Bitmap> mBackdrop;
    std::weak_ptr<platform::PixelLayer> mLayer;
    int mWidth = 0, mHeight = 0;
    Float2 mViewSize;
    std::vector<Sprite> mShown; // the sprites of the frame on show
    // Hashes and indices of the sprites on show and of those being drawn, sorted.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> mShownKeys, mKeys;
    // Reused from frame to frame.
    std::vector<std::int32_t> mMatch, mTileRect, mStamp;
    std::vector<std::uint8_t> mShownKept;
};

} // namespace tessaly
