/*
 * Draws the pane in up to three passes fed from one set of numbers: an off-screen pass shades the
 * fogged look, a screen pass mixes it with the clear picture through the fog grid, and an
 * instanced pass lays the drops on top. prepareFrame() has to run before drawFrame() for the same
 * scene and size, because drawFrame() draws nothing until a kept glass of that size is valid. Both
 * meet in the scene's entry of mStates, as does changedPlacesOf(), which also records what it was
 * asked about, so its answer is relative to its own previous call.
 */
#include "TessalyEngine/Scenes/Picture/FoggedGlassRenderer.hpp"

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "TessalyEngine/Scenes/Common/SceneCellMask.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/Picture/FoggedGlassScene.hpp"
#include "TessalyEngine/Scenes/Picture/PictureRendererError.hpp"
#include "TessalyEngine/Scenes/Picture/PictureSources.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace tessaly {
namespace {

using namespace platform;

// Each entry point sits under an #ifdef of its own name, so stages can reuse buffer and sampler
// slots. The kept pass leaves the mist's noise in alpha, and glass_fragment adds (alpha - 0.5) *
// 0.24 to the fog value: at full fog the sum is at least 0.88, past the 0.75 where density reaches
// 1, so the noise shows only in thinner fog. In drop_vertex only the corners against the way down
// are stretched, and q is divided by the same factor, so drop_fragment still cuts a unit circle
// that comes out as a tail on screen.
constexpr const char* kShaderSource = R"(
// hash1 and noise come first (SceneGpu::valueNoise).
vec2 hash2(vec2 p) {
    return fract(sin(vec2(dot(p, vec2(127.1, 311.7)), dot(p, vec2(269.5, 183.3)))) * 43758.5453);
}
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// Beads of condensation, at most one per cell of `size` points.
float beads(vec2 p, float size, float seed, float fill, out vec2 offset) {
    vec2 g = p / size;
    vec2 id = floor(g);
    vec2 r = hash2(id + seed);
    offset = vec2(0.0);
    if (r.x > fill) return 0.0;
    vec2 centre = 0.5 + (hash2(id + seed + 3.1) - 0.5) * 0.45;
    float radius = 0.14 + 0.24 * r.y;
    vec2 d = fract(g) - centre;
    float k = length(d) / radius;
    offset = d / radius;
    return 1.0 - smoothstep(0.75, 1.0, k);
}


// What the glass looks like fogged, and the unevenness of the mist (alpha): neither moves, so
// they are shaded once per scene and size into a kept picture.
#ifdef glass_kept_fragment
layout(std140, TESSALY_BUFFER(0)) uniform GlassKept { vec4 view; vec4 tint; vec4 misc; } f;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D sharp;
layout(TESSALY_SAMPLER(1, 0)) uniform sampler2D soft;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void glass_kept_fragment() {
    vec2 p = uv * f.view.xy;
    float thick = f.tint.w;
    vec3 tint = f.tint.rgb;
    float n = noise(p * 0.045) * 0.6 + noise(p * 0.17) * 0.4;
    vec2 e = min(uv, 1.0 - uv) * f.view.xy;
    float frame = 1.0 - smoothstep(0.0, 110.0, min(e.x, e.y));
    vec3 picture = vec3(0.02, 0.025, 0.04);
    vec3 blurred = tint * 0.3;
    if (f.misc.w > 0.5) {
        picture = texture(sharp, uv).rgb;
        blurred = texture(soft, uv).rgb;
    }
    float light = luma(blurred);
    float milk = clamp((0.14 + 0.3 * thick) * (0.85 + 0.3 * n) + frame * 0.12, 0.0, 1.0);
    vec3 fogged = mix(blurred * (0.94 + 0.12 * thick), tint * (0.12 + 1.0 * light), milk)
                  + tint * 0.018 * thick;
    vec2 o1;
    vec2 o2;
    float big = beads(p, 13.0, 7.0, 0.32, o1);
    float small = beads(p, 4.5, 1.0, 0.55, o2);
    vec3 lens = mix(blurred, picture, 0.3);
    fogged = mix(fogged, lens, big * 0.24);
    fogged += tint * 0.05 * big * smoothstep(0.1, 0.8, -o1.y - o1.x * 0.3);
    fogged *= 1.0 - 0.045 * big * smoothstep(0.35, 0.95, o1.y);
    fogged *= 1.0 + 0.035 * small * (0.5 - o2.y);
    result = vec4(fogged, n);
}
#endif

// Each frame: the clear picture and the kept fogged glass mixed through the fog grid.
#ifdef glass_fragment
layout(std140, TESSALY_BUFFER(0)) uniform GlassFrame { vec4 view; vec4 tint; vec4 misc; } f;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D sharp;
layout(TESSALY_SAMPLER(1, 0)) uniform sampler2D kept;
layout(TESSALY_SAMPLER(2, 0)) uniform sampler2D fog;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void glass_fragment() {
    vec2 p = uv * f.view.xy;
    vec2 grid = (p / f.misc.z + 0.5) / f.view.zw;
    float m = texture(fog, grid).r;
    float thick = f.tint.w;
    vec4 glass = texelFetch(kept, ivec2(gl_FragCoord.xy), 0);
    float density = smoothstep(0.08, 0.75, m + (glass.a - 0.5) * 0.24);
    vec2 e = min(uv, 1.0 - uv) * f.view.xy;
    float frame = 1.0 - smoothstep(0.0, 110.0, min(e.x, e.y));
    vec3 picture = f.misc.w > 0.5 ? texture(sharp, uv).rgb : vec3(0.02, 0.025, 0.04);
    vec3 clearGlass = picture * (0.97 - 0.05 * smoothstep(0.0, 0.3, m));
    vec3 colour = mix(clearGlass, glass.rgb,
                      clamp(density * mix(0.82, 1.0, thick) + frame * 0.1 * m, 0.0, 1.0));
    result = vec4(colour, 1.0);
}
#endif

#ifdef drop_vertex
layout(std140, TESSALY_BUFFER(0)) uniform DropVertexFrame { vec4 view; vec4 tint; vec4 misc; } f;
layout(std430, TESSALY_BUFFER(1)) readonly buffer Drops { vec4 drops[]; };
layout(location = 0) out vec2 q;
layout(location = 1) flat out vec2 centre;
layout(location = 2) flat out float radius;
void drop_vertex() {
    const vec2 corners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                    vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));
    vec4 d = drops[gl_InstanceID];
    vec2 corner = corners[gl_VertexID];
    vec2 down = normalize(f.misc.xy);
    vec2 side = vec2(-down.y, down.x);
    float stretch = 1.0 + d.w * 1.4;
    float along = corner.y < 0.0 ? corner.y * stretch : corner.y;
    vec2 p = d.xy + (side * corner.x + down * along) * d.z * 1.15;
    gl_Position = vec4(p.x / f.view.x * 2.0 - 1.0, 1.0 - p.y / f.view.y * 2.0, 0.5, 1.0);
    q = vec2(corner.x, along) * 1.15;
    if (along < 0.0) q.y /= stretch;
    centre = d.xy;
    radius = d.z;
}
#endif

