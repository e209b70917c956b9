#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace tessaly {

// The application icon, "AppIcon.png" in the resource folder, at the pixel size a caller needs.
namespace AppIcon {

// An icon image: its pixels and the size in points it was made for.
struct Image {
    platform::Bitmap bitmap;
    double points = 0;
};

// The icon file; none when the resource folder has none.
std::optional<std::filesystem::path> url();
// The pixel size decoded for a request: 32-pixel steps, 32 to 1024.
int pixelSize(double points, double scale);
// The icon decoded with its longest side at most `pixels`; none without an icon file.
std::optional<platform::Bitmap> decoded(int pixels);
// The icon for `points` x `points` at `scale`. Images of 256 px or less are cached by point size
// and scale, so a cached image always has the point size asked for.
std::shared_ptr<const Image> image(double points, double scale);

} // namespace AppIcon

} // namespace tessaly
