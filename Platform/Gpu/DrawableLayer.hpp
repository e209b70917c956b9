#pragma once

#include "Platform/Gpu/GpuTypes.hpp"
#include "Platform/Gpu/PixelFormat.hpp"
#include "Platform/Graphics/Bitmap.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {

class Drawable;
class GpuDevice;
class Texture;

// A layer whose pictures are drawn by the GPU: it hands out the next drawable (at most two in
// flight at once), and shows the last presented one. The window the layer belongs to learns of
// each presented frame through the present handler; anyone can read the frame on show back.
// Main thread only.
class DrawableLayer : public std::enable_shared_from_this<DrawableLayer> {
public:
    static constexpr int kMaximumDrawablesInFlight = 2;

    static std::shared_ptr<DrawableLayer> make(std::shared_ptr<GpuDevice> device,
                                               PixelFormat format = PixelFormat::bgra8Unorm);
    DrawableLayer(std::shared_ptr<GpuDevice> device, PixelFormat format);

    const std::shared_ptr<GpuDevice>& device() const { return mDevice; }
    PixelFormat pixelFormat() const { return mFormat; }
    void setPixelFormat(PixelFormat format);
    // In pixels; drawables of an older size are not handed out again.
    void setDrawableSize(int width, int height);
    int drawableWidth() const { return mWidth; }
    int drawableHeight() const { return mHeight; }

    // The next drawable, or null when two are in flight, the size is empty or no texture can
    // be made.
    [[nodiscard]] std::shared_ptr<Drawable> nextDrawable();
    int drawablesInFlight() const { return mInFlight; }

    // Called with the texture of every presented frame (set by the window that shows the layer).
    void setPresentHandler(std::function<void(const std::shared_ptr<Texture>&)> handler);
    // The frame on show, or null before the first present.
    std::shared_ptr<Texture> presentedTexture() const;
    // The pixels in which the frame on show differs from the one shown before it, as its
    // presenter told; no value when every pixel may differ (no damage given, the first frame, or
    // a frame of another size). Read by the present handler to send only what changed.
    const std::optional<std::vector<PixelRect>>& presentedDamage() const { return mPresentedDamage; }
    // The frame on show as a picture (empty before the first present).
    Bitmap readBack() const;

private:
    friend class Drawable;
    void drawablePresented(int slot, std::optional<std::vector<PixelRect>> damage);
    void drawableReleased(int slot);
    void dropTextures();

    std::shared_ptr<GpuDevice> mDevice;
    PixelFormat mFormat;
    int mWidth = 0;
    int mHeight = 0;
    // Two in flight plus the one on show.
    std::array<std::shared_ptr<Texture>, kMaximumDrawablesInFlight + 1> mTextures;
    std::array<bool, kMaximumDrawablesInFlight + 1> mSlotBusy{};
    int mFrontSlot = -1;
    std::optional<std::vector<PixelRect>> mPresentedDamage;
    int mInFlight = 0;
    std::function<void(const std::shared_ptr<Texture>&)> mPresentHandler;
};

} // namespace tessaly::platform
