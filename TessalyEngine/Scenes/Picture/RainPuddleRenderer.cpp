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

// What a pixel costs on a CPU rasteriser is most of a frame's cost, so the shader keeps to the
// two texture reads and a few multiplications: whatever depends only on the frame's options is
// worked out once on the processor (frameOf), and the highlights' powers are taken by squaring.
constexpr const char* kShaderSource = R"(

#ifdef puddle_fragment
layout(std140, TESSALY_BUFFER(0)) uniform PuddleFrame {
    vec4 slopesAt; vec4 bend; vec4 murk; vec4 sky;
} f;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D picture;
layout(TESSALY_SAMPLER(1, 1)) uniform sampler2D slopes;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;

void puddle_fragment() {
    // The central differences of the heights, one cell each way (the texture holds a quarter).
    vec2 h = texture(slopes, uv * f.slopesAt.xy + f.slopesAt.zw).rg * f.bend.z;
    float steep = dot(h, h);
    // The surface's normal, normalize(vec3(-2.2 * h, 1.0)): its tilt and its upright part.
    float upright = inversesqrt(1.0 + 4.84 * steep);
    vec2 tilt = h * (-2.2 * upright);
    // The picture seen 26 points off along the tilt, mixed with the water's colour.
    vec3 colour = f.bend.w > 0.5 ? texture(picture, uv + tilt * f.bend.xy).rgb
                                 : vec3(0.02, 0.025, 0.04);
    colour = colour * f.murk.w + f.murk.rgb;
    // The normal's cosine with the halfway vector of the light and the eye.
    const vec3 light = normalize(vec3(-0.4, -0.55, 0.73));
    const vec3 halfway = normalize(light + vec3(0.0, 0.0, 1.0));
    float d = max(0.0, dot(tilt, halfway.xy) + upright * halfway.z);
    // d^160 = d^128 * d^32 and d^18 = d^16 * d^2, by squaring.
    float d2 = d * d;
    float d4 = d2 * d2;
    float d8 = d4 * d4;
    float d16 = d8 * d8;
    float d32 = d16 * d16;
    float d64 = d32 * d32;
    float sharp = d64 * d64 * d32 * 1.6;
    float broad = d16 * d2 * 0.12;
    colour += f.sky.rgb * (sharp + broad * smoothstep(0.0, 0.15, sqrt(steep)));
    colour *= 1.0 - clamp(dot(tilt, vec2(0.4, 0.55)), 0.0, 1.0) * 0.35;
    result = vec4(colour, 1.0);
}
#endif
)";

// The shader's constants: where a pixel reads the slopes (uv * xy + zw), the bending (points
// over the picture's size, then the slopes' factor and whether there is a picture), the water's
// murk (the share of the picture kept, then the tint added) and the highlights' colour.
struct Frame {
    std::array<float, 4> slopesAt;
    std::array<float, 4> bend;
    std::array<float, 4> murk;
    std::array<float, 4> sky;
};
static_assert(sizeof(Frame) == sizeof(RainPuddleSceneState::Drawn::constants));

Frame frameOf(const RainPuddleSnapshot& snapshot, int columns, int rows, bool hasPicture) {
    const auto linear = ScenePictureMaking::linear(snapshot.tint);
    const std::array<double, 3> tint{linear.r, linear.g, linear.b}, light{0.75, 0.8, 0.9};
    const double width = snapshot.width, height = snapshot.height, cell = RainPuddleScene::cell;
    const double murk = (1 - snapshot.clarity) * 0.75 + 0.08;
    Frame frame{// The grid point p / cell of a point p = uv * size, read at texel centres.
                .slopesAt = {float(width / (cell * columns)), float(height / (cell * rows)),
                             float(0.5 / columns), float(0.5 / rows)},
                .bend = {float(26 / width), float(26 / height), 4.0f, hasPicture ? 1.0f : 0.0f},
                .murk = {0, 0, 0, float(1 - 0.45 * murk)},
                .sky = {}};
    for (std::size_t i = 0; i < 3; ++i) {
        // mix(colour, colour * 0.55 + tint * 0.6, murk), and the sky's colour mixed with the tint.
        frame.murk[i] = float(tint[i] * 0.6 * murk);
        frame.sky[i] = float((light[i] * 0.7 + (tint[i] * 2 + 0.3) * 0.3) * snapshot.shine);
    }
    return frame;
}

