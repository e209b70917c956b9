/*
 * Turns a scene's snapshot into two GPU inputs, a uniform array and a small texture of cloth
 * offsets, and draws them in one screen pass. The constructor builds what stays the same between
 * frames: the pipeline for one kind, the sampler and a zero texture. Each frame, drawFrame finds
 * the scene's own state, refreshes its offsets texture through encodeOffset, packs the rest with
 * uniforms and issues the draw. The shader reads the array by fixed slot numbers and undoes the
 * texture's encoding, so its constants and the packing code have to change together.
 */
#include "TessalyEngine/Scenes/Silk/SilkRenderer.hpp"

#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "TessalyEngine/Scenes/Common/GridTexture.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

using platform::PixelFormat;
using platform::Texture;

namespace {

// One GLSL source, after the kit's screen vertex: the cloth warp, the layer compositing and the
// three kinds' fragment functions. Everything is in points or view heights; colours in linear
// light.
const char* const kSilkSource = R"(

#ifdef TESSALY_FRAGMENT
#define PALETTE 3
#define WAVES 9
#define LAYERS 13
layout(std140, TESSALY_BUFFER(0)) uniform Silk { vec4 u[45]; };
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D offsets;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;

float hash12(vec2 p) {
    vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}
vec3 paletteAt(float t) {
    float x = clamp(t, 0.0, 1.0) * 5.0;
    int i = min(int(floor(x)), 4);
    float f = x - float(i);
    f = f * f * (3.0 - 2.0 * f);
    return mix(u[PALETTE + i].rgb, u[PALETTE + i + 1].rgb, f);
}
vec2 warp(vec2 p) {
    vec2 o = texture(offsets, (p / u[1].x + 0.5) / u[0].zw).xy * u[1].y;
    vec2 moved = p - o;
    int waves = int(u[2].z + 0.5);
    for (int k = 0; k < 4; ++k) {
        if (k >= waves) break;
        vec4 w = u[WAVES + k];
        vec2 d = p - w.xy;
        float r = length(d);
        if (r <= 0.001) continue;
        float x = (r - 520.0 * w.z) / 110.0;
        float push = w.w * 46.0 * x * exp(-x * x) * exp(-1.3 * w.z);
        moved -= (d / r) * push;
    }
    return moved;
}
bool lightLook() { return u[2].x > 0.5; }
vec3 background(vec2 uv) {
    float g = clamp(length(vec2(uv.x - 0.35, (uv.y - 0.25) * 1.3)), 0.0, 1.2);
    float k = smoothstep(0.0, 1.1, g);
    vec3 s0 = u[PALETTE].rgb, s1 = u[PALETTE + 1].rgb, s4 = u[PALETTE + 4].rgb,
         s5 = u[PALETTE + 5].rgb;
    if (lightLook()) return mix(mix(vec3(1.0), s5, 0.18), mix(vec3(0.92), s4, 0.22), k);
    return mix(s0 * 1.25 + s1 * 0.08, s0 * 0.35, k);
}
vec3 lifted(vec3 c) { return lightLook() ? mix(c, vec3(1.0), 0.28) : c; }
float facingLight(vec2 n) {
    return clamp(dot(normalize(n + 1e-6), normalize(vec2(-0.55, -0.8))) * 0.6 + 0.45, 0.0, 1.0);
}
vec3 layerOver(vec3 below, float d, float ds, vec3 c, float facing, float px) {
    float rim = u[1].z, shadow = u[1].w;
    bool light = lightLook();
    float soft = mix(0.012, 0.06, shadow);
    float castShade = 1.0 - smoothstep(-0.5 * soft, 1.6 * soft, ds);
    below *= 1.0 - castShade * mix(0.25, 0.62, shadow) * (light ? 0.45 : 1.0);
    if (d >= 0.0) below += c * exp(-max(d, 0.0) / 0.012) * rim * facing * (light ? 0.15 : 0.35);
    float inside = max(-d, 0.0);
    float edge = (0.9 * exp(-inside / 0.0035) + 0.35 * exp(-inside / 0.02)) * rim *
                 (0.25 + 0.75 * facing);
    vec3 edgeColour = light ? vec3(1.0) : mix(c, vec3(1.0), 0.55) * 1.6;
    vec3 lit = c * (1.0 - 0.3 * edge) + edgeColour * edge;
    float alpha = clamp(0.5 - d / max(px, 1e-5), 0.0, 1.0);
    return mix(below, lit, alpha);
}
vec4 finish(vec3 c, vec2 pixel) {
    c = max(c, 0.0);
    float n = hash12(pixel) + hash12(pixel + 17.31) - 1.0;
    c += n * (2.0 / 255.0) * sqrt(c + 0.0004);
    return vec4(max(c, 0.0), 1.0);
}
// The outward direction of a distance field from its screen-space derivatives, y downwards.
vec2 outward(float d) { return vec2(dFdx(d), dFdy(d) * sign(dFdy(uv.y) + 1e-12)); }
vec4 rec(int j, int r) { return u[LAYERS + 4 * j + r]; }
#endif

#ifdef petals_fragment
float petal(int j, vec2 q) {
    vec4 a = rec(j, 0), b = rec(j, 1);
    float d1 = length(q - a.xy) - a.z;
    float d2 = length(q - b.xy) - a.w;
    return b.z < 0.5 ? max(d1, d2) : max(d1, -d2);
}
void petals_fragment() {
    vec2 p = uv * u[0].xy;
    vec2 q = warp(p) / u[0].y;
    float px = 1.2 / u[0].y;
    vec3 colour = background(uv);
    vec2 shift = vec2(0.012, 0.022) * (0.6 + u[1].w);
    int count = int(u[2].y + 0.5);
    for (int j = 0; j < 8; ++j) {
        if (j >= count) break;
        vec4 c = rec(j, 2), e = rec(j, 3);
        float d = petal(j, q);
        float ds = petal(j, q - shift);
        float along = clamp(dot(q - c.xy, c.zw) / e.x + 0.5, 0.0, 1.0);
        float body = smoothstep(0.0, 0.12, -d);
        vec3 col = lifted(paletteAt(mix(e.y, e.z, along))) * (0.82 + 0.18 * body);
        colour = layerOver(colour, d, ds, col, facingLight(outward(d)), px);
    }
    result = finish(colour, gl_FragCoord.xy);
}
#endif

#ifdef ribbons_fragment
vec4 ribbonAt(int j, vec2 q) {
    vec4 a = rec(j, 0), b = rec(j, 1), c = rec(j, 2), e = rec(j, 3);
    vec2 axis = vec2(cos(a.z), sin(a.z)), normal = vec2(-sin(a.z), cos(a.z));
    float x = dot(q - a.xy, axis), y = dot(q - a.xy, normal);
    float centre = b.x * sin(b.y * x + b.z) + b.w * sin(c.x * x + c.y);
    float slope = b.x * b.y * cos(b.y * x + b.z) + b.w * c.x * cos(c.x * x + c.y);
    float twist = c.z + c.w * x + e.x * sin(e.y * x);
    float halfWidth = 0.5 * a.w * (0.22 + 0.78 * abs(cos(twist)));
    float across = (y - centre) / sqrt(1.0 + slope * slope);
    return vec4(across, x, halfWidth, twist);
}
void ribbons_fragment() {
    vec2 p = uv * u[0].xy;
    vec2 q = warp(p) / u[0].y;
    float px = 1.2 / u[0].y;
    vec3 colour = background(uv);
    vec2 shift = vec2(0.01, 0.02) * (0.6 + u[1].w);
    int count = int(u[2].y + 0.5);
    for (int j = 0; j < 8; ++j) {
        if (j >= count) break;
        vec4 a = rec(j, 0), e = rec(j, 3);
        vec4 r = ribbonAt(j, q), rs = ribbonAt(j, q - shift);
        float d = abs(r.x) - r.z, ds = abs(rs.x) - rs.z;
        float rel = clamp(r.x / max(r.z, 1e-4), -1.0, 1.0);
        float face = cos(r.w);
        float k = (rel - 0.75 * sin(r.w)) / 0.38;
        float highlight = exp(-k * k);
        float t = mix(e.z, e.w, 0.5 + 0.5 * sin(0.9 * r.y));
        vec3 base = lifted(paletteAt(t + 0.08 * highlight));
        float shade = mix(0.55, 1.0, abs(face)) * (0.82 + 0.18 * (1.0 - rel * rel));
        vec3 col = base * shade + mix(base, vec3(1.0), 0.6) * highlight * 0.35 * (0.4 + 0.6 * abs(face));
        vec2 n = vec2(-sin(a.z), cos(a.z)) * (r.x >= 0.0 ? 1.0 : -1.0);
        colour = layerOver(colour, d, ds, col, facingLight(n), px);
    }
    result = finish(colour, gl_FragCoord.xy);
}
#endif

#ifdef waves_fragment
vec2 crest(int j, float x) {
    vec4 a = rec(j, 0), b = rec(j, 1), c = rec(j, 2), e = rec(j, 3);
    float y = a.x + a.y * (x - 0.8) + b.x * sin(b.y * x + b.z) + b.w * sin(c.x * x + c.y) +
              c.z * sin(c.w * x + e.x);
    float slope = a.y + b.x * b.y * cos(b.y * x + b.z) + b.w * c.x * cos(c.x * x + c.y) +
                  c.z * c.w * cos(c.w * x + e.x);
    return vec2(y, slope);
}
void waves_fragment() {
    vec2 p = uv * u[0].xy;
    vec2 q = warp(p) / u[0].y;
    float px = 1.2 / u[0].y;
    vec3 colour = background(uv);
    float shift = 0.02 * (0.6 + u[1].w);
    float aspect = u[0].x / u[0].y;
    int count = int(u[2].y + 0.5);
    for (int j = 0; j < 8; ++j) {
        if (j >= count) break;
        vec4 a = rec(j, 0);
        vec2 cr = crest(j, q.x), cs = crest(j, q.x - 0.4 * shift);
        float d = (cr.x - q.y) / sqrt(1.0 + cr.y * cr.y);
        float ds = (cs.x - shift - q.y) / sqrt(1.0 + cs.y * cs.y);
        float t = mix(a.z, a.w, clamp(q.x / aspect, 0.0, 1.0));
        float depthBelow = max(q.y - cr.x, 0.0);
        vec3 col = lifted(paletteAt(t)) * mix(1.0, 0.72, smoothstep(0.0, 0.35, depthBelow));
        colour = layerOver(colour, d, ds, col, facingLight(normalize(vec2(cr.y, -1.0))), px);
    }
    result = finish(colour, gl_FragCoord.xy);
}
#endif
)";

