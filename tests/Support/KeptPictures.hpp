#pragma once

// Pictures a test renders for a person to look at: kept only when TESSALY_RENDER_DIR names a
// folder, so a test run writes nothing outside its temporary folders.

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tessaly::testing {

// Writes `picture` as the PNG `name` into the TESSALY_RENDER_DIR folder; nothing when it is unset.
inline void keepPicture(const std::string& name, const platform::Bitmap& picture) {
    const char* folder = std::getenv("TESSALY_RENDER_DIR");
    if (!folder || !*folder) return;
    platform::writeImageFile(std::filesystem::path(folder) / name, picture, platform::ImageFormat::png);
}

} // namespace tessaly::testing
