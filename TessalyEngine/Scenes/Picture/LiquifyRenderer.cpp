/*
 * Draws a smeared picture by turning the scene's grid of point offsets into a two-channel texture
 * and reading the picture through it in a full-screen fragment shader. The constructor builds the
 * pipeline, the sampler and a zero-offset texture once; drawFrame then refreshes the scene's
 * offset texture, looks up its picture, fills the uniforms and draws. The encoding here and the
 * decoding in the shader share a range of 1600 points, so both must change together.
 */
#include "TessalyEngine/Scenes/Picture/LiquifyRenderer.hpp"

#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/Picture/LiquifyScene.hpp"
#include "TessalyEngine/Scenes/Picture/PictureRendererError.hpp"
#include "TessalyEngine/Scenes/Picture/PictureSources.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaly {
namespace {

using namespace platform;

// offsetAt adds 0.5 so that a point at c * cell lands on the centre of texel c and the linear
// filter blends between grid points. Offsets under 0.3 points show the plain picture; from there
// `wet` rises smoothly from 0 to 1 at 6 points, so the lighting starts without a seam. Dividing
// `diffuse` by light.z makes a flat surface score 1, and 0.78 + 0.22 * 1 = 1 leaves its colour
// unshaded.
constexpr const char* kShaderSource = R"(
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }


#ifdef liquify_fragment
layout(std140, TESSALY_BUFFER(0)) uniform LiquifyFrame { vec4 view; vec4 params; vec4 misc; } f;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D picture;
layout(TESSALY_SAMPLER(1, 0)) uniform sampler2D offsets;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;

vec2 offsetAt(vec2 p) {
    vec2 g = clamp((p / f.params.x + 0.5) / f.view.zw, 0.0, 1.0);
    return texture(offsets, g).rg * f.params.y;
}
vec3 pictureAt(vec2 p) {
    return f.misc.x > 0.5 ? texture(picture, p / f.view.xy).rgb : vec3(0.02, 0.025, 0.04);
}

void liquify_fragment() {
    vec2 p = uv * f.view.xy;
    vec2 o = offsetAt(p);
    vec3 colour = pictureAt(p + o);
    float amount = length(o);
    if (amount < 0.3) {
        result = vec4(colour, 1.0);
        return;
    }
    float e = f.params.x * 1.25;
    vec2 ox1 = offsetAt(p + vec2(e, 0.0));
    vec2 ox0 = offsetAt(p - vec2(e, 0.0));
    vec2 oy1 = offsetAt(p + vec2(0.0, e));
    vec2 oy0 = offsetAt(p - vec2(0.0, e));
    float squeeze = -((ox1.x - ox0.x) + (oy1.y - oy0.y)) / (2.0 * e);
    float shear = (length(ox1 - ox0) + length(oy1 - oy0)) / (2.0 * e);
    float height = amount * 0.02 + squeeze * 0.9 + shear * 0.35;
    float hx = 0.02 * (length(ox1) - length(ox0))
             + 0.6 * (luma(pictureAt(p + vec2(e, 0.0) + ox1)) - luma(pictureAt(p - vec2(e, 0.0) + ox0)));
    float hy = 0.02 * (length(oy1) - length(oy0))
             + 0.6 * (luma(pictureAt(p + vec2(0.0, e) + oy1)) - luma(pictureAt(p - vec2(0.0, e) + oy0)));
    float wet = smoothstep(0.3, 6.0, amount);
    vec3 n = normalize(vec3(-hx * 2.4 - squeeze * 0.6, -hy * 2.4, 1.0));
    float rich = f.params.w * wet;
    float l = luma(colour);
    colour = max(vec3(0.0), l + (colour - l) * (1.0 + rich * 0.7));
    colour = mix(colour, colour * colour * 1.25, rich * 0.25);
    vec3 light = normalize(vec3(-0.45, -0.6, 0.66));
    vec3 halfway = normalize(light + vec3(0.0, 0.0, 1.0));
    float diffuse = dot(n, light) / light.z;
    colour *= mix(1.0, clamp(0.78 + 0.22 * diffuse, 0.55, 1.2), wet);
    float sharp = pow(max(0.0, dot(n, halfway)), 90.0) * 1.1;
    float broad = pow(max(0.0, dot(n, halfway)), 14.0) * 0.14;
    colour += (sharp + broad) * f.params.z * wet * (0.6 + 0.4 * clamp(height + 0.5, 0.0, 1.0));
    result = vec4(colour, 1.0);
}
#endif
)";