// The returned name has to match both a function in kSilkSource and the #ifdef guard around it.
// The return after the switch covers a value outside the enumerators.
const char* fragmentName(SilkScene::Kind kind) {
    switch (kind) {
    case SilkScene::Kind::petals: return "petals_fragment";
    case SilkScene::Kind::ribbons: return "ribbons_fragment";
    case SilkScene::Kind::waves: return "waves_fragment";
    }
    return "petals_fragment";
}

} // namespace

// The message is built from the parameter, which hides the member of the same name: the base class
// is initialised before any member, so the member holds no value yet at that point.
SilkRendererError::SilkRendererError(int code)
    : std::runtime_error("tessaly.silk error " + std::to_string(code) +
                         ": the empty offsets texture could not be made"),
      code(code) {}

// What the renderer keeps for one scene, so that several scenes can share a renderer without
// overwriting each other's offsets. The two int16 values per texel are the x and y offsets,
// matching rg16Snorm.
struct SilkRenderer::SceneState {
    GridTexture<std::int16_t, 2> offsets;
    int uploads = 0;
};

// The kind is fixed here by the choice of fragment function, so one renderer draws petals, ribbons
// or waves but cannot switch between them. The format, depth and sample count go into the pipeline
// as well, so a target with other values needs another renderer.
SilkRenderer::SilkRenderer(const std::shared_ptr<platform::GpuDevice>& device, PixelFormat format,
                           PixelFormat depth, int sampleCount, SilkScene::Kind kind)
    : mDevice(device) {
    auto library = device->makeLibrary(SceneGpu::joined({SceneGpu::screenVertex(), kSilkSource}));
    auto descriptor = SceneGpu::pipeline(*library, "scene_screen_vertex", fragmentName(kind),
                                         format, depth, sampleCount);
    mPipeline = device->makeRenderPipelineState(descriptor);
    mFlat = device->makeDepthStencilState({});
    // Grid nodes lie 16 points apart, so linear filtering is what turns their separate offsets
    // into a smooth bend. With nearest filtering the cloth would break into square steps.
    mSampler = device->makeSamplerState({.minFilter = platform::SamplerFilter::linear,
                                         .magFilter = platform::SamplerFilter::linear});
    const std::int16_t zero[2] = {0, 0};
    mNoOffsets = SceneGpu::onePixel(*device, PixelFormat::rg16Snorm, zero, sizeof zero);
    // A null here ends construction, so drawFrame can fall back on mNoOffsets and bind the other
    // two without checks of its own.
    if (!mNoOffsets || !mFlat || !mSampler) throw SilkRendererError(1);
}

