#pragma once

#include "Platform/Gpu/Forward.hpp"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tessaly {

class InteractiveScene;

// The textures a renderer makes from one scene's files (SceneAssets::texture), each loaded once
// and kept by file name. A file that could not be loaded is remembered and never asked for again
// for the life of the cache. Main thread only.
class SceneTextureFiles {
public:
    SceneTextureFiles(std::shared_ptr<platform::GpuDevice> device, std::string sceneID);
    ~SceneTextureFiles();

    // The texture of `file` (sRGB colour texels when `colour`), or none when it cannot be loaded.
    // Loaded here and now when not loaded yet.
    std::shared_ptr<platform::Texture> get(const std::string& file, bool colour);
    // The same for a frame of `scene` that can do without it for a moment: a file not loaded yet
    // is read and decoded on a queue of its own while the frame is drawn without it, then made
    // into its texture on the scene's host loop, and every scene that asked for it meanwhile is
    // told to draw again (sceneNeedsDrawing). Where the scene has no host, or its host's loop
    // runs on a manual clock (tests turn it by hand), the file is loaded here and now as by get().
    std::shared_ptr<platform::Texture> request(const std::string& file, bool colour,
                                               const InteractiveScene& scene);
    // Whether a file asked for by request() is still being read.
    bool isLoading() const;
    // Lets go of the loaded textures whose file names `which` picks, or of all of them; the files
    // that failed stay remembered.
    void drop(const std::function<bool(const std::string& file)>& which = {});

    const std::map<std::string, std::shared_ptr<platform::Texture>>& loaded() const {
        return mLoaded;
    }
    const std::set<std::string>& missing() const { return mMissing; }

private:
    struct Pending;
    // Where a decoded file arrives: shared with the queue's work, which finds it gone once this
    // cache is.
    struct Arrivals;

    std::shared_ptr<platform::GpuDevice> mDevice;
    std::string mSceneID;
    std::map<std::string, std::shared_ptr<platform::Texture>> mLoaded;
    std::set<std::string> mMissing;
    std::shared_ptr<Arrivals> mArrivals;
};

} // namespace tessaly
