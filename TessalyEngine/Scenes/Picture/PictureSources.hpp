#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "TessalyEngine/Scenes/Picture/ScenePictureMaking.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Where the picture renderers' loads find their files, and how a decoded picture becomes a
// texture.
namespace tessaly::platform {
class IsolatedDecoder;
}

namespace tessaly::PictureSources {

using File = std::optional<std::filesystem::path>;

// A load's decode closure for a picture id: the chosen picture, else the desktop picture (not
// for "desktop" itself), else no file (the maker's gradient). The files are resolved when the
// closure is made, on the main thread; `make` runs on the loader queue, reading the files with
// `decoder` (which the load holds while it runs).
template <typename Decoded>
std::function<std::function<std::optional<Decoded>()>(const std::string&, int, int)>
withDesktopFallback(std::shared_ptr<platform::IsolatedDecoder> decoder,
                    std::optional<Decoded> (*make)(platform::IsolatedDecoder&, const File&, int, int)) {
    return [decoder = std::move(decoder), make](const std::string& id, int width, int height) {
        const File wanted = ScenePictures::resolve(id);
        const File fallback = id == "desktop" ? std::nullopt : ScenePictures::resolve("desktop");
        return [decoder, make, wanted, fallback, width, height]() -> std::optional<Decoded> {
            std::optional<Decoded> made;
            if (wanted) made = make(*decoder, wanted, width, height);
            if (!made && fallback) made = make(*decoder, fallback, width, height);
            if (!made) made = make(*decoder, std::nullopt, width, height);
            return made;
        };
    };
}

// Uploads a decoded picture as an sRGB texture on the main thread; none when the device is gone
// or refuses it.
inline std::function<std::optional<std::shared_ptr<platform::Texture>>(platform::Bitmap&&)>
uploader(const std::shared_ptr<platform::GpuDevice>& device) {
    std::weak_ptr<platform::GpuDevice> weak = device;
    return [weak](platform::Bitmap&& bitmap) -> std::optional<std::shared_ptr<platform::Texture>> {
        auto texture = ScenePictureMaking::texture(weak.lock(), bitmap);
        if (!texture) return std::nullopt;
        return texture;
    };
}

} // namespace tessaly::PictureSources
