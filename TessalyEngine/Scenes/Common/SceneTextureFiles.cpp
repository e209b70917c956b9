#include "TessalyEngine/Scenes/Common/SceneTextureFiles.hpp"

#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"

#include <utility>

namespace tessaly {

SceneTextureFiles::SceneTextureFiles(std::shared_ptr<platform::GpuDevice> device,
                                     std::string sceneID)
    : mDevice(std::move(device)), mSceneID(std::move(sceneID)) {}

SceneTextureFiles::~SceneTextureFiles() = default;

std::shared_ptr<platform::Texture> SceneTextureFiles::get(const std::string& file, bool colour) {
    if (const auto found = mLoaded.find(file); found != mLoaded.end()) return found->second;
    if (mMissing.contains(file)) return nullptr;
    auto texture = SceneAssets::texture(mDevice, mSceneID, file, colour);
    if (texture)
        mLoaded[file] = texture;
    else
        mMissing.insert(file);
    return texture;
}

void SceneTextureFiles::drop(const std::function<bool(const std::string& file)>& which) {
    if (!which) {
        mLoaded.clear();
        return;
    }
    std::erase_if(mLoaded, [&](const auto& entry) { return which(entry.first); });
}

} // namespace tessaly
