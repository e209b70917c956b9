#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tessaly {

// Where views drawn into a picture (no GPU stage, no running wallpaper) take a scene's still
// from: the customiser's stage and the Now page's preview both ask it, so a run that draws the
// documentation pictures points both at the folder it writes to. An empty source answers none.
struct SceneStillSource {
    using Picture = std::shared_ptr<const platform::Bitmap>;

    std::function<Picture(const std::string& sceneID)> picture;

    Picture operator()(const std::string& sceneID) const { return picture ? picture(sceneID) : nullptr; }

    // The file name a scene's still has in such a folder: "scene-<id>-native.png".
    static std::string fileName(const std::string& sceneID);
    // Reads "<folder>/scene-<id>-native.png" (the folder relative to the working directory when
    // it is relative). Ids other than lower-case letters, digits and dashes find nothing, so an
    // id never reaches outside the folder; a missing or unreadable file answers none.
    static SceneStillSource folder(std::filesystem::path folder);
};

} // namespace tessaly
