#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Common/GridTexture.hpp"
#include "TessalyEngine/Scenes/Picture/PictureRenderer.hpp"
#include "TessalyEngine/Scenes/Picture/RainPuddleScene.hpp"

#include <cstdint>
#include <map>
#include <memory>

namespace tessaly {

// Draws a RainPuddleScene in one full-screen pass: the picture under the water bent by the
// slopes of the height field, mixed with the water's colour and lit on the crests. One renderer
// serves every puddle view. Main thread only.
class RainPuddleRenderer final
    : public PictureRenderer<RainPuddleScene, std::shared_ptr<platform::Texture>, platform::Bitmap,
                             GridTexture<std::int16_t>> {
public:
    // Throws GpuError when the pipeline cannot be made; PictureRendererError("tessaly.puddle", 1)
    // without a placeholder, 2 without the flat-water texture.
    // Pictures are read with `decoder`.
    RainPuddleRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                       platform::PixelFormat format, platform::PixelFormat depth, int sampleCount,
                       std::shared_ptr<platform::IsolatedDecoder> decoder);
    ~RainPuddleRenderer() override;

    void drawFrame(RainPuddleScene& scene, const RainPuddleSnapshot& snapshot,
                   platform::RenderCommandEncoder& encoder, platform::Size pixelSize) override;

    // A height as stored in the signed 16-bit heights texture (heights beyond ±2 are clipped).
    static std::int16_t encodeHeight(float height);

    int heightUploads() const { return mHeightUploads; }

private:
    std::shared_ptr<platform::RenderPipelineState> mPipeline;
    std::shared_ptr<platform::SamplerState> mSampler;
    std::shared_ptr<platform::SamplerState> mGridSampler;
    std::shared_ptr<platform::Texture> mNoWaves;
    int mHeightUploads = 0;
};

} // namespace tessaly
