#include "TessalyEngine/Scenes/Leaves/LeafWindRenderer.hpp"

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuBuffer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/Leaves/LeafWindScene.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {

using platform::PixelFormat;
using platform::Texture;

namespace {

const char* const kLeafSource = R"(
#ifdef TESSALY_FRAGMENT
layout(std140, TESSALY_BUFFER(0)) uniform FrameF { vec4 view; vec4 light; } frame;
layout(location = 0) out vec4 result;
#endif
#ifdef TESSALY_VERTEX
layout(std140, TESSALY_BUFFER(0)) uniform FrameV { vec4 view; vec4 light; } frame;
#endif
// Each stage names its own block (blocks link by name); both read the same record.
#define view frame.view
#define light frame.light

// hash1 and noise come first (SceneGpu::valueNoise).
float fbm(vec2 p) {
    float sum = 0.0, amplitude = 0.5;
    for (int i = 0; i < 4; ++i) {
        sum += amplitude * noise(p);
        amplitude *= 0.5;
        p *= 2.03;
    }
    return sum;
}
float sunAt(vec2 p) {
    float d = 0.65 * fbm(p / 260.0 + 3.0) + 0.35 * fbm(p / 90.0 + 11.0);
    return mix(0.42, 1.0, smoothstep(0.34, 0.66, d));
}
vec3 finish(vec3 c, vec2 uv) {
    vec2 d = uv - vec2(0.5);
    return c * (1.0 - 0.5 * dot(d, d));
}
vec3 lit(vec3 albedo, vec3 n, float rough, float sun, vec3 L, float shine) {
    float diffuse = max(dot(n, L), 0.0) / L.z;
    vec3 h = normalize(L + vec3(0.0, 0.0, 1.0));
    float specular = pow(max(dot(n, h), 0.0), mix(60.0, 8.0, rough)) * (1.0 - rough) * shine;
    return albedo * (vec3(0.30, 0.34, 0.42) + vec3(1.25, 1.12, 0.92) * diffuse * sun) +
           specular * sun;
}
vec3 toLight(vec3 c) { return c / (1.0 + 0.25 * c); }


#ifdef leaf_ground_fragment
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D groundAlbedo;
layout(TESSALY_SAMPLER(1, 0)) uniform sampler2D groundRelief;
layout(location = 0) in vec2 uv;
void leaf_ground_fragment() {
    vec2 p = uv * view.xy;
    vec2 t = p / view.z;
    vec3 albedo = texture(groundAlbedo, t).rgb;
    vec4 nr = texture(groundRelief, t);
    vec3 n = 2.0 * nr.rgb - 1.0;
    n.y = -n.y;
    n = normalize(vec3(1.3 * n.xy, n.z));
    vec3 colour = lit(albedo, n, nr.a, sunAt(p), light.xyz, 0.35);
    result = vec4(toLight(finish(colour, uv)), 1.0);
}
#endif

#if defined(leaf_vertex) || defined(leaf_shadow_vertex)
layout(std430, TESSALY_BUFFER(1)) readonly buffer Instances { vec4 data[]; };
// The first record of the run this draw covers (x), the levels of the leaves' outlines (y; none:
// every leaf is drawn as its whole quad), the texels a side of a cell at the sheet's level 0 (z)
// and the levels of the shadows' outlines (w; none: every shadow is drawn as its whole quad).
layout(std140, TESSALY_BUFFER(2)) uniform Run { ivec4 run; };
// For each level of the sheet and each of its 16 cells, the box (left, top, right, bottom in the
// cell's own coordinates, 0 to 1) outside of which a leaf read at that level or a finer one is
// discarded; then the same for each level of the baked shadow outlines, outside of which a shadow
// is nothing (see LeafWindRenderer::outlines()).
layout(std430, TESSALY_BUFFER(3)) readonly buffer Outlines { vec4 outline[]; };
layout(location = 0) out vec2 local;
layout(location = 1) out vec2 cell;
layout(location = 2) out vec2 world;
layout(location = 3) out vec4 info;
layout(location = 4) out vec2 turnX;
layout(location = 5) out vec2 turnY;
// The corner of one leaf's quad (s = 0) or of its shadow's (s = 1), which is a little larger and
// cast away from the light by the leaf's height. A leaf's quad is cut down to the box of the
// coarsest level its picture may be read from: the sheet's texels a pixel across the leaf's
// narrower side (view.w pixels a point; a GPU may take up to 1.41 times that) give the finest
// level a trilinear read takes, and the next one the coarsest. A shadow's is cut down to the box
// of the coarsest level of the baked outlines its blur reads (at most its blur unclamped, less
// the two levels the bake starts at, and the next one).
void place(float s) {
    int i = run.x + gl_InstanceID;
    vec4 a = data[2 * i], b = data[2 * i + 1];
    float z = a.z;
    float halfSize = 0.5 * b.x * (1.0 + 0.004 * z);
    float across = max(abs(b.z), 0.12);
    int kind = int(b.y + 0.5);
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID & 2) >> 1));
    if (s == 0.0 && run.y > 0) {
        float texels = float(run.z) / (2.0 * halfSize * across * view.w);
        int level = clamp(int(floor(log2(texels) + 0.5)) + 1, 0, run.y - 1);
        vec4 box = outline[level * 16 + kind];
        corner = mix(box.xy, box.zw, corner);
    } else if (s == 1.0 && run.w > 0) {
        float lod = max(0.2 + 0.035 * z, 0.0);
        int level = min(int(floor(lod + 0.05)) + 1, run.w - 1);
        vec4 box = outline[(run.y + level) * 16 + kind];
        corner = mix(box.xy, box.zw, corner);
    }
    vec2 c = 2.0 * corner - 1.0;
    vec2 l = vec2(c.x, c.y * across);
    float ca = cos(a.w), sa = sin(a.w);
    vec2 rotated = vec2(ca * l.x - sa * l.y, sa * l.x + ca * l.y);
    vec2 p = a.xy + rotated * halfSize * (1.0 + 0.06 * s);
    p += s * vec2(-light.x / light.z, -light.y / light.z) * (1.5 + 0.55 * z);
    gl_Position = vec4(p.x / view.x * 2.0 - 1.0, 1.0 - p.y / view.y * 2.0, 0.5, 1.0);
    local = corner;
    cell = vec2(float(kind % 4), float(kind / 4)) * 0.25;
    world = p;
    info = vec4(z, b.w, s, b.z < 0.0 ? 1.0 : 0.0);
    turnX = vec2(ca, sa);
    turnY = vec2(-sa, ca);
}
#endif
#ifdef leaf_vertex
void leaf_vertex() { place(0.0); }
#endif
#ifdef leaf_shadow_vertex
void leaf_shadow_vertex() { place(1.0); }
#endif

