#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <filesystem>
#include <functional>

// Encodes frames drawn by `frame(index)` (all of one size, even width and height) into an H.264
// MP4 file at `framesPerSecond`. Throws std::runtime_error with FFmpeg's words.
void encodeVideo(const std::filesystem::path& path, int width, int height, int frameCount, int framesPerSecond,
                 const std::function<tessaly::platform::Bitmap(int index)>& frame);
