#pragma once

#include "Platform/Gpu/Forward.hpp"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tessaly {

// The textures a renderer makes from one scene's files (SceneAssets::texture), each loaded once
// and kept by file name. A file that could not be loaded is remembered and never asked for again
// for the life of the cache. Main thread only.
class SceneTextureFiles {
public:
    SceneTextureFiles(std::shared_ptr<platform::GpuDevice> device, std::string sceneID);
    ~SceneTextureFiles();

    // The texture of `file` (sRGB colour texels when `colour`), or none when it cannot be loaded.
    std::shared_ptr<platform::Texture> get(const std::string& file, bool colour);
    // Lets go of the loaded textures whose file names `which` picks, or of all of them; the files
    // that failed stay remembered.
    void drop(const std::function<bool(const std::string& file)>& which = {});

    const std::map<std::string, std::shared_ptr<platform::Texture>>& loaded() const {
        return mLoaded;
    }
    const std::set<std::string>& missing() const { return mMissing; }

private:
    std::shared_ptr<platform::GpuDevice> mDevice;
    std::string mSceneID;
    std::map<std::string, std::shared_ptr<platform::Texture>> mLoaded;
    std::set<std::string> mMissing;
};

} // namespace tessaly