#ifdef leaf_sun_fragment
layout(location = 0) in vec2 uv;
void leaf_sun_fragment() { result = vec4(sunAt(uv * view.xy), 0.0, 0.0, 1.0); }
#endif

#if defined(leaf_fragment) || defined(leaf_kept_sun_fragment) || \
    defined(leaf_shadow_fragment) || defined(leaf_baked_shadow_fragment) || \
    defined(leaf_shadow_bake_fragment)
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D atlas;
// The leaf's own outline at one level of the atlas, read as a cubic B-spline from four bilinear
// taps: smooth where a plain bilinear read of a coarse level shows its texel grid. The taps stay
// on the texel centres of the leaf's own cell (whose corner is at `cell`), so neighbouring
// leaves never bleed in.
float cellAlpha(vec2 uv, int level, vec2 cell) {
    vec2 size = vec2(textureSize(atlas, level));
    vec2 p = uv * size - 0.5;
    vec2 i = floor(p), f = p - i;
    vec2 f2 = f * f, f3 = f2 * f;
    vec2 w0 = (1.0 - 3.0 * f + 3.0 * f2 - f3) / 6.0;
    vec2 w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
    vec2 w3 = f3 / 6.0;
    vec2 g0 = w0 + w1, g1 = 1.0 - g0;
    vec2 lo = cell * size + 0.5, hi = (cell + 0.25) * size - 0.5;
    vec2 c0 = clamp(i + 0.5 + w1 / g0 - 1.0, lo, hi) / size;
    vec2 c1 = clamp(i + 0.5 + w3 / g1 + 1.0, lo, hi) / size;
    float lod = float(level);
    return g0.y * (g0.x * textureLod(atlas, c0, lod).a + g1.x * textureLod(atlas, vec2(c1.x, c0.y), lod).a) +
           g1.y * (g0.x * textureLod(atlas, vec2(c0.x, c1.y), lod).a + g1.x * textureLod(atlas, c1, lod).a);
}
// The coarsest level a shadow's outline is read from: where a cell keeps four texels a side.
float shadowTop() {
    float cellTexels = 0.25 * float(textureSize(atlas, 0).x);
    return min(max(log2(cellTexels / 4.0), 0.0), float(textureQueryLevels(atlas) - 1));
}
#endif

#ifdef leaf_shadow_bake_fragment
// The outline read as cellAlpha reads it from atlas level bake.x, at the texel centres of the
// bake.y x bake.z level the pass draws into (four texels a side for each of the atlas level's):
// a bilinear read of the baked level then shows the smooth B-spline.
layout(std140, TESSALY_BUFFER(3)) uniform Bake { ivec4 bake; };
void leaf_shadow_bake_fragment() {
    vec2 uv = gl_FragCoord.xy / vec2(bake.yz);
    result = vec4(cellAlpha(uv, bake.x, floor(uv * 4.0) * 0.25), 0.0, 0.0, 1.0);
}
#endif

#if defined(leaf_fragment) || defined(leaf_kept_sun_fragment) || \
    defined(leaf_shadow_fragment) || defined(leaf_baked_shadow_fragment)
