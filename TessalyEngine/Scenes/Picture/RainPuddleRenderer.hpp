#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Common/SceneStates.hpp"
#include "TessalyEngine/Scenes/Picture/ScenePictureCache.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <cstdint>
#include <map>
#include <memory>

namespace tessaly {

class RainPuddleScene;

// Draws a RainPuddleScene in one full-screen pass: the picture under the water bent by the
// slopes of the height field, mixed with the water's colour and lit on the crests. One renderer
// serves every puddle view. Main thread only.
class RainPuddleRenderer final : public SceneRenderer {
public:
    // Throws GpuError when the pipeline cannot be made; PictureRendererError("tessaly.puddle", 1)
    // without a placeholder, 2 without the flat-water texture.
    RainPuddleRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                       platform::PixelFormat format, platform::PixelFormat depth, int sampleCount);
    ~RainPuddleRenderer() override;

    void draw(InteractiveScene& scene, platform::RenderCommandEncoder& encoder,
              platform::Size pixelSize) override;
    void releaseResources(const InteractiveScene& scene) override;
    bool isComplete(const InteractiveScene& scene) const override;

    // A height as stored in the signed 16-bit heights texture (heights beyond ±2 are clipped).
    static std::int16_t encodeHeight(float height);

    using Cache = ScenePictureCache<std::shared_ptr<platform::Texture>, platform::Bitmap>;
    const Cache& cache() const { return *mCache; }
    int heightUploads() const { return mHeightUploads; }

private:
    struct SceneState;
    std::shared_ptr<platform::Texture> upload(const RainPuddleScene& scene, SceneState& state);

    std::shared_ptr<platform::GpuDevice> mDevice;
    std::shared_ptr<platform::RenderPipelineState> mPipeline;
    std::shared_ptr<platform::DepthStencilState> mFlat;
    std::shared_ptr<platform::SamplerState> mSampler;
    std::shared_ptr<platform::SamplerState> mGridSampler;
    std::shared_ptr<platform::Texture> mPlaceholder;
    std::shared_ptr<platform::Texture> mNoWaves;
    std::shared_ptr<Cache> mCache;
    SceneStates<SceneState> mStates;
    int mHeightUploads = 0;
};

} // namespace tessaly