// Field order mirrors the LiquifyFrame block in the shader: three vec4 under std140, 16 bytes each
// without padding, hence the 48 asserted below.
struct Frame {
    std::array<float, 4> view;
    std::array<float, 4> params;
    std::array<float, 4> misc;
};
static_assert(sizeof(Frame) == 48);

} // namespace

LiquifyRenderer::LiquifyRenderer(const std::shared_ptr<GpuDevice>& device, PixelFormat format,
                                 PixelFormat depth, int sampleCount,
                                 std::shared_ptr<platform::IsolatedDecoder> decoder)
    : PictureRenderer(device, "tessaly.liquify", ScenePictureMaking::solid(device, 5, 6, 10),
                      std::move(decoder), PictureSources::uploader(device)) {
    auto library = device->makeLibrary(SceneGpu::joined({SceneGpu::screenVertex(), kShaderSource}));
    auto descriptor = SceneGpu::pipeline(*library, "scene_screen_vertex", "liquify_fragment",
                                         format, depth, sampleCount);
    mPipeline = device->makeRenderPipelineState(descriptor);
    // An offset near the border can point outside the picture; mirroring reads back inwards there,
    // where clamping would pull the edge pixels out into streaks.
    mSampler = device->makeSamplerState({.minFilter = SamplerFilter::linear,
                                         .magFilter = SamplerFilter::linear,
                                         .sAddressMode = SamplerAddressMode::mirrorRepeat,
                                         .tAddressMode = SamplerAddressMode::mirrorRepeat});
    // Used when a scene yields no offset texture: zero everywhere, so the shader takes its early
    // return and shows the picture undistorted.
    const std::int16_t zero[2] = {0, 0};
    mNoOffsets = SceneGpu::onePixel(*device, PixelFormat::rg16Snorm, zero, sizeof zero);
    if (!mNoOffsets) throw PictureRendererError("tessaly.liquify", 2);
}

LiquifyRenderer::~LiquifyRenderer() = default;

std::optional<Bitmap> LiquifyRenderer::makePicture(platform::IsolatedDecoder& decoder,
                                                   const std::optional<std::filesystem::path>& file,
                                                   int width, int height) {
    return ScenePictureMaking::cover(decoder, file, width, height, ScenePictureMaking::gradientTop,
                                     ScenePictureMaking::gradientBottom);
}

// A signed normalised texel holds -1…1, so 1600 points map to 32767 and larger offsets are
// clamped. For example, 100 points scale to 2047.9, are truncated to 2047 and come back in the
// shader as about 99.95; one step is about 0.05 points.
std::int16_t LiquifyRenderer::encodeOffset(float points) {
    const float scaled = points * (32767.0f / 1600.0f);
    return static_cast<std::int16_t>(std::trunc(std::clamp(scaled, -32767.0f, 32767.0f)));
}

void LiquifyRenderer::drawFrame(LiquifyScene& scene, const LiquifySnapshot& snapshot,
                                RenderCommandEncoder& encoder, Size pixelSize) {
    auto offsets = mStates.of(scene).update(
        *mDevice, PixelFormat::rg16Snorm, snapshot.offsets,
        [](const LiquifyScene::Offset& offset, std::int16_t* texels) {
            texels[0] = encodeOffset(offset[0]);
            texels[1] = encodeOffset(offset[1]);
        },
        mOffsetUploads);
    if (!offsets) offsets = mNoOffsets;
    // A null result selects the placeholder below and sets misc.x to 0, which makes the shader use
    // its own dark colour instead of sampling.
    const auto* picture = mCache->lookup(scene, snapshot.picture, pixelSize,
                                         PictureSources::withDesktopFallback(mDecoder, makePicture));
    const Frame frame{.view = {float(snapshot.width), float(snapshot.height),
                               float(snapshot.offsets.columns), float(snapshot.offsets.rows)},
                      .params = {float(LiquifyScene::cell), 1600.0f, float(snapshot.gloss),
                                 float(snapshot.richness)},
                      .misc = {picture ? 1.0f : 0.0f, 0, 0, 0}};
    // The textures follow the shader's binding order, picture first and offsets second, and share
    // one sampler.
    SceneGpu::drawScreen(
        encoder, {mFlat, mPipeline, {picture ? *picture : mPlaceholder, offsets}, {mSampler}},
        frame);
}

} // namespace tessaly