#ifdef drop_fragment
layout(std140, TESSALY_BUFFER(0)) uniform DropFragmentFrame { vec4 view; vec4 tint; vec4 misc; } f;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D sharp;
layout(location = 0) in vec2 q;
layout(location = 1) flat in vec2 centre;
layout(location = 2) flat in float radius;
layout(location = 0) out vec4 result;
void drop_fragment() {
    float d = length(q);
    if (d > 1.0 || radius < 0.4) discard;
    float edge = 1.0 - smoothstep(0.86, 1.0, d);
    float nz = sqrt(max(0.0, 1.0 - d * d));
    vec3 n = normalize(vec3(q.x, q.y, nz * 0.8));
    vec2 down = normalize(f.misc.xy);
    vec2 side = vec2(-down.y, down.x);
    vec2 offset = -(side * q.x + down * q.y) * radius * 3.0;
    vec3 seen = texture(sharp, (centre + offset) / f.view.xy).rgb * 1.08 + 0.025;
    float rim = smoothstep(0.62, 0.98, d);
    float below = clamp(0.5 + 0.5 * q.y, 0.0, 1.0);
    vec3 colour = seen * (1.0 - rim * (0.35 + 0.35 * below));
    vec3 l = normalize(vec3(-0.4, -0.65, 0.65));
    float spec = pow(max(0.0, dot(n, l)), 40.0);
    colour += spec * 0.7 + 0.06 * smoothstep(0.35, 0.85, q.y) * (1.0 - rim);
    result = vec4(colour, edge);
}
#endif
)";

