#pragma once

#include "Platform/Gpu/GpuTypes.hpp"
#include "Platform/Graphics/Bitmap.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {

// A layer whose pictures are drawn on the CPU into one picture that stays: its painter draws
// each frame over the one on show (premultiplied BGRA) and presents it with the pixels that
// changed, so a window server sends only those and nothing is read back from a GPU. Frames
// presented between two sends add up their damage at the window server. Main thread only.
class PixelLayer : public std::enable_shared_from_this<PixelLayer> {
public:
    static std::shared_ptr<PixelLayer> make() { return std::make_shared<PixelLayer>(); }

    // In pixels; a new size starts from a transparent picture, and its first present counts as
    // changing every pixel. Sizes below 1 x 1 are taken as 1 x 1.
    void setSize(int width, int height);
    int width() const { return mPixels.width(); }
    int height() const { return mPixels.height(); }

    // The picture to draw into, which is also the frame on show once presented.
    Bitmap& pixels() { return mPixels; }
    const Bitmap& pixels() const { return mPixels; }

    // Shows what the picture holds now. `damage` holds the pixels that differ from the frame
    // presented before; none means any may (always so for the first frame of a size).
    void present(std::optional<std::vector<PixelRect>> damage = std::nullopt);
    // The damage of the last present, as above.
    const std::optional<std::vector<PixelRect>>& presentedDamage() const { return mPresentedDamage; }
    // Frames presented since the layer was made.
    std::uint64_t presentedFrames() const { return mPresentedFrames; }
    // Called after every present (set by the window that shows the layer).
    void setPresentHandler(std::function<void()> handler) { mPresentHandler = std::move(handler); }

    // The frame on show as a picture (empty before the first present).
    Bitmap readBack() const { return mPresentedFrames > 0 ? mPixels : Bitmap(); }

private:
    Bitmap mPixels;
    bool mFreshSize = true;
    std::optional<std::vector<PixelRect>> mPresentedDamage;
    std::uint64_t mPresentedFrames = 0;
    std::function<void()> mPresentHandler;
};

} // namespace tessaly::platform
