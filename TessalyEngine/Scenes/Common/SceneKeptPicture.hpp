#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Gpu/PixelFormat.hpp"

#include <memory>

namespace tessaly {

// For renderers that keep part of a scene's picture between frames (what changes seldom and
// costs much to shade): makes the kept texture at the frame's size and shows it in a frame, one
// texel per pixel, in the frame's own pass. Built once per renderer for the renderer's formats
// and sample count; throws when its pipeline cannot be built.
class SceneKeptPicture {
public:
    SceneKeptPicture(platform::GpuDevice& device, platform::PixelFormat format,
                     platform::PixelFormat depth, int sampleCount);
    ~SceneKeptPicture();

    // Makes `picture` afresh (a one-sample render target in the renderer's colour format that
    // can be read) unless it already is `width` × `height`; true when it was made afresh, after
    // which it is none when the device refused it.
    bool fit(std::shared_ptr<platform::Texture>& picture, int width, int height) const;
    // True when `picture` exists and is `width` × `height`.
    static bool fits(const std::shared_ptr<platform::Texture>& picture, int width, int height);
    // A render pass into `picture` alone, keeping what it holds (`keep`) or not; none when the
    // command buffer gives no encoder.
    static std::shared_ptr<platform::RenderCommandEncoder>
    pass(platform::CommandBuffer& commandBuffer, const std::shared_ptr<platform::Texture>& picture,
         bool keep);
    // Fills the frame with `picture`, which must be the frame's size.
    void show(platform::RenderCommandEncoder& encoder,
              const std::shared_ptr<platform::Texture>& picture) const;

private:
    platform::GpuDevice* mDevice;
    platform::PixelFormat mFormat;
    std::shared_ptr<platform::RenderPipelineState> mPipeline;
};

} // namespace tessaly
