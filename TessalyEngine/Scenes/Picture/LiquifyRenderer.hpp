#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Common/SceneStates.hpp"
#include "TessalyEngine/Scenes/Picture/ScenePictureCache.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <cstdint>
#include <map>
#include <memory>

namespace tessaly {

class LiquifyScene;

// Draws a LiquifyScene in one full-screen pass: the picture read through the scene's offset
// field, and where the field is disturbed, lit like the surface of a thick liquid. One renderer
// serves every liquify view. Main thread only.
class LiquifyRenderer final : public SceneRenderer {
public:
    // Throws GpuError when the pipeline cannot be made; PictureRendererError("tessaly.liquify",
    // 1) without a placeholder, 2 without the zero-offset texture.
    LiquifyRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                    platform::PixelFormat format, platform::PixelFormat depth, int sampleCount);
    ~LiquifyRenderer() override;

    void draw(InteractiveScene& scene, platform::RenderCommandEncoder& encoder,
              platform::Size pixelSize) override;
    void releaseResources(const InteractiveScene& scene) override;
    bool isComplete(const InteractiveScene& scene) const override;

    // The picture covering width x height (the warm gradient when there is no file). Any thread.
    static std::optional<platform::Bitmap>
    makePicture(const std::optional<std::filesystem::path>& file, int width, int height);
    // An offset component (points) as stored in the signed 16-bit offset texture.
    static std::int16_t encodeOffset(float points);

    using Cache = ScenePictureCache<std::shared_ptr<platform::Texture>, platform::Bitmap>;
    const Cache& cache() const { return *mCache; }
    int offsetUploads() const { return mOffsetUploads; }

private:
    struct SceneState;
    std::shared_ptr<platform::Texture> upload(const LiquifyScene& scene, SceneState& state);

    std::shared_ptr<platform::GpuDevice> mDevice;
    std::shared_ptr<platform::RenderPipelineState> mPipeline;
    std::shared_ptr<platform::DepthStencilState> mFlat;
    std::shared_ptr<platform::SamplerState> mSampler;
    std::shared_ptr<platform::Texture> mPlaceholder;
    std::shared_ptr<platform::Texture> mNoOffsets;
    std::shared_ptr<Cache> mCache;
    SceneStates<SceneState> mStates;
    int mOffsetUploads = 0;
};

} // namespace tessaly
