#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Common/GridTexture.hpp"
#include "TessalyEngine/Scenes/Picture/LiquifyScene.hpp"
#include "TessalyEngine/Scenes/Picture/PictureRenderer.hpp"

#include <cstdint>
#include <map>
#include <memory>

namespace tessaly {

// Draws a LiquifyScene in one full-screen pass: the picture read through the scene's offset
// field, and where the field is disturbed, lit like the surface of a thick liquid. One renderer
// serves every liquify view. Main thread only.
class LiquifyRenderer final
    : public PictureRenderer<LiquifyScene, std::shared_ptr<platform::Texture>, platform::Bitmap,
                             GridTexture<std::int16_t, 2>> {
public:
    // Throws GpuError when the pipeline cannot be made; PictureRendererError("tessaly.liquify",
    // 1) without a placeholder, 2 without the zero-offset texture.
    // Pictures are read with `decoder`.
    LiquifyRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                    platform::PixelFormat format, platform::PixelFormat depth, int sampleCount,
                    std::shared_ptr<platform::IsolatedDecoder> decoder);
    ~LiquifyRenderer() override;

    void drawFrame(LiquifyScene& scene, const LiquifySnapshot& snapshot,
                   platform::RenderCommandEncoder& encoder, platform::Size pixelSize) override;

    // The picture covering width x height, read with `decoder` (the warm gradient when there is
    // no file). Any thread.
    static std::optional<platform::Bitmap> makePicture(platform::IsolatedDecoder& decoder,
                                                       const std::optional<std::filesystem::path>& file,
                                                       int width, int height);
    // An offset component (points) as stored in the signed 16-bit offset texture.
    static std::int16_t encodeOffset(float points);

    int offsetUploads() const { return mOffsetUploads; }

private:
    std::shared_ptr<platform::RenderPipelineState> mPipeline;
    std::shared_ptr<platform::SamplerState> mSampler;
    std::shared_ptr<platform::Texture> mNoOffsets;
    int mOffsetUploads = 0;
};

} // namespace tessaly