// Defaulted in the source file because SceneState is a complete type here, while the header only
// declares it.
SilkRenderer::~SilkRenderer() = default;

// Maps -600..600 points onto -32767..32767, and the shader multiplies the normalised value by 600
// to get points back. For example, 60 points gives 3276.7, stored as 3276, which reads back as
// about 59.99. Truncation goes towards zero, so offsets under about 0.018 points are stored as
// none. Clamping before the cast keeps larger offsets at the limit instead of overflowing the
// integer.
std::int16_t SilkRenderer::encodeOffset(float points) {
    return static_cast<std::int16_t>(std::trunc(std::clamp(points * 54.611668f, -32767.0f, 32767.0f)));
}

// The slots are 0 to 2 for sizes, scales and counts, 3 to 8 for the palette, 9 to 12 for ripples
// and 13 to 44 for layers. That is 3 + 6 + 4 + 8 * 4 = 45, the length of the shader's array. Slots
// without a layer or ripple stay zero, and the counts in slot 2 stop the shader's loops before it
// reaches them.
SilkRenderer::Uniforms SilkRenderer::uniforms(const SilkSnapshot& snapshot) {
    Uniforms u{};
    const auto& layers = snapshot.layers;
    const auto& waves = snapshot.waves;
    // These limits match the loop bounds and the space in the shader's array. Of more than eight
    // layers the first eight are kept; they are composited in order, so a later layer covers an
    // earlier one.
    const std::size_t layerCount = std::min<std::size_t>(layers.size(), 8);
    const std::size_t waveCount = std::min<std::size_t>(waves.size(), 4);
    u[0] = {static_cast<float>(snapshot.width), static_cast<float>(snapshot.height),
            static_cast<float>(snapshot.offsets.columns), static_cast<float>(snapshot.offsets.rows)};
    // The 16 is the grid spacing and has to equal SilkScene::cell, since the shader divides
    // positions by it to find a node's texel. The 600 is the point value of a full-scale texel and
    // has to agree with the factor in encodeOffset.
    u[1] = {16, 600, static_cast<float>(snapshot.rim), static_cast<float>(snapshot.shadow)};
    // The flag and counts travel as floats: the shader tests the flag against 0.5 and adds 0.5 to
    // each count before converting it back to an integer.
    u[2] = {snapshot.light ? 1.0f : 0.0f, static_cast<float>(layerCount),
            static_cast<float>(waveCount), 0};
    for (std::size_t i = 0; i < 6; ++i) u[3 + i] = snapshot.palette[i];
    // The newest four ripples, oldest first.
    for (std::size_t k = 0; k < waveCount; ++k) u[9 + k] = waves[waves.size() - waveCount + k];
    // Each layer takes four consecutive slots, one for each record. Record 3 of layer 2 lands in
    // 13 + 8 + 3 = 24, and the last record of the eighth layer in 44.
    for (std::size_t j = 0; j < layerCount; ++j)
        for (std::size_t r = 0; r < 4; ++r) u[13 + 4 * j + r] = layers[j][r];
    return u;
}

