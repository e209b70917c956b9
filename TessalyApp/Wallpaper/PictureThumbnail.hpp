#pragma once

#include <filesystem>
#include <memory>

namespace tessaly::platform {
class Bitmap;
class IsolatedDecoder;
}

namespace tessaly {

// The picture in `file` decoded by `decoder` at most `maxPixels` on its longer side, premultiplied
// BGRA, for previews of a wallpaper's still; none when the file is not a picture (a video file, a
// damaged file). Decodes on the caller's thread.
std::shared_ptr<const platform::Bitmap> pictureThumbnail(platform::IsolatedDecoder& decoder,
                                                         const std::filesystem::path& file, int maxPixels);

} // namespace tessaly
