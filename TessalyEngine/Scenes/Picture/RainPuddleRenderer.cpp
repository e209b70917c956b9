#include "TessalyEngine/Scenes/Picture/RainPuddleRenderer.hpp"

#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/Common/SceneCellMask.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/Picture/LiquifyRenderer.hpp"
#include "TessalyEngine/Scenes/Picture/PictureRendererError.hpp"
#include "TessalyEngine/Scenes/Picture/PictureSources.hpp"
#include "TessalyEngine/Scenes/Picture/RainPuddleScene.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace tessaly {
namespace {

using namespace platform;

constexpr const char* kShaderSource = R"(

#ifdef puddle_fragment
layout(std140, TESSALY_BUFFER(0)) uniform PuddleFrame { vec4 view; vec4 params; vec4 tint; } f;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D picture;
layout(TESSALY_SAMPLER(1, 1)) uniform sampler2D slopes;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;

void puddle_fragment() {
    vec2 p = uv * f.view.xy;
    // Half the central differences of the heights, one cell each way.
    vec2 h = texture(slopes, (p / f.params.x + 0.5) / f.view.zw).rg * (2.0 * f.params.y);
    float hx = h.x;
    float hy = h.y;
    vec3 n = normalize(vec3(-2.2 * hx, -2.2 * hy, 1.0));
    vec2 bent = p + n.xy * 26.0;
    vec3 colour = f.tint.w > 0.5 ? texture(picture, bent / f.view.xy).rgb : vec3(0.02, 0.025, 0.04);
    float murk = (1.0 - f.params.z) * 0.75 + 0.08;
    colour = mix(colour, colour * 0.55 + f.tint.rgb * 0.6, murk);
    vec3 light = normalize(vec3(-0.4, -0.55, 0.73));
    vec3 halfway = normalize(light + vec3(0.0, 0.0, 1.0));
    float d = max(0.0, dot(n, halfway));
    float slope = length(vec2(hx, hy));
    float sharp = pow(d, 160.0) * 1.6;
    float broad = pow(d, 18.0) * 0.12;
    vec3 sky = mix(vec3(0.75, 0.8, 0.9), f.tint.rgb * 2.0 + 0.3, 0.3);
    colour += sky * (sharp + broad * smoothstep(0.0, 0.15, slope)) * f.params.w;
    colour *= 1.0 - clamp(dot(n.xy, vec2(0.4, 0.55)), 0.0, 1.0) * 0.35;
    result = vec4(colour, 1.0);
}
#endif
)";

struct Frame {
    std::array<float, 4> view;
    std::array<float, 4> params;
    std::array<float, 4> tint;
};
static_assert(sizeof(Frame) == 48);

Frame frameOf(const RainPuddleSnapshot& snapshot, bool hasPicture) {
    const auto tint = ScenePictureMaking::linear(snapshot.tint);
    return {.view = {float(snapshot.width), float(snapshot.height),
                     float(snapshot.heights.columns), float(snapshot.heights.rows)},
            .params = {float(RainPuddleScene::cell), 2.0f, float(snapshot.clarity),
                       float(snapshot.shine)},
            .tint = {tint.r, tint.g, tint.b, hasPicture ? 1.0f : 0.0f}};
}

// Half of each grid point's central differences across and down, the grid's edges repeated
// outwards as a clamped texture read repeats them.
void slopesOf(const GridView<float>& heights, std::vector<std::array<float, 2>>& slopes) {
    const int columns = heights.columns, rows = heights.rows;
    slopes.resize(heights.values.size());
    if (columns <= 0 || rows <= 0) return;
    const auto at = [&](int c, int r) {
        return heights.values[static_cast<std::size_t>(r) * columns + c];
    };
    for (int r = 0; r < rows; ++r) {
        const int up = std::max(r - 1, 0), down = std::min(r + 1, rows - 1);
        for (int c = 0; c < columns; ++c) {
            const int left = std::max(c - 1, 0), right = std::min(c + 1, columns - 1);
            slopes[static_cast<std::size_t>(r) * columns + c] = {
                0.5f * (at(right, r) - at(left, r)), 0.5f * (at(c, down) - at(c, up))};
        }
    }
}

} // namespace

RainPuddleRenderer::RainPuddleRenderer(const std::shared_ptr<GpuDevice>& device,
                                       PixelFormat format, PixelFormat depth, int sampleCount,
                                       std::shared_ptr<platform::IsolatedDecoder> decoder)
    : PictureRenderer(device, "tessaly.puddle", ScenePictureMaking::solid(device, 5, 6, 10),
                      std::move(decoder), PictureSources::uploader(device)) {
    auto library = device->makeLibrary(SceneGpu::joined({SceneGpu::screenVertex(), kShaderSource}));
    auto descriptor = SceneGpu::pipeline(*library, "scene_screen_vertex", "puddle_fragment", format,
                                         depth, sampleCount);
    mPipeline = device->makeRenderPipelineState(descriptor);
    mSampler = device->makeSamplerState({.minFilter = SamplerFilter::linear,
                                         .magFilter = SamplerFilter::linear,
                                         .sAddressMode = SamplerAddressMode::mirrorRepeat,
                                         .tAddressMode = SamplerAddressMode::mirrorRepeat});
    mGridSampler = device->makeSamplerState({.minFilter = SamplerFilter::linear,
                                             .magFilter = SamplerFilter::linear});
    const std::array<std::int16_t, 2> zero{0, 0};
    mNoWaves = SceneGpu::onePixel(*device, PixelFormat::rg16Snorm, zero.data(), sizeof zero);
    if (!mNoWaves) throw PictureRendererError("tessaly.puddle", 2);
}