layout(location = 0) in vec2 local;
layout(location = 1) in vec2 cell;
layout(location = 2) in vec2 world;
layout(location = 3) in vec4 info;
layout(location = 4) in vec2 turnX;
layout(location = 5) in vec2 turnY;
#ifdef leaf_baked_shadow_fragment
// Atlas levels 2 to shadowTop() baked by leaf_shadow_bake_fragment, level n at level n - 2 (at
// the size of atlas level n - 2).
layout(TESSALY_SAMPLER(3, 0)) uniform sampler2D bakedShadow;
#endif
// The shadow's outline blurred by `lod` levels, blended between the two nearest levels. The blur
// stops growing at the level where a cell keeps four texels a side (coarser levels hold little
// of the leaf's shape and mix neighbouring cells), and the outline fades out towards the edges of
// the shadow's quad over the reach of the blur, so the quad never shows as a cut.
float shadowAlpha(vec2 uv, float lod) {
    float cellTexels = 0.25 * float(textureSize(atlas, 0).x);
    lod = clamp(lod, 0.0, shadowTop());
#ifdef leaf_baked_shadow_fragment
    // One trilinear read of the baked levels: the two levels' B-splines, blended.
    float alpha = textureLod(bakedShadow, uv, max(lod - 2.0, 0.0)).r;
#else
    int level = int(floor(lod));
    float alpha = cellAlpha(uv, level, cell);
    if (lod > float(level)) alpha = mix(alpha, cellAlpha(uv, level + 1, cell), lod - float(level));
#endif
    float reach = min(2.0 * exp2(lod) / cellTexels, 0.5);
    vec2 edge = smoothstep(vec2(0.0), vec2(reach), min(local, 1.0 - local));
    return alpha * edge.x * edge.y;
}
#endif
#if defined(leaf_shadow_fragment) || defined(leaf_baked_shadow_fragment)
#ifdef leaf_baked_shadow_fragment
void leaf_baked_shadow_fragment() {
#else
void leaf_shadow_fragment() {
#endif
    vec2 t = cell + clamp(local, 0.004, 0.996) * 0.25;
    float z = info.x;
    float alpha = shadowAlpha(t, 2.2 + 0.035 * z);
    float k = 0.62 * alpha / (1.0 + 0.03 * z);
    result = vec4(0.0, 0.0, 0.0, 1.0 - pow(1.0 - k, 2.2));
}
#endif
#if defined(leaf_fragment) || defined(leaf_kept_sun_fragment)
layout(TESSALY_SAMPLER(1, 0)) uniform sampler2D relief;
#ifdef leaf_kept_sun_fragment
// The sun field shaded once for the frame's size (leaf_sun_fragment), one texel a pixel.
layout(TESSALY_SAMPLER(2, 0)) uniform sampler2D keptSun;
float sunHere() { return texelFetch(keptSun, ivec2(gl_FragCoord.xy), 0).r; }
void leaf_kept_sun_fragment() {
#else
float sunHere() { return sunAt(world); }
void leaf_fragment() {
#endif
    vec2 t = cell + clamp(local, 0.004, 0.996) * 0.25;
    float z = info.x, seed = info.y;
    vec4 al = texture(atlas, t);
    float a = smoothstep(0.35, 0.75, al.a);
    if (a < 0.01) discard;
    vec3 n = 2.0 * texture(relief, t).rgb - 1.0;
    n.y = -n.y;
    vec2 q = 2.0 * local - 1.0;
    float sd = fract(61.8 * seed);
    n.xy += 0.8 * vec2(0.2 * q.x * (sd - 0.3), q.y * (0.3 + 0.4 * sd));
    float curl = 0.5 * (fract(7.13 * seed) - 0.5) + 0.5 * smoothstep(0.0, 40.0, z);
    n.y += 0.5 * curl * clamp(2.5 * q.y, -1.0, 1.0);
    n = normalize(vec3(1.5 * n.xy, n.z));
    n.xy = turnX * n.x + turnY * n.y;
    n = normalize(n);
    float sun = sunHere();
    vec3 albedo = al.rgb * (0.85 + 0.3 * fract(37.0 * seed));
    if (info.w > 0.5) {
        vec3 g = albedo * vec3(0.3, 0.5, 0.2);
        albedo = 0.9 * mix(albedo, g * vec3(1.1, 1.0, 0.8), 0.45);
    }
    vec3 c = lit(albedo, n, 0.75, sun, light.xyz, 0.4);
    c += 0.25 * albedo * albedo * sun * smoothstep(0.0, 60.0, z);
    float edge = textureLod(atlas, t, 2.5).a;
    c *= mix(0.72, 1.0, smoothstep(0.45, 0.95, edge));
    c = toLight(finish(c, world / view.xy));
    result = vec4(c * a, a);
}
#endif
)";

struct Frame {
    float view[4];
    float light[4];
};
static_assert(sizeof(Frame) == 32);

// The texels of the kept sun field (it lies in [0.42, 1]): 16-bit fractions hold it to a part in
// 65,535, finer than half floats, so leaves lit from it match leaves that work it out.
constexpr PixelFormat kSunFormat = PixelFormat::r16Unorm;

// The atlas level of the sharpest outline a shadow reads (the shader's 2.2 levels of blur at the
// ground, floored), and the coarsest: the level where a cell of the 4 x 4 sheet keeps four texels
// a side (the shader's shadowTop()). Outlines are baked only from a sheet whose coarsest level
// lies past the finest, so that the shader never reads a level the bake does not hold.
constexpr int kFinestShadowLevel = 2;
// The baked outlines: four texels a side for each of an atlas level's (so the finest level baked
// is the atlas's size), where a bilinear read between them stays within a few parts in a
// thousand of the B-spline, in 16-bit fractions so that rounding adds nothing to that.
constexpr PixelFormat kShadowFormat = PixelFormat::r16Unorm;
int shadowTop(const Texture& atlas) {
    const double cellTexels = 0.25 * atlas.width();
    return int(std::ceil(
        std::min(std::max(std::log2(cellTexels / 4), 0.0), double(atlas.mipmapLevelCount() - 1))));
}

// The lowest alpha of a texel of the leaf sheet that a leaf shows (the leaf shader's smoothstep
// starts at 0.35): a leaf's pixel whose read of the sheet takes no such texel is discarded.
constexpr int kShownAlpha = 90;

// Boxes of LeafWindRenderer::outlines() for `texture`, a sheet of 4 x 4 cells whose texels are
// `texelBytes` bytes: level by level, cell by cell, left, top, right and bottom (y down, 0 to 1
// across the cell). A bilinear read of a level takes the texels whose centres lie within a texel of
// the place read, so each texel of the cell (or just outside it) that `shows` contributes its
// square grown by a texel each way; a box holds all those of its level and of the finer levels,
// clipped to the cell. A cell with no such texel has an empty box (all four sides at its middle).
template <typename Shows>
void outlineBoxes(const Texture& texture, int texelBytes, Shows shows, std::vector<float>& boxes) {
    // Left, top, right, bottom.
    std::array<std::array<double, 4>, 16> reach;
    for (auto& cell : reach) cell = {2, 2, -1, -1};
    std::vector<std::uint8_t> texels;
    bool whole = false;
    for (int level = 0; level < texture.mipmapLevelCount(); ++level) {
        const int width = std::max(texture.width() >> level, 1);
        const int height = std::max(texture.height() >> level, 1);
        const int cellWide = width / 4, cellHigh = height / 4;
        // Below two texels a cell, reads mix whole cells: the whole quad.
        whole = whole || cellWide < 2 || cellHigh < 2;
        if (!whole) {
            texels.resize(std::size_t(width) * height * texelBytes);
            texture.getBytes(texels.data(), std::size_t(width) * texelBytes,
                             platform::GpuRegion::make2D(0, 0, width, height), level);
        }
        for (int kind = 0; kind < 16 && !whole; ++kind) {
            const int left = kind % 4 * cellWide, top = kind / 4 * cellHigh;
            auto& box = reach[kind];
            for (int y = std::max(top - 1, 0); y <= std::min(top + cellHigh, height - 1); ++y)
                for (int x = std::max(left - 1, 0); x <= std::min(left + cellWide, width - 1);
                     ++x) {
                    if (!shows(&texels[(std::size_t(y) * width + x) * texelBytes])) continue;
                    box[0] = std::min(box[0], (x - 1.0 - left) / cellWide);
                    box[1] = std::min(box[1], (y - 1.0 - top) / cellHigh);
                    box[2] = std::max(box[2], (x + 2.0 - left) / cellWide);
                    box[3] = std::max(box[3], (y + 2.0 - top) / cellHigh);
                }
        }
        for (const auto& box : reach) {
            const bool empty = !whole && (box[2] < box[0] || box[3] < box[1]);
            const std::array<double, 4> shown =
                whole   ? std::array<double, 4>{0, 0, 1, 1}
                : empty ? std::array<double, 4>{0.5, 0.5, 0.5, 0.5}
                        : std::array<double, 4>{std::max(box[0], 0.0), std::max(box[1], 0.0),
                                                std::min(box[2], 1.0), std::min(box[3], 1.0)};
            boxes.insert(boxes.end(), shown.begin(), shown.end());
        }
    }
}

// The direction towards the sun (not yet of unit length).
constexpr float kLight[3] = {-0.5f, -0.62f, 0.6f};

// A box around the quad the leaf shader draws for the leaf of instance record `record` (s = 0)
// or for its shadow (s = 1): the same sizes, turn and cast as the shader's place().
struct Box {
    float left, top, right, bottom;
    bool meets(const Box& other) const {
        return left < other.right && other.left < right && top < other.bottom &&
               other.top < bottom;
    }
};
Box quadBox(std::span<const float> record, float s) {
    const float x = record[0], y = record[1], z = record[2], angle = record[3];
    const float half = 0.5f * record[4] * (1 + 0.004f * z) * (1 + 0.06f * s);
    const float across = std::max(std::abs(record[6]), 0.12f);
    const float c = std::abs(std::cos(angle)), n = std::abs(std::sin(angle));
    const float w = half * (c + across * n) + 1, h = half * (n + across * c) + 1;
    const float cast = s * (1.5f + 0.55f * z);
    const float cx = x - kLight[0] / kLight[2] * cast, cy = y - kLight[1] / kLight[2] * cast;
    return {cx - w, cy - h, cx + w, cy + h};
}

// One leaf's instance record.
std::array<float, 8> recordOf(const WindLeaf& leaf) {
    double c = std::cos(leaf.flip);
    if (std::abs(c) < 0.38) c = c < 0 ? -0.38 : 0.38;
    return {float(leaf.x), float(leaf.y),    float(leaf.z), float(leaf.angle),
            float(leaf.size), float(leaf.kind), float(c),      float(leaf.hue)};
}

std::shared_ptr<Texture> onePixel(platform::GpuDevice& device, const std::uint8_t (&rgba)[4]) {
    return SceneGpu::onePixel(device, PixelFormat::rgba8Unorm, rgba, sizeof rgba);
}

} // namespace