// The offsets travel as a texture because the grid grows with the scene's size, while everything
// else fits the fixed uniform array. The upload counter is handed to update and read back by
// uploads().
void SilkRenderer::drawFrame(SilkScene& scene, const SilkSnapshot& snapshot,
                             platform::RenderCommandEncoder& encoder, platform::Size) {
    SceneState& s = mStates.of(scene);
    auto texture = s.offsets.update(
        *mDevice, PixelFormat::rg16Snorm, snapshot.offsets,
        [](const SilkFloat2& offset, std::int16_t* texels) {
            texels[0] = encodeOffset(offset[0]);
            texels[1] = encodeOffset(offset[1]);
        },
        s.uploads);
    // Without a texture for the grid the zero texel takes its place, so the warp moves nothing
    // except by ripples and the same pipeline still works.
    if (!texture) texture = mNoOffsets;
    const Uniforms u = uniforms(snapshot);
    SceneGpu::drawScreen(encoder, {mFlat, mPipeline, {texture}, {mSampler}}, u);
}

void SilkRenderer::releaseResources(const InteractiveScene& scene) {
    mStates.release(scene);
}

// A scene with no state in this renderer counts as zero uploads.
int SilkRenderer::uploads(const InteractiveScene& scene) const {
    const auto* state = mStates.find(scene);
    return state ? state->uploads : 0;
}

// Null when the scene has no state here. The shared zero texture is not reported, because
// drawFrame substitutes it only in a local variable.
std::shared_ptr<Texture> SilkRenderer::offsetsTexture(const InteractiveScene& scene) const {
    const auto* state = mStates.find(scene);
    return state ? state->offsets.texture : nullptr;
}

} // namespace tessaly
