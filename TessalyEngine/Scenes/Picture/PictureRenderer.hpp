#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "TessalyEngine/Scenes/Common/SceneStates.hpp"
#include "TessalyEngine/Scenes/Common/SnapshotScene.hpp"
#include "TessalyEngine/Scenes/Picture/ScenePictureCache.hpp"

#include <memory>
#include <string>
#include <utility>

namespace tessaly::platform {
class IsolatedDecoder;
}

namespace tessaly {

// What every picture-scene renderer holds besides its pipelines: the device, a depth state that
// neither tests nor writes depth, the placeholder drawn where the picture is not there yet, and
// the decoder its pictures (the user's files) are read with.
class PictureRendererParts {
protected:
    // Throws PictureRendererError(domain, 1) when there is no placeholder.
    PictureRendererParts(const std::shared_ptr<platform::GpuDevice>& device,
                         const std::string& domain,
                         std::shared_ptr<platform::Texture> placeholder,
                         std::shared_ptr<platform::IsolatedDecoder> decoder);
    ~PictureRendererParts();

    std::shared_ptr<platform::GpuDevice> mDevice;
    std::shared_ptr<platform::IsolatedDecoder> mDecoder;
    std::shared_ptr<platform::DepthStencilState> mFlat;
    std::shared_ptr<platform::Texture> mPlaceholder;
};

// What a picture renderer that keeps nothing of its own per scene keeps.
struct NoPictureSceneState {};

// The base of the renderers of scenes drawn over a picture: the picture cache (loads on the
// queue "<domain>.picture"), the `State` kept per scene, and releasing both with the scene.
template <class Scene, class Picture = std::shared_ptr<platform::Texture>,
          class Decoded = platform::Bitmap, class State = NoPictureSceneState>
class PictureRenderer : public SnapshotRenderer<Scene>, protected PictureRendererParts {
public:
    using Cache = ScenePictureCache<Picture, Decoded>;

    void releaseResources(const InteractiveScene& scene) override {
        mStates.release(scene);
        mCache->release(scene);
    }
    bool isComplete(const InteractiveScene& scene) const override {
        return mCache->isComplete(scene);
    }
    const Cache& cache() const { return *mCache; }

protected:
    PictureRenderer(const std::shared_ptr<platform::GpuDevice>& device, const std::string& domain,
                    std::shared_ptr<platform::Texture> placeholder,
                    std::shared_ptr<platform::IsolatedDecoder> decoder, typename Cache::Finish finish)
        : PictureRendererParts(device, domain, std::move(placeholder), std::move(decoder)),
          mCache(std::make_shared<Cache>(ScenePictureMaking::loaderQueue(domain + ".picture"),
                                         std::move(finish))) {}

    std::shared_ptr<Cache> mCache;
    SceneStates<State> mStates;
};

} // namespace tessaly
