/*
 * Builds a source that maps a scene id to a picture file in a folder and decodes it anew at each
 * request, answering null when there is no readable picture.
 */
#include "TessalyApp/Now/SceneStillSource.hpp"

#include "Platform/Graphics/ImageCodec.hpp"

#include <algorithm>

namespace tessaly {

std::string SceneStillSource::fileName(const std::string& sceneID) { return "scene-" + sceneID + "-native.png"; }

SceneStillSource SceneStillSource::folder(std::filesystem::path folder) {
    return {.picture = [folder = std::move(folder)](const std::string& sceneID) -> Picture {
        const bool plain = !sceneID.empty() && std::ranges::all_of(sceneID, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        });
        if (!plain) return nullptr;
        const auto path = folder / fileName(sceneID);
        // The error_code overload keeps a file system error from throwing; it counts as no file.
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) return nullptr;
        try {
            return std::make_shared<const platform::Bitmap>(platform::decodeImageFile(path));
        } catch (const std::exception&) {
            return nullptr;
        }
    }};
}

} // namespace tessaly
