/*
 * Reports its slot to the layer once, either as presented or, on destruction, as released.
 */
#include "Platform/Gpu/Drawable.hpp"

#include "Platform/Gpu/DrawableLayer.hpp"

namespace tessaly::platform {

Drawable::Drawable(std::shared_ptr<DrawableLayer> layer, std::shared_ptr<Texture> texture, int slot)
    : mLayer(std::move(layer)), mTexture(std::move(texture)), mSlot(slot) {}

Drawable::~Drawable() {
    if (!mPresented) mLayer->drawableReleased(mSlot);
}

void Drawable::present(std::optional<std::vector<PixelRect>> damage) {
    if (mPresented) return;
    // Set before the layer is called, so a present made from its handler returns at once.
    mPresented = true;
    mLayer->drawablePresented(mSlot, std::move(damage));
}

} // namespace tessaly::platform
