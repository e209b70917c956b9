/*
 * Keeps a drawn picture in a texture so that later frames can copy it instead of shading it again.
 * A renderer calls fit first, draws into the picture through pass when it is new or out of date,
 * and then calls show within the frame's own pass. The pictures belong to the caller; this class
 * holds the copying pipeline and a plain pointer to the device, which must still exist whenever
 * fit is called.
 */
#include "TessalyEngine/Scenes/Common/SceneKeptPicture.hpp"

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/RenderPipelineState.hpp"
#include "Platform/Gpu/ShaderLibrary.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"

#include <stdexcept>

namespace tessaly {

namespace {

// The fragment at (3.5, 7.5) fetches texel (3, 7), with no filtering. A picture smaller than the
// frame would be read outside its bounds, so the sizes must agree.
const char* const kKeptSource = R"(
#ifdef kept_vertex
void kept_vertex() {
    vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(corner, 0.5, 1.0);
}
#endif

#ifdef kept_fragment
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D kept;
layout(location = 0) out vec4 result;
void kept_fragment() { result = texelFetch(kept, ivec2(gl_FragCoord.xy), 0); }
#endif
)";

} // namespace

// The depth format and sample count are those of the frame that show draws into, not of the
// picture, which has one sample.
SceneKeptPicture::SceneKeptPicture(platform::GpuDevice& device, platform::PixelFormat format,
                                   platform::PixelFormat depth, int sampleCount)
    : mDevice(&device), mFormat(format) {
    auto library = device.makeLibrary(kKeptSource);
    mPipeline = device.makeRenderPipelineState(
        SceneGpu::pipeline(*library, "kept_vertex", "kept_fragment", format, depth, sampleCount));
    if (!mPipeline) throw std::runtime_error("the kept picture's pipeline could not be made");
}

SceneKeptPicture::~SceneKeptPicture() = default;

bool SceneKeptPicture::fits(const std::shared_ptr<platform::Texture>& picture, int width,
                            int height) {
    return picture && picture->width() == width && picture->height() == height;
}

bool SceneKeptPicture::fit(std::shared_ptr<platform::Texture>& picture, int width,
                           int height) const {
    if (fits(picture, width, height)) return false;
    auto descriptor = platform::TextureDescriptor::texture2D(mFormat, width, height, false);
    // Both usages are needed: pass draws into the texture and show reads it.
    descriptor.usage = platform::TextureUsage::renderTarget | platform::TextureUsage::shaderRead;
    descriptor.storageMode = platform::StorageMode::privateStorage;
    // An empty size gives no texture, and fit then returns true on each call until the size is
    // usable.
    picture = width > 0 && height > 0 ? mDevice->makeTexture(descriptor) : nullptr;
    return true;
}

std::shared_ptr<platform::RenderCommandEncoder>
SceneKeptPicture::pass(platform::CommandBuffer& commandBuffer,
                       const std::shared_ptr<platform::Texture>& picture, bool keep) {
    platform::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = picture;
    // Without `keep` the old contents are undefined, so the caller must cover every pixel. A
    // picture that fit has just made holds nothing worth keeping.
    pass.colorAttachments[0].loadAction = keep ? platform::LoadAction::load
                                               : platform::LoadAction::dontCare;
    pass.colorAttachments[0].storeAction = platform::StoreAction::store;
    return commandBuffer.makeRenderCommandEncoder(pass);
}

// The encoder's depth state is left as it is, so it must let a triangle at depth 0.5 through.
void SceneKeptPicture::show(platform::RenderCommandEncoder& encoder,
                            const std::shared_ptr<platform::Texture>& picture) const {
    encoder.setRenderPipelineState(mPipeline);
    encoder.setFragmentTexture(picture, 0);
    encoder.drawPrimitives(platform::PrimitiveType::triangle, 0, 3);
}

} // namespace tessaly