// Numbers shared by all passes: view holds the pane in points and the fog grid's columns and rows,
// tint has the fog amount in fourth place, misc holds the way down, the cell size and a picture
// flag. The order must match the uniform blocks in kShaderSource.
struct Frame {
    std::array<float, 4> view;
    std::array<float, 4> tint;
    std::array<float, 4> misc;
};
static_assert(sizeof(Frame) == 48);

// Blending is for the drops, whose soft edge is in alpha. The full-screen passes overwrite
// instead, which the kept pass relies on: its alpha must stay the plain noise value.
std::shared_ptr<RenderPipelineState> pipeline(GpuDevice& device,
                                              const std::shared_ptr<ShaderLibrary>& library,
                                              const char* vertex, const char* fragment,
                                              PixelFormat format, PixelFormat depth,
                                              int sampleCount, bool blend) {
    auto descriptor = SceneGpu::pipeline(*library, vertex, fragment, format, depth, sampleCount);
    if (blend) SceneGpu::blendOver(descriptor.colorAttachments[0]);
    return device.makeRenderPipelineState(descriptor);
}

} // namespace

FoggedGlassRenderer::FoggedGlassRenderer(const std::shared_ptr<GpuDevice>& device,
                                         PixelFormat format, PixelFormat depth, int sampleCount,
                                         std::shared_ptr<platform::IsolatedDecoder> decoder)
    : PictureRenderer(device, "tessaly.fogged-glass", ScenePictureMaking::solid(device, 5, 6, 10),
                      std::move(decoder),
                      [weakDevice = std::weak_ptr<GpuDevice>(device)](
                          Bitmaps&& bitmaps) -> std::optional<Picture> {
                          const auto device = weakDevice.lock();
                          Picture picture{ScenePictureMaking::texture(device, bitmaps.sharp),
                                          ScenePictureMaking::texture(device, bitmaps.soft)};
                          // The kept pass samples both textures, so a picture with only one of
                          // them is given up.
                          if (!picture.sharp || !picture.soft) return std::nullopt;
                          return picture;
                      }),
      mKept(*device, format, depth, sampleCount) {
    // valueNoise() must come before kShaderSource, which calls noise() without declaring it.
    auto library = device->makeLibrary(
        SceneGpu::joined({SceneGpu::screenVertex(), SceneGpu::valueNoise(), kShaderSource}));
    mGlassPipeline = pipeline(*device, library, "scene_screen_vertex", "glass_fragment", format,
                              depth, sampleCount, false);
    // The kept glass goes into a texture of its own, without depth and with one sample, so this
    // pipeline does not follow the view's depth format and sample count as the other two do.
    mKeptPipeline = pipeline(*device, library, "scene_screen_vertex", "glass_kept_fragment", format,
                             PixelFormat::invalid, 1, false);
    mDropPipeline = pipeline(*device, library, "drop_vertex", "drop_fragment", format, depth,
                             sampleCount, true);
    mSampler = device->makeSamplerState({.minFilter = SamplerFilter::linear,
                                         .magFilter = SamplerFilter::linear});
}

FoggedGlassRenderer::~FoggedGlassRenderer() = default;

