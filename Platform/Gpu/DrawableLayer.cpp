/*
 * Rotates three texture slots between drawables in flight and the frame on show. nextDrawable
 * marks a free slot busy and counts it in flight; presenting makes that slot the front one and
 * frees the previous front, while dropping a drawable unpresented frees its slot directly. A
 * texture is made only when its slot is handed out and the one there is missing or no longer
 * matches the layer's size and format. The busy mark keeps a texture from being dropped or handed
 * out again, so the front slot keeps it too.
 */
#include "Platform/Gpu/DrawableLayer.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/Drawable.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"

#include <algorithm>

namespace tessaly::platform {

std::shared_ptr<DrawableLayer> DrawableLayer::make(std::shared_ptr<GpuDevice> device,
                                                   PixelFormat format) {
    return std::make_shared<DrawableLayer>(std::move(device), format);
}

DrawableLayer::DrawableLayer(std::shared_ptr<GpuDevice> device, PixelFormat format)
    : mDevice(std::move(device)), mFormat(format) {
    verify(mDevice != nullptr, "a drawable layer has a device");
    verify(pixelFormatInfo(format).isColorRenderable, "a drawable layer has a colour format");
}

void DrawableLayer::setPixelFormat(PixelFormat format) {
    verify(pixelFormatInfo(format).isColorRenderable, "a drawable layer has a colour format");
    if (format == mFormat) return;
    mFormat = format;
    dropTextures();
}

void DrawableLayer::setDrawableSize(int width, int height) {
    if (width == mWidth && height == mHeight) return;
    // Negative sizes become 0, for which nextDrawable returns null.
    mWidth = std::max(0, width);
    mHeight = std::max(0, height);
    dropTextures();
}

// Forgets the idle textures; those on show or in flight stay with their drawables until then.
void DrawableLayer::dropTextures() {
    for (std::size_t slot = 0; slot < mTextures.size(); ++slot)
        if (!mSlotBusy[slot]) mTextures[slot].reset();
}

std::shared_ptr<Drawable> DrawableLayer::nextDrawable() {
    // Past this check at most one other drawable is in flight, and at most one frame is on show,
    // so one of the three slots is free.
    if (mWidth <= 0 || mHeight <= 0 || mInFlight >= kMaximumDrawablesInFlight) return nullptr;
    for (std::size_t slot = 0; slot < mTextures.size(); ++slot) {
        if (mSlotBusy[slot]) continue;
        auto& texture = mTextures[slot];
        if (!texture || texture->width() != mWidth || texture->height() != mHeight ||
            texture->pixelFormat() != mFormat) {
            auto descriptor = TextureDescriptor::texture2D(mFormat, mWidth, mHeight, false);
            descriptor.usage = TextureUsage::renderTarget | TextureUsage::shaderRead;
            descriptor.storageMode = StorageMode::privateStorage;
            texture = mDevice->makeTexture(descriptor);
            // Returns before the slot is marked or counted, so it stays free for another try.
            if (!texture) return nullptr;
        }
        mSlotBusy[slot] = true;
        ++mInFlight;
        return std::make_shared<Drawable>(shared_from_this(), texture, static_cast<int>(slot));
    }
    return nullptr;
}

void DrawableLayer::drawablePresented(int slot, std::optional<std::vector<PixelRect>> damage) {
    const auto texture = mTextures[slot];
    // Damage compares two frames of one size: against anything else every pixel has changed.
    const auto& before = mFrontSlot >= 0 ? mTextures[mFrontSlot] : nullptr;
    if (!before || before->width() != texture->width() || before->height() != texture->height() ||
        before->pixelFormat() != texture->pixelFormat())
        damage.reset();
    if (damage) {
        // Kept inside the frame, empty rectangles dropped.
        std::erase_if(*damage, [&](PixelRect& rect) {
            // In a frame 100 wide, x = -10 with width 30 gives left 0 and right 20, so width 20; x
            // = 120 gives left and right 100, so width 0. Using left as the lower bound of right
            // keeps the width from going negative.
            const int left = std::clamp(rect.x, 0, texture->width());
            const int top = std::clamp(rect.y, 0, texture->height());
            const int right = std::clamp(rect.x + std::max(0, rect.width), left, texture->width());
            const int bottom = std::clamp(rect.y + std::max(0, rect.height), top, texture->height());
            rect = {.x = left, .y = top, .width = right - left, .height = bottom - top};
            return rect.width == 0 || rect.height == 0;
        });
    }
    // Stored before the handler runs, so that it reads this frame's damage. An empty list means no
    // pixel changed, unlike no value.
    mPresentedDamage = std::move(damage);
    // The old front slot is freed only now that another frame replaces it; the new one stays busy
    // while on show.
    if (mFrontSlot >= 0 && mFrontSlot != slot) mSlotBusy[mFrontSlot] = false;
    mFrontSlot = slot;
    --mInFlight;
    // A frame of an older size or format still shows until the next one replaces it.
    if (mPresentHandler) mPresentHandler(texture);
}

void DrawableLayer::drawableReleased(int slot) {
    if (slot != mFrontSlot) mSlotBusy[slot] = false;
    --mInFlight;
}

void DrawableLayer::setPresentHandler(
    std::function<void(const std::shared_ptr<Texture>&)> handler) {
    mPresentHandler = std::move(handler);
}

std::shared_ptr<Texture> DrawableLayer::presentedTexture() const {
    return mFrontSlot >= 0 ? mTextures[mFrontSlot] : nullptr;
}

Bitmap DrawableLayer::readBack() const {
    const auto texture = presentedTexture();
    return texture ? texture->readBitmap() : Bitmap{};
}

} // namespace tessaly::platform