// Each grid point's slopes as the slopes texture holds them: half of its central differences
// across and down, the grid's edges repeated outwards as a clamped texture read repeats them.
void slopesOf(const GridView<float>& heights, std::vector<RainPuddleSceneState::Slope>& slopes) {
    const int columns = heights.columns, rows = heights.rows;
    slopes.resize(heights.values.size());
    if (columns <= 0 || rows <= 0) return;
    const float* values = heights.values.data();
    for (int r = 0; r < rows; ++r) {
        const float* row = values + std::size_t(r) * std::size_t(columns);
        const float* above = values + std::size_t(std::max(r - 1, 0)) * std::size_t(columns);
        const float* below = values + std::size_t(std::min(r + 1, rows - 1)) * std::size_t(columns);
        auto* out = slopes.data() + std::size_t(r) * std::size_t(columns);
        for (int c = 0; c < columns; ++c) {
            const int left = std::max(c - 1, 0), right = std::min(c + 1, columns - 1);
            out[c] = {RainPuddleRenderer::encodeHeight(0.5f * (row[right] - row[left])),
                      RainPuddleRenderer::encodeHeight(0.5f * (below[c] - above[c]))};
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

const std::vector<RainPuddleSceneState::Slope>&
RainPuddleRenderer::slopes(RainPuddleSceneState& state, const GridView<float>& heights) {
    auto& made = state.made;
    if (made.version != heights.version || made.columns != heights.columns ||
        made.rows != heights.rows) {
        slopesOf(heights, made.values);
        made.version = heights.version;
        made.columns = heights.columns;
        made.rows = heights.rows;
    }
    return made.values;
}

void RainPuddleRenderer::drawFrame(RainPuddleScene& scene, const RainPuddleSnapshot& snapshot,
                                   RenderCommandEncoder& encoder, Size pixelSize) {
    auto& state = mStates.of(scene);
    const auto& heights = snapshot.heights;
    using Slope = RainPuddleSceneState::Slope;
    auto slopes = state.slopes.update(
        *mDevice, PixelFormat::rg16Snorm,
        GridView<Slope>{heights.columns, heights.rows, this->slopes(state, heights), heights.version},
        [](const Slope& slope, std::int16_t* texel) {
            texel[0] = slope[0];
            texel[1] = slope[1];
        },
        mHeightUploads);
    if (!slopes) slopes = mNoWaves;
    const auto* picture = this->picture(scene, snapshot, pixelSize);
    SceneGpu::drawScreen(
        encoder,
        {mFlat, mPipeline, {picture ? *picture : mPlaceholder, slopes}, {mSampler, mGridSampler}},
        frameOf(snapshot, heights.columns, heights.rows, picture != nullptr));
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
    const Frame frame = frameOf(snapshot, heights.columns, heights.rows, shown != nullptr);
    using Slope = RainPuddleSceneState::Slope;
    const auto& made = slopes(state, heights);
    // The slopes of the frame before; their storage then holds this frame's.
    std::vector<Slope> drawn;
    if (state.drawn) drawn = std::move(state.drawn->slopes);
    Drawn now{.pixelSize = pixelSize,
              .width = snapshot.width,
              .height = snapshot.height,
              .columns = heights.columns,
              .rows = heights.rows,
              .picture = shown ? *shown : nullptr};
    std::memcpy(now.constants.data(), &frame, sizeof frame);
    const auto before = std::exchange(state.drawn, std::move(now));
    const Drawn& after = *state.drawn;
    const bool comparable =
        before && before->pixelSize == after.pixelSize && before->width == after.width &&
        before->height == after.height && before->columns == after.columns &&
        before->rows == after.rows && before->constants == after.constants &&
        SceneGpu::sameTexture(before->picture, after.picture) && drawn.size() == made.size();
    std::optional<std::vector<PixelRect>> places;
    if (comparable) {
        // A pixel reads the slopes of the four grid points around it (filtered), so a grid
        // point's change reaches the cells on each side of it: cell (c, r) changes when one of
        // the points (c, r), (c + 1, r), (c, r + 1) and (c + 1, r + 1) does.
        const int columns = after.columns, rows = after.rows;
        std::vector<char> upper(static_cast<std::size_t>(columns)), lower(upper.size());
        const auto changedIn = [&](int r, std::vector<char>& marks) {
            const std::size_t at = std::size_t(r) * std::size_t(columns);
            for (std::size_t c = 0; c < std::size_t(columns); ++c) {
                const Slope& was = drawn[at + c];
                const Slope& is = made[at + c];
                marks[c] = was[0] != is[0] || was[1] != is[1];
            }
        };
        SceneCellMask mask(columns, rows, RainPuddleScene::cell);
        changedIn(0, upper);
        for (int r = 0; r < rows; ++r) {
            if (r + 1 < rows)
                changedIn(r + 1, lower);
            else
                std::fill(lower.begin(), lower.end(), char(0));
            for (int c = 0; c < columns; ++c) {
                const std::size_t at = std::size_t(c);
                const bool right = c + 1 < columns && (upper[at + 1] || lower[at + 1]);
                if (upper[at] || lower[at] || right) mask.mark(c, r);
            }
            std::swap(upper, lower);
        }
        places = mask.places(pixelSize, snapshot.width, snapshot.height);
    }
    drawn.assign(made.begin(), made.end());
    state.drawn->slopes = std::move(drawn);
    return places;
}

} // namespace tessaly