struct LeafWindRenderer::SceneState {
    std::vector<std::shared_ptr<platform::GpuBuffer>> buffers;
    int turn = 0;
    // The lit ground at the frame's size, and what it was lit with: it never moves, so it is
    // shaded once and shown under the leaves every frame.
    std::shared_ptr<Texture> ground;
    Frame groundFrame{};
    std::array<const Texture*, 2> groundTextures{};
    bool groundValid = false;
    // The sun field at the frame's size, one texel a pixel, and the view it was shaded for: the
    // leaves read it instead of working out its noise at every pixel they cover.
    std::shared_ptr<Texture> sun;
    Frame sunFrame{};
    // The instance records last written into buffers[turn].
    std::vector<float> written;
    // What the last frame asked about (changedPlacesOf) was drawn from.
    struct Drawn {
        platform::Size pixelSize;
        Frame frame{};
        // The ground shown (the kept one, or none when it is shaded in the frame), the kept sun
        // the leaves read and the baked shadow outlines (none when worked out in the frame) and
        // the textures of the ground and of the leaves.
        std::weak_ptr<Texture> kept;
        std::weak_ptr<Texture> sun;
        std::weak_ptr<Texture> shadow;
        std::array<std::weak_ptr<Texture>, 4> textures;
        // Each leaf's record, in the scene's order.
        std::vector<std::array<float, 8>> leaves;
    };
    std::optional<Drawn> drawn;
};