// Clamps to 0..1 and truncates: 0.5 * 65535 = 32767.5 is stored as 32767. changedPlacesOf()
// compares fog in this form, so a change too small to alter the texture does not count.
std::uint16_t FoggedGlassRenderer::encodeFog(float value) {
    const float clamped = std::min(std::max(value, 0.0f), 1.0f);
    return static_cast<std::uint16_t>(std::trunc(clamped * 65535.0f));
}

std::optional<FoggedGlassRenderer::Bitmaps>
FoggedGlassRenderer::makePicture(platform::IsolatedDecoder& decoder,
                                 const std::optional<std::filesystem::path>& file, int width,
                                 int height) {
    auto sharp = ScenePictureMaking::cover(decoder, file, width, height, {0.09, 0.11, 0.2},
                                           {0.02, 0.03, 0.06});
    if (!sharp) return std::nullopt;
    // An eighth in whole pixels but at least 1, so that tiny sizes still give a bitmap: 100
    // becomes 12, and 5, which would divide to 0, becomes 1.
    const int softWidth = width < 9 ? 1 : width / 8;
    const int softHeight = height < 9 ? 1 : height / 8;
    // Scaled from sharp before sharp is moved into the result. Blurring the small copy spreads
    // each step over about eight sharp pixels, so a wide blur costs little.
    auto soft = ScenePictureMaking::scaled(*sharp, softWidth, softHeight);
    ScenePictureMaking::boxBlur(soft.bytes().data(), soft.width(), soft.height(),
                                soft.bytesPerRow(), 2, 3);
    return Bitmaps{std::move(*sharp), std::move(soft)};
}

namespace {

// Without a picture the flag in misc[3] is 0, and the glass shaders then use fixed dark colours
// instead of sampling the placeholder.
Frame frameOf(const FoggedGlassSnapshot& snapshot, bool hasPicture) {
    const auto tint = ScenePictureMaking::linear(snapshot.tint);
    const auto [dx, dy] = snapshot.direction;
    return {.view = {float(snapshot.width), float(snapshot.height), float(snapshot.fog.columns),
                     float(snapshot.fog.rows)},
            .tint = {tint.r, tint.g, tint.b, float(snapshot.thickness)},
            .misc = {float(dx), float(dy), float(FoggedGlassScene::cell), hasPicture ? 1.0f : 0.0f}};
}

// Each drop as the drop pass draws it: centre (points), radius as grown, stretch.
std::vector<std::array<float, 4>> dropInstances(const FoggedGlassSnapshot& snapshot) {
    const auto& drops = snapshot.drops;
    const std::size_t count = std::min(drops.size(), FoggedGlassScene::maxDrops);
    std::vector<std::array<float, 4>> instances(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& drop = drops[i];
        const double g = drop.grown;
        // g * g * (3 - 2 * g) eases the growth: at grown 0.6 the radius is 0.36 * 1.8 = 0.648 of
        // its full size. Stretch rises with speed up to 0.9, reached at 144 points a second, which
        // makes the tail 1 + 0.9 * 1.4 = 2.26 times as long.
        instances[i] = {float(drop.x), float(drop.y), float(drop.radius * g * g * (3 - 2 * g)),
                        float(std::min(drop.speed / 160, 0.9))};
    }
    return instances;
}

// Marks the cells that a drop's quad may cover: its sides reach 1.15 radii from its centre, and
// up to 1.15 stretched radii along the way down.
void markDrop(SceneCellMask& mask, const std::array<float, 4>& drop) {
    // The same stretch formula as in drop_vertex; the two must change together. Adding the
    // sideways and lengthwise reach makes the box hold for any direction: radius 6 and stretch 0.5
    // give 6 * 1.15 * (1 + 1.7) + 1 = 19.63 points each way.
    const double stretch = 1.0 + drop[3] * 1.4;
    const double reach = drop[2] * 1.15 * (1.0 + stretch) + 1.0;
    mask.markBox(drop[0] - reach, drop[1] - reach, drop[0] + reach, drop[1] + reach);
}

} // namespace

