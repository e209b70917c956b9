#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/UI/AnyView.hpp"

#include <memory>
#include <optional>

namespace tessaly::platform {

enum class ContentMode { fit, fill };

// A bitmap shown at its own size (`pixelsPerPoint` pixels to a point), or, once resizable,
// stretched to the frame it is offered; with an aspect ratio it fits inside the offer or fills it
// (overflowing; clip it to cut the rest).
class Image : public AnyView {
public:
    explicit Image(std::shared_ptr<const Bitmap> bitmap, double pixelsPerPoint = 1);

    [[nodiscard]] Image resizable() const;
    [[nodiscard]] Image aspectRatio(ContentMode mode) const;
    [[nodiscard]] Image scaledToFit() const { return aspectRatio(ContentMode::fit); }
    [[nodiscard]] Image scaledToFill() const { return aspectRatio(ContentMode::fill); }
    [[nodiscard]] Image interpolation(InterpolationQuality quality) const;

    struct Options {
        double pixelsPerPoint = 1;
        bool resizable = false;
        std::optional<ContentMode> contentMode = std::nullopt;
        InterpolationQuality quality = InterpolationQuality::high;
    };

private:
    Image(std::shared_ptr<const Bitmap> bitmap, Options options);
    std::shared_ptr<const Bitmap> mBitmap;
    Options mOptions;
};

} // namespace tessaly::platform