RainPuddleRenderer::~RainPuddleRenderer() = default;

std::int16_t RainPuddleRenderer::encodeHeight(float height) {
    const float scaled = std::trunc(height * 16383.5f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32767.0f, 32767.0f));
}

const std::shared_ptr<Texture>* RainPuddleRenderer::picture(RainPuddleScene& scene,
                                                            const RainPuddleSnapshot& snapshot,
                                                            Size pixelSize) {
    return mCache->lookup(
        scene, snapshot.picture, pixelSize,
        PictureSources::withDesktopFallback(mDecoder, LiquifyRenderer::makePicture));
}

void RainPuddleRenderer::drawFrame(RainPuddleScene& scene, const RainPuddleSnapshot& snapshot,
                                   RenderCommandEncoder& encoder, Size pixelSize) {
    auto& state = mStates.of(scene);
    const auto& heights = snapshot.heights;
    if (state.slopes.version != heights.version || !state.slopes.texture)
        slopesOf(heights, mSlopes);
    auto slopes = state.slopes.update(
        *mDevice, PixelFormat::rg16Snorm,
        GridView<std::array<float, 2>>{heights.columns, heights.rows, mSlopes, heights.version},
        [](const std::array<float, 2>& slope, std::int16_t* texel) {
            texel[0] = encodeHeight(slope[0]);
            texel[1] = encodeHeight(slope[1]);
        },
        mHeightUploads);
    if (!slopes) slopes = mNoWaves;
    const auto* picture = this->picture(scene, snapshot, pixelSize);
    SceneGpu::drawScreen(
        encoder,
        {mFlat, mPipeline, {picture ? *picture : mPlaceholder, slopes}, {mSampler, mGridSampler}},
        frameOf(snapshot, picture != nullptr));
}

std::optional<std::vector<PixelRect>>
RainPuddleRenderer::changedPlacesOf(RainPuddleScene& scene, const RainPuddleSnapshot& snapshot,
                                    Size pixelSize) {
    auto& state = mStates.of(scene);
    const auto& heights = snapshot.heights;
    const auto* shown = picture(scene, snapshot, pixelSize);
    // Until the slopes texture is there at the grid's size, the frame may be drawn without it.
    const auto& texture = state.slopes.texture;
    if (!texture || texture->width() != heights.columns || texture->height() != heights.rows ||
        !(snapshot.width > 0) || !(snapshot.height > 0)) {
        state.drawn.reset();
        return std::nullopt;
    }
    using Drawn = RainPuddleSceneState::Drawn;
    const Frame frame = frameOf(snapshot, shown != nullptr);
    Drawn now{.pixelSize = pixelSize,
              .width = snapshot.width,
              .height = snapshot.height,
              .columns = heights.columns,
              .rows = heights.rows,
              .picture = shown ? *shown : nullptr};
    std::memcpy(now.constants.data(), &frame, sizeof frame);
    slopesOf(heights, mSlopes);
    now.slopes.reserve(mSlopes.size());
    for (const auto& slope : mSlopes)
        now.slopes.push_back({encodeHeight(slope[0]), encodeHeight(slope[1])});
    auto before = std::exchange(state.drawn, std::move(now));
    const Drawn& after = *state.drawn;
    if (!before || before->pixelSize != after.pixelSize || before->width != after.width ||
        before->height != after.height || before->columns != after.columns ||
        before->rows != after.rows || before->constants != after.constants ||
        !SceneGpu::sameTexture(before->picture, after.picture) ||
        before->slopes.size() != after.slopes.size())
        return std::nullopt;

    // A pixel reads the slopes of the four grid points around it (filtered), so a grid point's
    // change reaches the cells on each side of it.
    SceneCellMask mask(after.columns, after.rows, RainPuddleScene::cell);
    for (int r = 0; r < after.rows; ++r)
        for (int c = 0; c < after.columns; ++c) {
            const std::size_t at = std::size_t(r) * std::size_t(after.columns) + std::size_t(c);
            if (before->slopes[at] == after.slopes[at]) continue;
            for (int y = std::max(r - 1, 0); y <= r; ++y)
                for (int x = std::max(c - 1, 0); x <= c; ++x) mask.mark(x, y);
        }
    return mask.places(pixelSize, snapshot.width, snapshot.height);
}

} // namespace tessaly
