/*
 * Supplies the set-up that scene renderers share: pipeline descriptors, blending, textures made to
 * size, shader text and the draw of one triangle over the whole target. The shader texts can be
 * strung together by joined; pipeline then looks functions up by name in a library, and drawScreen
 * draws with a finished pipeline state. No state is kept between calls, so textures and pipelines
 * belong to the caller.
 */
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"

#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/Texture.hpp"

namespace tessaly::SceneGpu {

using namespace platform;

// To blend, a caller passes colour attachment 0 of the result to blendOver before making the
// pipeline state from it.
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
    // Alpha is not weighted by itself: 0.5 over an empty target must give 0.5, where a sourceAlpha
    // factor would give 0.25.
    attachment.sourceAlphaBlendFactor = BlendFactor::one;
    attachment.destinationAlphaBlendFactor = BlendFactor::oneMinusSourceAlpha;
}

bool fit(GpuDevice& device, std::shared_ptr<Texture>& texture, PixelFormat format, int width,
         int height) {
    // Only the size is compared, so a caller must keep to one format per texture pointer. After a
    // refusal the pointer is null and the next call tries again.
    if (texture && texture->width() == width && texture->height() == height) return false;
    texture = device.makeTexture(TextureDescriptor::texture2D(format, width, height, false));
    return true;
}

std::string_view valueNoise() {
    return R"(
float hash1(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash1(i), hash1(i + vec2(1.0, 0.0)), u.x),
               mix(hash1(i + vec2(0.0, 1.0)), hash1(i + vec2(1.0, 1.0)), u.x), u.y);
}
)";
}

std::string_view screenVertex() {
    // The corners (-1, -1), (3, -1) and (-1, 3) get uv (0, 1), (2, 1) and (0, -1); clipping to the
    // target leaves just 0 to 1 of each. The y term is flipped so that 0 is at the top.
    return R"(
#ifdef scene_screen_vertex
layout(location = 0) out vec2 uv;
void scene_screen_vertex() {
    vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(corner, 0.5, 1.0);
    uv = vec2(corner.x * 0.5 + 0.5, 0.5 - corner.y * 0.5);
}
#endif
)";
}

// Nothing is put between the texts. A text starting with a preprocessor directive needs a newline
// before it, which both texts above carry at either end.
std::string joined(std::initializer_list<std::string_view> texts) {
    std::string source;
    for (const std::string_view text : texts)
        source += text;
    return source;
}

void drawScreen(RenderCommandEncoder& encoder, const ScreenPass& pass,
                std::span<const std::byte> frame) {
    encoder.setDepthStencilState(pass.depth);
    encoder.setRenderPipelineState(pass.pipeline);
    encoder.setFragmentBytes(frame, 0);
    // A texture's place in the list is its binding index, so the order must match the shader's.
    for (std::size_t i = 0; i < pass.textures.size(); ++i)
        encoder.setFragmentTexture(pass.textures[i], static_cast<int>(i));
    for (std::size_t i = 0; i < pass.samplers.size(); ++i)
        encoder.setFragmentSamplerState(pass.samplers[i], static_cast<int>(i));
    encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
}

std::shared_ptr<Texture> onePixel(GpuDevice& device, PixelFormat format, const void* texel,
                                  std::size_t bytes) {
    auto texture = device.makeTexture(TextureDescriptor::texture2D(format, 1, 1, false));
    // With a single row, `bytes` is also the row length that the upload asks for.
    if (texture) texture->replaceRegion(GpuRegion::make2D(0, 0, 1, 1), 0, texel, bytes);
    return texture;
}

} // namespace tessaly::SceneGpu