namespace {

// Whether the kept sun field is the one of a frame of `pixelSize` drawn with `frame`.
bool sunIsKept(const LeafWindRenderer::SceneState& state, const Frame& frame,
               platform::Size pixelSize) {
    return SceneKeptPicture::fits(state.sun, int(pixelSize.width), int(pixelSize.height)) &&
           std::memcmp(&state.sunFrame.view, &frame.view, sizeof frame.view) == 0;
}

} // namespace

struct LeafWindRenderer::GroundInputs {
    Frame frame;
    std::shared_ptr<Texture> albedo, relief;
};

LeafWindRenderer::LeafWindRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                                   PixelFormat format, PixelFormat depth, int sampleCount)
    : mDevice(device), mFiles(device, "leaf-wind"), mKept(*device, format, depth, sampleCount) {
    auto library = device->makeLibrary(
        SceneGpu::joined({SceneGpu::screenVertex(), SceneGpu::valueNoise(), kLeafSource}));
    auto descriptor = SceneGpu::pipeline(*library, "scene_screen_vertex", "leaf_ground_fragment",
                                         format, depth, sampleCount);
    mGround = device->makeRenderPipelineState(descriptor);
    mGroundKept = device->makeRenderPipelineState(SceneGpu::pipeline(
        *library, "scene_screen_vertex", "leaf_ground_fragment", format, PixelFormat::invalid, 1));
    mSunKept = device->makeRenderPipelineState(SceneGpu::pipeline(
        *library, "scene_screen_vertex", "leaf_sun_fragment", kSunFormat, PixelFormat::invalid, 1));
    descriptor.vertexFunction = library->makeFunction("leaf_vertex");
    descriptor.fragmentFunction = library->makeFunction("leaf_fragment");
    auto& blend = descriptor.colorAttachments[0];
    blend.blendingEnabled = true;
    blend.sourceRGBBlendFactor = platform::BlendFactor::one;
    blend.destinationRGBBlendFactor = platform::BlendFactor::oneMinusSourceAlpha;
    blend.sourceAlphaBlendFactor = platform::BlendFactor::zero;
    blend.destinationAlphaBlendFactor = platform::BlendFactor::one;
    mLeaves = device->makeRenderPipelineState(descriptor);
    descriptor.fragmentFunction = library->makeFunction("leaf_kept_sun_fragment");
    mLeavesKeptSun = device->makeRenderPipelineState(descriptor);
    descriptor.vertexFunction = library->makeFunction("leaf_shadow_vertex");
    descriptor.fragmentFunction = library->makeFunction("leaf_shadow_fragment");
    mShadows = device->makeRenderPipelineState(descriptor);
    descriptor.fragmentFunction = library->makeFunction("leaf_baked_shadow_fragment");
    mShadowsBaked = device->makeRenderPipelineState(descriptor);
    mShadowBake = device->makeRenderPipelineState(
        SceneGpu::pipeline(*library, "scene_screen_vertex", "leaf_shadow_bake_fragment",
                           kShadowFormat, PixelFormat::invalid, 1));
    mFlat = device->makeDepthStencilState({});
    mTiled = device->makeSamplerState({.minFilter = platform::SamplerFilter::linear,
                                       .magFilter = platform::SamplerFilter::linear,
                                       .mipFilter = platform::SamplerMipFilter::linear,
                                       .sAddressMode = platform::SamplerAddressMode::repeat,
                                       .tAddressMode = platform::SamplerAddressMode::repeat,
                                       .maxAnisotropy = 4});
    mClamped = device->makeSamplerState({.minFilter = platform::SamplerFilter::linear,
                                         .magFilter = platform::SamplerFilter::linear,
                                         .mipFilter = platform::SamplerMipFilter::linear});
    mWhite = onePixel(*device, {140, 140, 140, 0});
    mLevel = onePixel(*device, {128, 128, 255, 200});
    if (!mFlat || !mTiled || !mClamped || !mWhite || !mLevel || !mGroundKept || !mSunKept ||
        !mLeavesKeptSun || !mShadowsBaked || !mShadowBake)
        throw std::runtime_error("the leaf renderer's fixed GPU objects could not be made");
}

LeafWindRenderer::~LeafWindRenderer() = default;

std::vector<float> LeafWindRenderer::instances(std::span<const WindLeaf> leaves) {
    const std::size_t n = std::min<std::size_t>(leaves.size(), LeafWindScene::maxLeaves);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    const bool anyFlying =
        std::any_of(order.begin(), order.end(), [&](std::size_t i) { return leaves[i].z > 0; });
    if (anyFlying)
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return leaves[a].z < leaves[b].z; });
    std::vector<float> data;
    data.reserve(n * 8);
    for (std::size_t i : order) {
        const auto record = recordOf(leaves[i]);
        data.insert(data.end(), record.begin(), record.end());
    }
    return data;
}