const FoggedGlassPicture* FoggedGlassRenderer::picture(FoggedGlassScene& scene,
                                                       const FoggedGlassSnapshot& snapshot,
                                                       Size pixelSize) {
    return mCache->lookup(scene, snapshot.picture, pixelSize,
                          PictureSources::withDesktopFallback(mDecoder, makePicture));
}

// Encodes a pass only when the glass texture or its inputs changed. This cannot wait for
// drawFrame(), which is handed an encoder already open on the view's own target.
void FoggedGlassRenderer::prepareFrame(FoggedGlassScene& scene,
                                       const FoggedGlassSnapshot& snapshot,
                                       CommandBuffer& commandBuffer, Size pixelSize) {
    auto& state = mStates.of(scene);
    const Picture* shown = picture(scene, snapshot, pixelSize);
    const Frame frame = frameOf(snapshot, shown != nullptr);
    // Only what the kept glass is shaded from: not the way down, which moves with the tilt.
    const KeptInputs inputs{.view = frame.view,
                            .tint = frame.tint,
                            .hasPicture = frame.misc[3],
                            .sharp = shown ? shown->sharp.get() : nullptr,
                            .soft = shown ? shown->soft.get() : nullptr};
    // When fit() answers true the earlier content no longer counts, so the glass is shaded again
    // even if the inputs compare equal.
    if (mKept.fit(state.glass, int(pixelSize.width), int(pixelSize.height))) state.keptValid = false;
    if (!state.glass || (state.keptValid && state.kept == inputs)) return;
    auto encoder = SceneKeptPicture::pass(commandBuffer, state.glass, false);
    if (!encoder) return;
    SceneGpu::drawScreen(*encoder,
                         {.depth = mFlat,
                          .pipeline = mKeptPipeline,
                          .textures = {shown ? shown->sharp : mPlaceholder,
                                       shown ? shown->soft : mPlaceholder},
                          .samplers = {mSampler}},
                         frame);
    encoder->endEncoding();
    // Recorded only once the pass is encoded: if no encoder was to be had, the old inputs stay and
    // the next frame tries again. The count in shadings lets changedPlacesOf() notice a new
    // shading that had equal inputs.
    state.kept = inputs;
    state.keptValid = true;
    ++state.shadings;
}

void FoggedGlassRenderer::drawFrame(FoggedGlassScene& scene, const FoggedGlassSnapshot& snapshot,
                                    RenderCommandEncoder& encoder, Size pixelSize) {
    auto& state = mStates.of(scene);
    const auto fog = state.fog.update(
        *mDevice, PixelFormat::r16Unorm, snapshot.fog,
        [](float value, std::uint16_t* texel) { *texel = encodeFog(value); }, mFogUploads);

    const Picture* picture = this->picture(scene, snapshot, pixelSize);
    const Frame frame = frameOf(snapshot, picture != nullptr);
    // glass_fragment fetches the kept glass at its own pixel, without scaling, so a texture of
    // another size would show the wrong places.
    const bool kept = state.keptValid &&
                      SceneKeptPicture::fits(state.glass, int(pixelSize.width), int(pixelSize.height));
    if (!kept) return;

    SceneGpu::drawScreen(
        encoder,
        {.depth = mFlat,
         .pipeline = mGlassPipeline,
         .textures = {picture ? picture->sharp : mPlaceholder, state.glass,
                      fog ? fog : mPlaceholder},
         .samplers = {mSampler}},
        frame);

    if (!picture) return;
    const auto instances = dropInstances(snapshot);
    if (instances.empty()) return;
    const int count = static_cast<int>(instances.size());
    encoder.setRenderPipelineState(mDropPipeline);
    encoder.setVertexValue(frame, 0);
    // Slot 1 is the drops[] array of drop_vertex; each group of four floats is one vec4 there, in
    // the order dropInstances() writes them.
    encoder.setVertexBytes(std::as_bytes(std::span(instances)), 1);
    encoder.setFragmentValue(frame, 0);
    encoder.setFragmentTexture(picture->sharp, 0);
    encoder.setFragmentSamplerState(mSampler, 0);
    // Six vertices make the two triangles of a quad. The shader picks corners by gl_VertexID, so
    // no corner buffer is bound, and later drops blend over earlier ones.
    encoder.drawPrimitives(PrimitiveType::triangle, 0, 6, count);
}

