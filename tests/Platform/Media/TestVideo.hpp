#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <filesystem>
#include <vector>

namespace tessaly::testing {

// Writes a small MPEG-4 video (any container FFmpeg picks from the file name): one frame per
// colour, each frame filled with it, at `framesPerSecond`. Throws std::runtime_error on failure.
void writeTestVideo(const std::filesystem::path& path, int width, int height, int framesPerSecond,
                    const std::vector<platform::Rgba8>& frameColours);

// Writes one second of 16-bit PCM silence as a WAV file: a media file without video.
void writeSilentWav(const std::filesystem::path& path);

} // namespace tessaly::testing
