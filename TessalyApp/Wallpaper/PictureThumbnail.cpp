/*
 * Decodes one picture file through the isolated decoder into a shared, read-only bitmap and
 * reports a decoder's ImageError as a null pointer.
 */
#include "TessalyApp/Wallpaper/PictureThumbnail.hpp"

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

namespace tessaly {

std::shared_ptr<const platform::Bitmap> pictureThumbnail(platform::IsolatedDecoder& decoder,
                                                         const std::filesystem::path& file, int maxPixels) {
    // Only ImageError becomes null; another exception, such as a failed allocation, passes on to
    // the caller.
    try {
        return std::make_shared<const platform::Bitmap>(decoder.decodeFile(
            file, {.maxPixelSize = maxPixels, .layout = platform::PixelLayout::bgra,
                   .alphaMode = platform::AlphaMode::premultiplied}));
    } catch (const platform::ImageError&) {
        return nullptr; // not a picture (a video file, a damaged file): no preview
    }
}

} // namespace tessaly
