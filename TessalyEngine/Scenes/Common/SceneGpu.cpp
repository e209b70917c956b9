#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"

#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"

namespace tessaly::SceneGpu {

using namespace platform;

RenderPipelineDescriptor pipeline(const ShaderLibrary& library, std::string_view vertex,
                                  std::string_view fragment, PixelFormat format, PixelFormat depth,
                                  int sampleCount) {
    RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = library.makeFunction(vertex);
    descriptor.fragmentFunction = library.makeFunction(fragment);
    descriptor.colorAttachments[0].pixelFormat = format;
    descriptor.depthAttachmentPixelFormat = depth;
    descriptor.rasterSampleCount = sampleCount;
    return descriptor;
}

void blendOver(RenderPipelineColorAttachment& attachment) {
    attachment.blendingEnabled = true;
    attachment.sourceRGBBlendFactor = BlendFactor::sourceAlpha;
    attachment.destinationRGBBlendFactor = BlendFactor::oneMinusSourceAlpha;
    attachment.sourceAlphaBlendFactor = BlendFactor::one;
    attachment.destinationAlphaBlendFactor = BlendFactor::oneMinusSourceAlpha;
}

std::shared_ptr<Texture> onePixel(GpuDevice& device, PixelFormat format, const void* texel,
                                  std::size_t bytes) {
    auto texture = device.makeTexture(TextureDescriptor::texture2D(format, 1, 1, false));
    if (texture) texture->replaceRegion(GpuRegion::make2D(0, 0, 1, 1), 0, texel, bytes);
    return texture;
}

} // namespace tessaly::SceneGpu