std::vector<LeafWindRenderer::Run> LeafWindRenderer::runs(std::span<const float> instances,
                                                          std::size_t longest) {
    // Leaves are drawn in order, each right after its shadow, so a shadow darkens what lies
    // below its leaf and nothing above it. The shadows of a run are drawn first, then its leaves:
    // the same picture as long as no shadow of the run falls on a leaf drawn before it in the
    // run (shadows only darken, so among themselves their order does not matter).
    std::vector<Run> result;
    std::vector<Box> leaves;
    const std::size_t n = instances.size() / 8;
    for (std::size_t i = 0; i < n; ++i) {
        const auto record = instances.subspan(8 * i, 8);
        const Box shadow = quadBox(record, 1);
        const bool joins = !result.empty() && leaves.size() < longest &&
                           std::none_of(leaves.begin(), leaves.end(),
                                        [&](const Box& leaf) { return leaf.meets(shadow); });
        if (!joins) {
            result.push_back({static_cast<int>(i), 0});
            leaves.clear();
        }
        ++result.back().count;
        leaves.push_back(quadBox(record, 0));
    }
    return result;
}

LeafWindRenderer::GroundInputs LeafWindRenderer::groundInputs(const InteractiveScene& scene,
                                                              const LeafWindSnapshot& snapshot) {
    const Ground ground = grounds[std::clamp(snapshot.ground, 0, 1)];
    if (ground.id != mGroundHeld) {
        mFiles.drop([](const std::string& file) { return file.starts_with("ground_"); });
        mGroundHeld = ground.id;
    }
    const float lx = kLight[0], ly = kLight[1], lz = kLight[2];
    const float length = std::sqrt(lx * lx + ly * ly + lz * lz);
    const Frame frame{{static_cast<float>(snapshot.width), static_cast<float>(snapshot.height),
                       static_cast<float>(ground.tile), 0},
                      {lx / length, ly / length, lz / length, 0}};
    const std::string prefix = std::string("ground_") + ground.id;
    return {frame, mFiles.request(prefix + "_albedo.jpg", true, scene),
            mFiles.request(prefix + "_normal.png", false, scene)};
}

void LeafWindRenderer::encodeGround(platform::RenderCommandEncoder& encoder,
                                    const GroundInputs& inputs) {
    encoder.setFragmentValue(inputs.frame, 0);
    encoder.setFragmentTexture(inputs.albedo ? inputs.albedo : mWhite, 0);
    encoder.setFragmentTexture(inputs.relief ? inputs.relief : mLevel, 1);
    encoder.setFragmentSamplerState(mTiled, 0);
    encoder.drawPrimitives(platform::PrimitiveType::triangle, 0, 3);
}

bool LeafWindRenderer::groundIsKept(SceneState& state, const GroundInputs& inputs) const {
    const std::array<const Texture*, 2> textures{inputs.albedo.get(), inputs.relief.get()};
    return state.groundValid && state.groundTextures == textures &&
           std::memcmp(&state.groundFrame, &inputs.frame, sizeof inputs.frame) == 0;
}

void LeafWindRenderer::prepareFrame(LeafWindScene& scene, const LeafWindSnapshot& snapshot,
                                    platform::CommandBuffer& commandBuffer,
                                    platform::Size pixelSize) {
    SceneState& state = mStates.of(scene);
    const auto inputs = groundInputs(scene, snapshot);
    const int width = int(pixelSize.width), height = int(pixelSize.height);
    if (!sunIsKept(state, inputs.frame, pixelSize) && width > 0 && height > 0) {
        auto descriptor = platform::TextureDescriptor::texture2D(kSunFormat, width, height, false);
        descriptor.usage =
            platform::TextureUsage::renderTarget | platform::TextureUsage::shaderRead;
        descriptor.storageMode = platform::StorageMode::privateStorage;
        if (!SceneKeptPicture::fits(state.sun, width, height))
            state.sun = mDevice->makeTexture(descriptor);
        if (state.sun)
            if (auto encoder = SceneKeptPicture::pass(commandBuffer, state.sun, false)) {
                encoder->setRenderPipelineState(mSunKept);
                encoder->setFragmentValue(inputs.frame, 0);
                encoder->drawPrimitives(platform::PrimitiveType::triangle, 0, 3);
                encoder->endEncoding();
                state.sunFrame = inputs.frame;
            }
    }
    if (mKept.fit(state.ground, width, height)) state.groundValid = false;
    if (!state.ground || groundIsKept(state, inputs)) return;
    auto encoder = SceneKeptPicture::pass(commandBuffer, state.ground, false);
    if (!encoder) return;
    encoder->setRenderPipelineState(mGroundKept);
    encodeGround(*encoder, inputs);
    encoder->endEncoding();
    state.groundFrame = inputs.frame;
    state.groundTextures = {inputs.albedo.get(), inputs.relief.get()};
    state.groundValid = true;
}

