#pragma once

#include "Platform/Gpu/GpuTypes.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {

class DrawableLayer;
class Texture;

// One frame's target handed out by a DrawableLayer. Present it (directly, or through
// CommandBuffer::present once the frame's work has completed) to show it; dropping it unpresented
// gives its slot back. Main thread only.
class Drawable : public std::enable_shared_from_this<Drawable> {
public:
    Drawable(std::shared_ptr<DrawableLayer> layer, std::shared_ptr<Texture> texture, int slot);
    ~Drawable();
    Drawable(const Drawable&) = delete;
    Drawable& operator=(const Drawable&) = delete;

    const std::shared_ptr<Texture>& texture() const { return mTexture; }
    const std::shared_ptr<DrawableLayer>& layer() const { return mLayer; }
    // Shows the texture in the layer; a second call does nothing. `damage` holds the pixels that
    // differ from the frame presented before; none given means every pixel may have changed.
    void present(std::optional<std::vector<PixelRect>> damage = std::nullopt);
    bool isPresented() const { return mPresented; }

private:
    std::shared_ptr<DrawableLayer> mLayer;
    std::shared_ptr<Texture> mTexture;
    int mSlot = 0;
    bool mPresented = false;
};

} // namespace tessaly::platform
