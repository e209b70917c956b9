/*
 * Builds a view that measures and draws a bitmap. Each Image keeps its bitmap and options beside
 * the immutable description made from them, so a modifier copies the options, changes one and
 * constructs a new Image. Layout asks the description for a size; drawing then stretches the
 * bitmap over whatever bounds result, without checking proportions again.
 */
#include "Platform/UI/Image.hpp"

#include "Platform/UI/ViewNode.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

namespace {

class ImageDescription final : public ViewDescription {
public:
    ImageDescription(std::shared_ptr<const Bitmap> bitmap, Image::Options options)
        : mBitmap(std::move(bitmap)), mOptions(options) {}

    Size sizeThatFits(ViewNode&, ProposedSize p) const override {
        const Size natural = naturalSize();
        if (!mOptions.resizable) return natural;
        if (!mOptions.contentMode) return p.replacingUnspecified(natural);
        // Keeps the aspect divisions below from dividing by zero.
        if (natural.width <= 0 || natural.height <= 0) return {};
        const double aspect = natural.width / natural.height;
        if (!p.width && !p.height) return natural;
        if (!p.width) return {*p.height * aspect, *p.height};
        if (!p.height) return {*p.width, *p.width / aspect};
        const double sx = *p.width / natural.width, sy = *p.height / natural.height;
        // A 200x100 image offered 100x100 has scales 0.5 and 1: fit gives 100x50, fill 200x100.
        const double scale = *mOptions.contentMode == ContentMode::fit ? std::min(sx, sy) : std::max(sx, sy);
        // Fit survives one infinite axis because min picks the finite scale; otherwise the offer
        // is returned as it is, infinity included.
        if (!std::isfinite(scale)) return p.replacingUnspecified(natural);
        return {natural.width * scale, natural.height * scale};
    }

    void draw(ViewNode&, DrawContext& context) const override {
        if (!mBitmap || mBitmap->isEmpty()) return;
        ImageDrawOptions options;
        options.quality = mOptions.quality;
        context.list.add(ImageRecord{mBitmap, context.bounds, options});
    }

private:
    Size naturalSize() const {
        if (!mBitmap) return {};
        return {mBitmap->width() / mOptions.pixelsPerPoint, mBitmap->height() / mOptions.pixelsPerPoint};
    }

    std::shared_ptr<const Bitmap> mBitmap;
    Image::Options mOptions;
};

} // namespace

Image::Image(std::shared_ptr<const Bitmap> bitmap, double pixelsPerPoint)
    : Image(std::move(bitmap), Options{.pixelsPerPoint = pixelsPerPoint}) {}

// The base is initialized first, so it must copy the pointer; moving there would leave mBitmap
// null.
Image::Image(std::shared_ptr<const Bitmap> bitmap, Options options)
    : AnyView(std::make_shared<ImageDescription>(bitmap, options)), mBitmap(std::move(bitmap)), mOptions(options) {}

Image Image::resizable() const {
    Options options = mOptions;
    options.resizable = true;
    return Image(mBitmap, options);
}

// Changes the size only together with resizable(), in either order.
Image Image::aspectRatio(ContentMode mode) const {
    Options options = mOptions;
    options.contentMode = mode;
    return Image(mBitmap, options);
}

Image Image::interpolation(InterpolationQuality quality) const {
    Options options = mOptions;
    options.quality = quality;
    return Image(mBitmap, options);
}

} // namespace tessaly::platform
