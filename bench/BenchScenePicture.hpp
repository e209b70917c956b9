#pragma once

// The picture the scene benchmarks draw over: a 1600 x 1000 gradient with a checker, written once
// into the temporary folder.

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

#include <cstdint>
#include <filesystem>

namespace tessaly::bench {

inline const std::filesystem::path& scenePictureFile() {
    static const std::filesystem::path path = [] {
        const auto file = std::filesystem::temp_directory_path() / "tessaly-picture-bench.png";
        platform::Bitmap bitmap(1600, 1000,
                                {platform::PixelLayout::rgba, platform::AlphaMode::straight});
        for (int y = 0; y < 1000; ++y)
            for (int x = 0; x < 1600; ++x)
                bitmap.setPixel(x, y, {std::uint8_t(x * 255 / 1600), std::uint8_t(y * 255 / 1000),
                                       std::uint8_t(((x / 40 + y / 40) % 2) * 200), 255});
        platform::writeImageFile(file, bitmap, platform::ImageFormat::png);
        return file;
    }();
    return path;
}

} // namespace tessaly::bench