std::shared_ptr<Texture> LeafWindRenderer::shadowOutlines(const std::shared_ptr<Texture>& atlas) {
    if (!atlas || !mBakesShadows) return nullptr;
    if (SceneGpu::sameTexture(mShadowsOf, atlas)) return mShadowOutlines;
    mShadowOutlines = nullptr;
    mShadowsOf = atlas;
    const int top = shadowTop(*atlas);
    if (top <= kFinestShadowLevel) return nullptr;
    auto descriptor = platform::TextureDescriptor::texture2D(kShadowFormat, atlas->width(),
                                                             atlas->height(), true);
    descriptor.mipmapLevelCount = top - kFinestShadowLevel + 1;
    descriptor.usage = platform::TextureUsage::renderTarget | platform::TextureUsage::shaderRead;
    descriptor.storageMode = platform::StorageMode::privateStorage;
    auto shadow = mDevice->makeTexture(descriptor);
    if (!mBakeQueue) mBakeQueue = mDevice->makeCommandQueue();
    auto commandBuffer = mBakeQueue ? mBakeQueue->makeCommandBuffer() : nullptr;
    if (!shadow || !commandBuffer) return nullptr;
    for (int level = kFinestShadowLevel; level <= top; ++level) {
        platform::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = shadow;
        pass.colorAttachments[0].level = level - kFinestShadowLevel;
        pass.colorAttachments[0].loadAction = platform::LoadAction::dontCare;
        pass.colorAttachments[0].storeAction = platform::StoreAction::store;
        auto encoder = commandBuffer->makeRenderCommandEncoder(pass);
        if (!encoder) return nullptr;
        const int at = level - kFinestShadowLevel;
        const std::int32_t bake[4] = {level, std::max(shadow->width() >> at, 1),
                                      std::max(shadow->height() >> at, 1), 0};
        encoder->setRenderPipelineState(mShadowBake);
        encoder->setFragmentValue(bake, 3);
        encoder->setFragmentTexture(atlas, 0);
        encoder->setFragmentSamplerState(mClamped, 0);
        encoder->drawPrimitives(platform::PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
    }
    // Once for the atlas, before any frame that reads the outlines is committed.
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    mShadowOutlines = std::move(shadow);
    return mShadowOutlines;
}

std::shared_ptr<platform::GpuBuffer>
LeafWindRenderer::outlines(const std::shared_ptr<Texture>& atlas) {
    if (!atlas || !mCutsOutlines) return nullptr;
    if (SceneGpu::sameTexture(mOutlinesOf, atlas)) return mOutlines;
    mOutlines = nullptr;
    mOutlineLevels = mShadowOutlineLevels = 0;
    mOutlinesOf = atlas;
    std::vector<float> boxes;
    // A leaf shows where its read of the sheet reaches the alpha its smoothstep starts at.
    const auto format = atlas->pixelFormat();
    if (format == PixelFormat::rgba8Unorm || format == PixelFormat::rgba8Unorm_srgb ||
        format == PixelFormat::bgra8Unorm || format == PixelFormat::bgra8Unorm_srgb)
        outlineBoxes(
            *atlas, 4, [](const std::uint8_t* texel) { return texel[3] >= kShownAlpha; }, boxes);
    const int levels = int(boxes.size() / (16 * 4));
    // A shadow darkens wherever its baked outline is above nothing.
    if (const auto shadow = shadowOutlines(atlas); shadow && shadow->pixelFormat() == kShadowFormat)
        outlineBoxes(
            *shadow, 2, [](const std::uint8_t* texel) { return texel[0] != 0 || texel[1] != 0; },
            boxes);
    if (boxes.empty()) return nullptr;
    mOutlines = mDevice->makeBuffer(std::as_bytes(std::span(boxes)));
    if (!mOutlines) return nullptr;
    mOutlineLevels = levels;
    mShadowOutlineLevels = int(boxes.size() / (16 * 4)) - levels;
    return mOutlines;
}

void LeafWindRenderer::drawFrame(LeafWindScene& scene, const LeafWindSnapshot& snapshot,
                                 platform::RenderCommandEncoder& encoder,
                                 platform::Size pixelSize) {
    SceneState& state = mStates.of(scene);
    const auto inputs = groundInputs(scene, snapshot);
    const Frame& frame = inputs.frame;
    encoder.setDepthStencilState(mFlat);
    if (groundIsKept(state, inputs) &&
        SceneKeptPicture::fits(state.ground, int(pixelSize.width), int(pixelSize.height))) {
        mKept.show(encoder, state.ground);
    } else {
        encoder.setRenderPipelineState(mGround);
        encodeGround(encoder, inputs);
    }

    if (snapshot.leaves.empty()) return;
    auto atlas = mFiles.request("leaves_albedo.png", true, scene);
    auto leafRelief = mFiles.request("leaves_normal.png", false, scene);
    if (!atlas) return;
    if (state.buffers.empty())
        for (int i = 0; i < 3; ++i)
            if (auto buffer = mDevice->makeBuffer(kInstanceBytes)) state.buffers.push_back(buffer);
    if (state.buffers.size() != 3) return;
    // A frame drawn in places draws the same records once a place: they go into the next buffer
    // once, and a buffer an earlier frame may still be read from is never written over.
    const auto data = instances(snapshot.leaves);
    if (data != state.written) {
        state.turn = (state.turn + 1) % 3;
        std::memcpy(state.buffers[state.turn]->contents(), data.data(),
                    data.size() * sizeof(float));
        state.written = data;
    }
    const auto& buffer = state.buffers[state.turn];
    // The leaves' vertices also read the pixels a point (to tell the level a leaf is read from).
    Frame leafFrame = frame;
    leafFrame.view[3] = float(std::min(pixelSize.width / snapshot.width,
                                       pixelSize.height / snapshot.height));
    const auto cut = outlines(atlas);
    encoder.setVertexValue(leafFrame, 0);
    encoder.setVertexBuffer(buffer, 0, 1);
    encoder.setVertexBuffer(cut ? cut : buffer, 0, 3);
    encoder.setFragmentValue(frame, 0);
    encoder.setFragmentTexture(atlas, 0);
    encoder.setFragmentTexture(leafRelief ? leafRelief : mLevel, 1);
    encoder.setFragmentSamplerState(mClamped, 0);
    const bool keptSun = sunIsKept(state, frame, pixelSize);
    if (keptSun) encoder.setFragmentTexture(state.sun, 2);
    const auto outlines = shadowOutlines(atlas);
    if (outlines) encoder.setFragmentTexture(outlines, 3);
    // Shadows and leaves have pipelines of their own: a CPU rasteriser runs both sides of a
    // branch for every fragment, so one shader for both would cost every fragment the two.
    for (const Run& run : runs(data, mLongestRun)) {
        const std::int32_t first[4] = {run.first, cut ? mOutlineLevels : 0, atlas->width() / 4,
                                       cut && outlines ? mShadowOutlineLevels : 0};
        encoder.setVertexValue(first, 2);
        encoder.setRenderPipelineState(outlines ? mShadowsBaked : mShadows);
        encoder.drawPrimitives(platform::PrimitiveType::triangleStrip, 0, 4, run.count);
        encoder.setRenderPipelineState(keptSun ? mLeavesKeptSun : mLeaves);
        encoder.drawPrimitives(platform::PrimitiveType::triangleStrip, 0, 4, run.count);
    }
}

std::optional<std::vector<platform::PixelRect>>
LeafWindRenderer::changedPlacesOf(LeafWindScene& scene, const LeafWindSnapshot& snapshot,
                                  platform::Size pixelSize) {
    SceneState& state = mStates.of(scene);
    const auto inputs = groundInputs(scene, snapshot);
    const bool kept =
        groundIsKept(state, inputs) &&
        SceneKeptPicture::fits(state.ground, int(pixelSize.width), int(pixelSize.height));
    if (!(snapshot.width > 0) || !(snapshot.height > 0)) {
        state.drawn.reset();
        return std::nullopt;
    }
    const auto atlas = mFiles.request("leaves_albedo.png", true, scene);
    using Drawn = SceneState::Drawn;
    Drawn now{.pixelSize = pixelSize,
              .frame = inputs.frame,
              .kept = kept ? state.ground : nullptr,
              .sun = sunIsKept(state, inputs.frame, pixelSize) ? state.sun : nullptr,
              .shadow = shadowOutlines(atlas),
              .textures = {inputs.albedo, inputs.relief, atlas,
                           mFiles.request("leaves_normal.png", false, scene)}};
    const std::size_t count =
        std::min<std::size_t>(snapshot.leaves.size(), LeafWindScene::maxLeaves);
    now.leaves.reserve(count);
    for (std::size_t i = 0; i < count; ++i) now.leaves.push_back(recordOf(snapshot.leaves[i]));
    const auto before = std::exchange(state.drawn, std::move(now));
    const Drawn& after = *state.drawn;
    const auto sameTextures = [&] {
        for (std::size_t i = 0; i < after.textures.size(); ++i)
            if (!SceneGpu::sameTexture(before->textures[i], after.textures[i])) return false;
        return true;
    };
    if (!before || before->pixelSize != after.pixelSize ||
        std::memcmp(&before->frame, &after.frame, sizeof after.frame) != 0 ||
        !SceneGpu::sameTexture(before->kept, after.kept) ||
        !SceneGpu::sameTexture(before->sun, after.sun) ||
        !SceneGpu::sameTexture(before->shadow, after.shadow) || !sameTextures() ||
        before->leaves.size() != after.leaves.size())
        return std::nullopt;

    // A pixel shows the ground under the leaves and shadows whose quads cover it, in the order
    // they are drawn, which for two leaves that did not change stays the same (by height, then
    // the scene's order): only the quads of leaves that changed, where they were and where they
    // are, may look different.
    const double sx = pixelSize.width / snapshot.width, sy = pixelSize.height / snapshot.height;
    const int width = int(pixelSize.width), height = int(pixelSize.height);
    std::vector<platform::PixelRect> places;
    const auto add = [&](const Box& box) {
        const int x0 = std::max(int(std::floor(box.left * sx)) - 1, 0);
        const int x1 = std::min(int(std::ceil(box.right * sx)) + 1, width);
        const int y0 = std::max(int(std::floor(box.top * sy)) - 1, 0);
        const int y1 = std::min(int(std::ceil(box.bottom * sy)) + 1, height);
        if (x1 > x0 && y1 > y0) places.push_back({x0, y0, x1 - x0, y1 - y0});
    };
    for (std::size_t i = 0; i < after.leaves.size(); ++i) {
        if (before->leaves[i] == after.leaves[i]) continue;
        for (const auto* record : {&before->leaves[i], &after.leaves[i]})
            for (const float s : {0.0f, 1.0f}) add(quadBox(*record, s));
    }
    return places;
}

void LeafWindRenderer::releaseResources(const InteractiveScene& scene) {
    mStates.release(scene);
    mFiles.drop();
    mGroundHeld.clear();
    mShadowOutlines = nullptr;
    mShadowsOf.reset();
    mOutlines = nullptr;
    mOutlinesOf.reset();
    mOutlineLevels = mShadowOutlineLevels = 0;
}

const std::vector<std::shared_ptr<platform::GpuBuffer>>* LeafWindRenderer::buffers(
    const InteractiveScene& scene) const {
    const auto* state = mStates.find(scene);
    return state ? &state->buffers : nullptr;
}

} // namespace tessaly