std::optional<std::vector<PixelRect>>
FoggedGlassRenderer::changedPlacesOf(FoggedGlassScene& scene, const FoggedGlassSnapshot& snapshot,
                                     Size pixelSize) {
    auto& state = mStates.of(scene);
    const Picture* shown = picture(scene, snapshot, pixelSize);
    const bool kept = state.keptValid &&
                      SceneKeptPicture::fits(state.glass, int(pixelSize.width), int(pixelSize.height));
    // drawFrame() draws nothing without a fitting glass, so there is no frame to compare with: the
    // record is dropped and the next call starts afresh.
    if (!kept || !(snapshot.width > 0) || !(snapshot.height > 0)) {
        state.drawn.reset();
        return std::nullopt;
    }
    using Drawn = FoggedGlassSceneState::Drawn;
    Drawn now{.pixelSize = pixelSize,
              .kept = state.kept,
              .shadings = state.shadings,
              .direction = snapshot.direction,
              .columns = snapshot.fog.columns,
              .rows = snapshot.fog.rows};
    now.fog.reserve(snapshot.fog.values.size());
    for (const float value : snapshot.fog.values) now.fog.push_back(encodeFog(value));
    // Without the picture the drops are not drawn.
    if (shown) now.drops = dropInstances(snapshot);
    // Stored before any comparison, so that a call ending without an answer still serves as the
    // base for the next one.
    const auto before = std::exchange(state.drawn, std::move(now));
    const Drawn& after = *state.drawn;
    // Differences here reach across the pane or, like the direction, turn every drop, so they
    // cannot be narrowed down to cells. Equal grid shapes are also what allows the comparison by
    // index below.
    if (!before || before->pixelSize != after.pixelSize || !(before->kept == after.kept) ||
        before->shadings != after.shadings || before->direction != after.direction ||
        before->columns != after.columns || before->rows != after.rows ||
        before->fog.size() != after.fog.size())
        return std::nullopt;

    // Squares of one grid cell that changed: a fog value is read (filtered) up to a cell away
    // from its grid point, and every drop is drawn again wherever the glass under it is.
    SceneCellMask mask(after.columns + 1, after.rows + 1, FoggedGlassScene::cell);
    // Cell (x, y) lies between grid points x and x + 1 across and y and y + 1 down, so a point
    // touches up to four cells: a change at column 5, row 3 marks columns 4 to 5 and rows 2 to 3.
    // Column or row 0 has no cell before it, hence the max.
    for (int r = 0; r < after.rows; ++r)
        for (int c = 0; c < after.columns; ++c) {
            const std::size_t at = std::size_t(r) * std::size_t(after.columns) + std::size_t(c);
            if (before->fog[at] == after.fog[at]) continue;
            for (int y = std::max(r - 1, 0); y <= r; ++y)
                for (int x = std::max(c - 1, 0); x <= c; ++x) mask.mark(x, y);
        }
    const auto marks = [&](const std::vector<std::array<float, 4>>& drops,
                           const std::vector<std::array<float, 4>>& others) {
        for (const auto& drop : drops)
            if (std::find(others.begin(), others.end(), drop) == others.end()) markDrop(mask, drop);
    };
    // Both ways round are needed: the first call marks the places drops have left, where the glass
    // must show again, the second the places where they are now.
    marks(before->drops, after.drops);
    marks(after.drops, before->drops);
    return mask.places(pixelSize, snapshot.width, snapshot.height);
}

} // namespace tessaly
