#pragma once

#include <filesystem>
#include <memory>

namespace tessaly::platform {
class Bitmap;
}

namespace tessaly {

// The picture in `file` decoded at most `maxPixels` on its longer side, premultiplied BGRA, for
// previews of a wallpaper's still; none when the file is not a picture (a video file, a damaged
// file). Decodes on the caller's thread.
std::shared_ptr<const platform::Bitmap> pictureThumbnail(const std::filesystem::path& file, int maxPixels);

} // namespace tessaly
