#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <filesystem>
#include <optional>

namespace tessaly::platform {

// Draws an SVG file (through librsvg) scaled to fit a new transparent bitmap of the given size,
// centred, keeping its aspect ratio. None when the file cannot be read or parsed, or for a size
// below one pixel. Any thread.
[[nodiscard]] std::optional<Bitmap> renderSvgFile(const std::filesystem::path& path, int width, int height);

} // namespace tessaly::platform
