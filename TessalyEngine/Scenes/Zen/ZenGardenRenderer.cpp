/*
 * Shades the garden with one fragment shader, either into a kept picture per scene or straight
 * into the view. prepareFrame() uploads changed sand heights, then bind() fills the uniforms and
 * decides whether the picture is out of date, and the draw covers the whole picture or just a
 * scissored area. drawFrame() shows that picture when it is valid and of the right size, and
 * otherwise runs the same shader in the caller's pass. Both share the scene's SceneState, whose
 * pictureValid flag may stand only while the picture matches the heights, the uniforms and the
 * textures.
 */
#include "TessalyEngine/Scenes/Zen/ZenGardenRenderer.hpp"

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"
#include "TessalyEngine/Scenes/Zen/ZenGardenScene.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tessaly {

using platform::PixelFormat;
using platform::Texture;

namespace {

// The fragment shader works in points: p is the pixel's place in the garden. Its Frame block must
// keep the order of the C++ Frame below. Heights are read at p / cell + 0.5, so a grid point falls
// on a texel's centre. rockUV picks a tile of the sheet by kind: 6 is column 6 % 4 = 2, row 6 / 4
// = 1. Shadows step towards the sun and darken where a sampled height stands above a ray climbing
// by rise. Slope samples reach 2 points and furrow steps 5 x 1.6 = 8; kShadingReach must grow with
// them.
const char* const kZenSource = R"(

#ifdef zen_fragment
layout(std140, TESSALY_BUFFER(0)) uniform Frame {
    vec4 view;
    vec4 params;
    vec4 light;
    vec4 sand;
    vec4 stones[12];
    vec4 kinds[12];
};
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D heightField;
layout(TESSALY_SAMPLER(1, 1)) uniform sampler2D gravel;
layout(TESSALY_SAMPLER(2, 1)) uniform sampler2D gravelRelief;
layout(TESSALY_SAMPLER(3, 0)) uniform sampler2D rockAtlas;
layout(TESSALY_SAMPLER(4, 0)) uniform sampler2D rockRelief;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;

// hash1 and noise come first (SceneGpu::valueNoise).
float fbm(vec2 p) {
    float sum = 0.0, amplitude = 0.5;
    for (int i = 0; i < 4; ++i) {
        sum += amplitude * noise(p);
        amplitude *= 0.5;
        p = p * 2.03 + 17.1;
    }
    return sum;
}
float sandAt(vec2 p) { return textureLod(heightField, (p / params.x + 0.5) / view.zw, 0.0).r; }
vec2 rockUV(int i, vec2 p, out float inside) {
    vec2 d = p - stones[i].xy;
    float c = cos(stones[i].w), s = sin(stones[i].w);
    vec2 l = vec2(c * d.x + s * d.y, -s * d.x + c * d.y) / (stones[i].z / 0.9);
    inside = 1.0 - smoothstep(0.90, 0.985, max(abs(l.x), abs(l.y)));
    int k = int(kinds[i].x + 0.5);
    return (vec2(float(k % 4), float(k / 4)) + clamp(0.5 * l + 0.5, 0.002, 0.998)) / vec2(4.0, 3.0);
}
float rockH(int i, vec2 p) {
    float inside;
    vec2 t = rockUV(i, p, inside);
    return inside * textureLod(rockRelief, t, 1.0).a * kinds[i].y;
}
float saturate1(float x) { return clamp(x, 0.0, 1.0); }

void zen_fragment() {
    vec2 p = uv * view.xy;
    vec2 px = dFdx(p), py = dFdy(p);
    float ptPerPx = max(length(px), length(py));
    vec3 L = normalize(light.xyz);
    vec2 dir = normalize(L.xy + 1e-5);
    float rise = L.z / max(length(L.xy), 1e-3);
    const vec3 sunC = vec3(1.55, 1.38, 1.12), skyC = vec3(0.30, 0.36, 0.46);
    const float e = 2.0, depth = 2.7;

    float h = sandAt(p);
    float hx = (sandAt(p + vec2(e, 0.0)) - sandAt(p - vec2(e, 0.0))) * depth / (2.0 * e);
    float hy = (sandAt(p + vec2(0.0, e)) - sandAt(p - vec2(0.0, e))) * depth / (2.0 * e);

    vec2 st = p / 380.0;
    vec3 g = 2.0 * texture(gravelRelief, st).rgb - 1.0;
    vec3 g2 = 2.0 * texture(gravelRelief, st * 2.7 + 0.37).rgb - 1.0;
    g.y = -g.y;
    g2.y = -g2.y;
    vec3 n = normalize(vec3(-hx + 0.55 * g.x + 0.35 * g2.x, -hy + 0.55 * g.y + 0.35 * g2.y, 1.0));

    vec3 alb = texture(gravel, st).rgb * texture(gravel, st * 2.7 + 0.37).rgb;
    alb = alb / vec3(0.36, 0.31, 0.25) * sand.rgb;
    alb *= 1.0 + (fbm(0.004 * p) - 0.5) * 0.14;

    float fur = 1.0;
    for (int k = 1; k <= 5; ++k) {
        float t = 1.6 * float(k);
        float sh = (sandAt(p + dir * t) - h) * depth - t * rise;
        fur = min(fur, saturate1(1.0 - sh / 1.2));
    }

    int count = int(floor(params.y + 0.5));
    float lit = 1.0, foot = 0.0;
    for (int i = 0; i < count; ++i) {
        float tall = kinds[i].y;
        float reach = tall * 0.8 / rise;
        if (length(p - stones[i].xy) > 1.5 * stones[i].z + reach) continue;
        for (int k = 1; k <= 16; ++k) {
            float t = (float(k) - 0.5) / 16.0 * reach;
            float sh = 0.8 * rockH(i, p + dir * t) - t * rise;
            lit = min(lit, saturate1(1.0 - sh / (2.5 + 0.42 * t)));
        }
        float inside;
        vec2 t = rockUV(i, p, inside);
        foot = max(foot, inside * textureLod(rockAtlas, t, 4.5).a);
    }

    float sun = min(fur, mix(0.16, 1.0, lit));
    float diff = max(dot(n, L), 0.0) / L.z;
    float ao = (1.0 - 0.22 * saturate1(-h)) * (1.0 - 0.45 * smoothstep(0.0, 0.6, foot));
    vec3 colour = alb * (skyC * ao + sunC * diff * sun * 0.72);
    float glint = pow(max(reflect(-L, n).z, 0.0), 30.0);
    colour += 0.25 * glint * sun * sunC;

    float atlasWidth = float(textureSize(rockAtlas, 0).x);
    for (int i = 0; i < count; ++i) {
        float inside;
        vec2 t = rockUV(i, p, inside);
        if (inside < 0.5) continue;
        float radius = stones[i].z, angle = stones[i].w, tall = kinds[i].y;
        float texPerPx = (atlasWidth / 4.0) / (2.0 * radius / 0.9) * ptPerPx;
        float lod = max(0.0, log2(max(texPerPx, 1e-4)));
        vec4 a = textureLod(rockAtlas, t, lod);
        float cover = smoothstep(0.35, 0.65, a.a);
        if (cover <= 0.0) continue;
        vec4 nh = textureLod(rockRelief, t, lod);
        vec3 N = 2.0 * nh.rgb - 1.0;
        N.y = -N.y;
        float c = cos(angle), s = sin(angle);
        N.xy = vec2(c * N.x - s * N.y, s * N.x + c * N.y);
        N = normalize(N);
        float h0 = nh.a * tall;
        float self = 1.0;
        for (int k = 1; k <= 10; ++k) {
            float tt = (float(k) / 10.0) * tall / rise * 0.8;
            float sh = rockH(i, p + dir * tt) - (h0 + tt * rise);
            self = min(self, saturate1(1.0 - sh / (3.0 + 0.25 * tt)));
        }
        float other = 1.0;
        for (int j = 0; j < count; ++j) {
            if (j == i) continue;
            float reach = kinds[j].y / rise;
            if (length(p - stones[j].xy) > 1.5 * stones[j].z + reach) continue;
            for (int k = 1; k <= 8; ++k) {
                float tt = (float(k) - 0.5) / 8.0 * reach;
                float sh = rockH(j, p + dir * tt) - (h0 + tt * rise);
                other = min(other, saturate1(1.0 - sh / (2.0 + 0.1 * tt)));
            }
        }
        float d = max(dot(N, L), 0.0);
        float up = 0.5 + 0.5 * N.z;
        float low = smoothstep(0.0, 0.35, nh.a);
        vec3 rock = 1.15 * a.rgb *
                        (sunC * d * min(self, other) * 1.05 + skyC * 1.6 * up * mix(0.55, 1.0, low) +
                         vec3(0.10, 0.085, 0.06) * (1.0 - up)) +
                    pow(max(dot(N, normalize(L + vec3(0.0, 0.0, 1.0))), 0.0), 20.0) * 0.05 * self * sunC;
        colour = mix(colour, rock, cover);
    }

    vec2 cc = 2.0 * uv - 1.0;
    colour *= 1.0 + 0.08 * dot(cc, -dir * vec2(1.0, 0.6)) - 0.07 * dot(cc, cc);
    colour = colour / (1.0 + 0.18 * colour);
    result = vec4(colour, 1.0);
}
#endif
)";

// How far (points) the shading of a pixel reaches into the sand around it: the slope's
// neighbours, the ridge shadows marched towards the sun and one cell of filtering.
constexpr double kShadingReach = 2.0 + 8.0 + ZenGardenScene::cell;

// The uniform block as the shader reads it, in groups of four floats so that std140 adds no gaps.
// In order: garden size and grid size; cell size and stone count; sun direction; linear sand
// colour; then for each stone its place, radius and angle, and its kind and height. The arrays
// hold 12 stones, which ZenGardenScene::maxStones must not exceed.
struct Frame {
    float view[4];
    float params[4];
    float light[4];
    float sand[4];
    float stones[12][4];
    float kinds[12][4];
};
// Four vectors of 16 bytes and two arrays of twelve: 64 + 2 * 192 = 448. With no padding inside,
// bind() can compare two frames byte by byte.
static_assert(sizeof(Frame) == 448);

// Taking the array by reference keeps sizeof at the four bytes of the pixel; a plain pointer
// parameter would give the pointer's size.
std::shared_ptr<Texture> onePixel(platform::GpuDevice& device, const std::uint8_t (&rgba)[4]) {
    return SceneGpu::onePixel(device, PixelFormat::rgba8Unorm, rgba, sizeof rgba);
}

} // namespace

// What the renderer keeps for one scene between frames: the uploaded heights, the shaded picture
// and the inputs that picture was made from.
struct ZenGardenRenderer::SceneState {
    std::shared_ptr<Texture> heights;
    // The heightVersion last uploaded; an equal version in the snapshot means the texture is up to
    // date.
    int version = -1;
    // Texels written by the latest upload, set back to 0 at the start of prepareFrame().
    long lastTexels = 0;
    // The shaded picture at the view's pixel size, and what it was shaded with; only the part
    // around changed sand is shaded again.
    std::shared_ptr<Texture> picture;
    // Cleared by whatever makes the picture stale and set again only after prepareFrame() has
    // encoded a draw into it.
    bool pictureValid = false;
    Frame shadedWith{};
    // Compared by address and never read through; null stands for a picture that was not available
    // when bind() asked for it.
    std::array<const Texture*, 4> shadedTextures{};
    long lastShadedPixels = 0;
};

// Builds two pipelines from the same shader: mPipeline matches the view's format, depth and sample
// count for drawing directly, while mShadePipeline has one sample and no depth because it draws
// into the kept picture. Throws when one of the checked fixed objects is missing, so no half-built
// renderer remains.
ZenGardenRenderer::ZenGardenRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                                     PixelFormat format, PixelFormat depth, int sampleCount)
    : mDevice(device), mFiles(device, "zen-garden"), mKept(*device, format, depth, sampleCount) {
    auto library = device->makeLibrary(
        SceneGpu::joined({SceneGpu::screenVertex(), SceneGpu::valueNoise(), kZenSource}));
    auto descriptor = SceneGpu::pipeline(*library, "scene_screen_vertex", "zen_fragment", format,
                                         depth, sampleCount);
    mPipeline = device->makeRenderPipelineState(descriptor);
    mShadePipeline = device->makeRenderPipelineState(SceneGpu::pipeline(
        *library, "scene_screen_vertex", "zen_fragment", format, PixelFormat::invalid, 1));
    mFlat = device->makeDepthStencilState({});
    mSampler = device->makeSamplerState({.minFilter = platform::SamplerFilter::linear,
                                         .magFilter = platform::SamplerFilter::linear,
                                         .mipFilter = platform::SamplerMipFilter::linear});
    // The gravel is sampled at points / 380, which passes 1 in a garden wider than 380 points, so
    // its sampler has to repeat. The heights and the rock sheet use the other sampler.
    mTiled = device->makeSamplerState({.minFilter = platform::SamplerFilter::linear,
                                       .magFilter = platform::SamplerFilter::linear,
                                       .mipFilter = platform::SamplerMipFilter::linear,
                                       .sAddressMode = platform::SamplerAddressMode::repeat,
                                       .tAddressMode = platform::SamplerAddressMode::repeat});
    // Stands in for the gravel and rock colours until they are available. Its alpha of 0 matters
    // in the rock sheet's slot: the shader takes alpha as cover, so no rock is painted and no foot
    // shadow falls.
    mGrey = onePixel(*device, {170, 160, 148, 0});
    // Decodes to a normal pointing almost straight up, since 2 * 128 / 255 - 1 is about 0.004 and
    // 2 * 255 / 255 - 1 is 1. Its alpha of 0 is a rock height of 0, which casts no shadow.
    mLevel = onePixel(*device, {128, 128, 255, 0});
    if (!mFlat || !mSampler || !mTiled || !mGrey || !mLevel || !mShadePipeline)
        throw std::runtime_error("the zen renderer's fixed GPU objects could not be made");
}

// Defined here because SceneState is complete only in this source file, and destroying mStates
// needs the whole type.
ZenGardenRenderer::~ZenGardenRenderer() = default;

// Brings the height texture up to the snapshot's version and returns the box of cells it wrote, or
// nothing when no upload took place. It empties the scene's dirty box on the way, so a caller that
// gets a box must use it or mark the picture stale; the next call will not report it again.
std::optional<ZenGardenScene::Box> ZenGardenRenderer::refreshHeights(
    ZenGardenScene& scene, const ZenGardenSnapshot& snapshot, SceneState& s) {
    const int columns = snapshot.columns, rows = snapshot.rows;
    const bool fresh = SceneGpu::fit(*mDevice, s.heights, PixelFormat::r16Snorm, columns, rows);
    if (!s.heights) return std::nullopt;
    // A new texture goes on even when the version is the same, because it does not yet hold that
    // version's heights.
    if (!fresh && s.version == snapshot.heightVersion) return std::nullopt;
    s.version = snapshot.heightVersion;
    // Taken for a new texture as well, so that cells covered by the full upload are not reported
    // again later.
    const auto dirty = scene.takeDirty();
    // The whole grid is the fallback, for a new texture and for a version change that comes
    // without a box.
    ZenGardenScene::Box box{0, 0, columns - 1, rows - 1};
    if (!fresh && dirty) box = *dirty;
    // Both ends of a box are included: columns 3 to 5 make 5 - 3 + 1 = 3.
    const int w = box.c1 - box.c0 + 1, h = box.r1 - box.r0 + 1;
    if (w <= 0 || h <= 0) return std::nullopt;
    const auto* start = snapshot.heights.data() + std::size_t(box.r0) * columns + box.c0;
    // The source starts at the box's first cell, but its rows stay a full grid row apart: columns
    // times 2 bytes for 16-bit heights. Using the box's width as the stride would shear the sand.
    s.heights->replaceRegion(platform::GpuRegion::make2D(box.c0, box.r0, w, h), 0, start,
                             std::size_t(columns) * 2);
    s.lastTexels = long(w) * h;
    // The picture was shaded from the former texture, perhaps with another grid size, so none of
    // it can be kept.
    if (fresh) s.pictureValid = false;
    return box;
}

// Fills the uniforms from the snapshot, sets the shader's inputs on the encoder, and clears
// s.pictureValid when the uniforms or textures differ from those last recorded. prepareFrame()
// therefore reads the flag again after this call. The height texture must already exist, so
// refreshHeights() runs first.
void ZenGardenRenderer::bind(const InteractiveScene& scene, const ZenGardenSnapshot& snapshot, SceneState& s,
                             platform::RenderCommandEncoder& encoder) {
    // Starting from zeros keeps the slots of absent stones equal between frames; leftover values
    // there would make the byte comparison below see a change.
    Frame frame{};
    const auto& stones = snapshot.stones;
    // Keeps the loop below within the stone limit even if the snapshot holds more.
    const int count = std::min<int>(static_cast<int>(stones.size()), ZenGardenScene::maxStones);
    frame.view[0] = static_cast<float>(snapshot.width);
    frame.view[1] = static_cast<float>(snapshot.height);
    frame.view[2] = static_cast<float>(snapshot.columns);
    frame.view[3] = static_cast<float>(snapshot.rows);
    frame.params[0] = static_cast<float>(ZenGardenScene::cell);
    frame.params[1] = static_cast<float>(count);
    const auto& light = snapshot.light;
    for (int i = 0; i < 3; ++i) frame.light[i] = static_cast<float>(light[i]);
    const SceneColor sand = snapshot.sand;
    // The shader multiplies light and colour together, so the sand colour is converted to linear
    // values before it is sent.
    frame.sand[0] = static_cast<float>(SceneNumber::linear(sand.r));
    frame.sand[1] = static_cast<float>(SceneNumber::linear(sand.g));
    frame.sand[2] = static_cast<float>(SceneNumber::linear(sand.b));
    frame.sand[3] = 1;
    for (int i = 0; i < count; ++i) {
        const auto& stone = stones[i];
        frame.stones[i][0] = static_cast<float>(stone.x);
        frame.stones[i][1] = static_cast<float>(stone.y);
        frame.stones[i][2] = static_cast<float>(stone.radius);
        frame.stones[i][3] = static_cast<float>(stone.angle);
        // Sent as a float; the shader adds 0.5 and truncates to get the whole number back.
        frame.kinds[i][0] = static_cast<float>(stone.kind);
        frame.kinds[i][1] = static_cast<float>(stone.tall());
    }
    auto gravel = mFiles.request("sand_albedo.jpg", true, scene);
    auto gravelRelief = mFiles.request("sand_normal.png", false, scene);
    auto atlas = mFiles.request("rocks_albedo.png", true, scene);
    auto rockRelief = mFiles.request("rocks_normal.png", false, scene);
    const std::array<const Texture*, 4> textures{gravel.get(), gravelRelief.get(), atlas.get(),
                                                 rockRelief.get()};
    // A change to anything the shading reads besides the sand (the light, the colour, the rocks,
    // the size, a picture that has loaded) shades the whole picture again.
    if (std::memcmp(&frame, &s.shadedWith, sizeof frame) != 0 || textures != s.shadedTextures) {
        // Recorded even when drawFrame() is the caller. That is sound because the flag is cleared
        // with it, and the next prepareFrame() then shades in full.
        s.shadedWith = frame;
        s.shadedTextures = textures;
        s.pictureValid = false;
    }
    // Slot numbers here and below must match the TESSALY_BUFFER and TESSALY_SAMPLER numbers in the
    // shader.
    encoder.setFragmentValue(frame, 0);
    encoder.setFragmentTexture(s.heights, 0);
    encoder.setFragmentTexture(gravel ? gravel : mGrey, 1);
    encoder.setFragmentTexture(gravelRelief ? gravelRelief : mLevel, 2);
    encoder.setFragmentTexture(atlas ? atlas : mGrey, 3);
    encoder.setFragmentTexture(rockRelief ? rockRelief : mLevel, 4);
    encoder.setFragmentSamplerState(mSampler, 0);
    encoder.setFragmentSamplerState(mTiled, 1);
}

// Brings the scene's kept picture up to date before the view is drawn. The order matters: heights
// are uploaded first, the picture is fitted to the pixel size, bind() then judges the other
// inputs, and only after that can a partial draw be chosen. The picture is marked valid at the
// very end, once the draw is encoded.
void ZenGardenRenderer::prepareFrame(ZenGardenScene& scene, const ZenGardenSnapshot& snapshot,
                                     platform::CommandBuffer& commandBuffer,
                                     platform::Size pixelSize) {
    SceneState& s = mStates.of(scene);
    // Both counters describe this frame alone, so they are cleared before any early return.
    s.lastTexels = 0;
    s.lastShadedPixels = 0;
    const auto changed = refreshHeights(scene, snapshot, s);
    if (!s.heights) return;

    const int width = static_cast<int>(pixelSize.width), height = static_cast<int>(pixelSize.height);
    if (width <= 0 || height <= 0) return;
    // A new picture has nothing shaded in it yet, so it must be drawn in full.
    if (mKept.fit(s.picture, width, height)) s.pictureValid = false;
    if (!s.picture) return;

    // A scissored draw writes just part of the picture, so the pass has to keep what was there
    // before.
    auto encoder = SceneKeptPicture::pass(commandBuffer, s.picture, true);
    if (!encoder) return;
    const bool wasValid = s.pictureValid;
    encoder->setRenderPipelineState(mShadePipeline);
    bind(scene, snapshot, s, *encoder);
    std::optional<platform::ScissorRect> area;
    // Shading a part is allowed only when the rest of the picture still agrees with the uniforms
    // and textures that bind() has just checked.
    if (wasValid && s.pictureValid) {
        // Nothing differs, so the picture stays and the shaded count remains 0. The pass is
        // already open and has to be ended all the same.
        if (!changed) {
            encoder->endEncoding();
            return;
        }
        // The changed cells, in points, widened by the reach of the shading, in whole pixels.
        const double cell = ZenGardenScene::cell;
        // Pixels per point: a picture 1600 wide for a garden 800 wide gives 2.
        const double sx = width / snapshot.width, sy = height / snapshot.height;
        // Floor and one more pixel at the low edges, ceil and one more at the high ones, so
        // rounding never trims the area. With c0 = 100 and 2 pixels per point, the left edge is 2
        // * (100 cells - reach), rounded down, less 1. The clamps hold the area inside the
        // picture.
        const int x0 = std::max(0, int(std::floor((changed->c0 * cell - kShadingReach) * sx)) - 1);
        const int y0 = std::max(0, int(std::floor((changed->r0 * cell - kShadingReach) * sy)) - 1);
        const int x1 = std::min(width, int(std::ceil((changed->c1 * cell + kShadingReach) * sx)) + 1);
        const int y1 = std::min(height, int(std::ceil((changed->r1 * cell + kShadingReach) * sy)) + 1);
        if (x1 <= x0 || y1 <= y0) {
            encoder->endEncoding();
            return;
        }
        // The corners x1 and y1 are exclusive, so plain differences give the size.
        area = platform::ScissorRect{x0, y0, x1 - x0, y1 - y0};
        encoder->setScissorRect(*area);
    }
    // A single triangle covers the screen; the scissor, when set, limits which pixels run the
    // costly shader.
    encoder->drawPrimitives(platform::PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    s.pictureValid = true;
    // Widened to long before multiplying, so that a large picture's pixel count is not worked out
    // in int.
    s.lastShadedPixels = area ? long(area->width) * area->height : long(width) * height;
}

// Draws the garden into the view's pass. The cheap way copies the kept picture; without a valid
// one of exactly this pixel size, the full shader runs here instead, so a frame drawn without
// prepareFrame() still shows current sand.
void ZenGardenRenderer::drawFrame(ZenGardenScene& scene, const ZenGardenSnapshot& snapshot,
                                  platform::RenderCommandEncoder& encoder,
                                  platform::Size pixelSize) {
    SceneState& s = mStates.of(scene);
    // Sand that changed since the picture was shaded (a frame drawn without prepare) leaves the
    // picture behind: this frame is shaded in full.
    if (refreshHeights(scene, snapshot, s)) s.pictureValid = false;
    if (!s.heights) return;
    // Set before the two ways part, because both draw in the caller's pass.
    encoder.setDepthStencilState(mFlat);
    if (s.pictureValid &&
        SceneKeptPicture::fits(s.picture, int(pixelSize.width), int(pixelSize.height))) {
        mKept.show(encoder, s.picture);
        return;
    }
    // This pipeline, not mShadePipeline, fits the format, depth and sample count of the caller's
    // pass.
    encoder.setRenderPipelineState(mPipeline);
    bind(scene, snapshot, s, encoder);
    encoder.drawPrimitives(platform::PrimitiveType::triangle, 0, 3);
}

// Looks the state up without creating one; a scene that has none gives 0.
long ZenGardenRenderer::lastShadedPixels(const InteractiveScene& scene) const {
    const auto* state = mStates.find(scene);
    return state ? state->lastShadedPixels : 0;
}

// The picture files are shared by the scenes, so they are dropped only when the last scene's state
// has gone.
void ZenGardenRenderer::releaseResources(const InteractiveScene& scene) {
    mStates.release(scene);
    if (mStates.empty()) mFiles.drop();
}

// Null for a scene without a state. The returned pointer shares ownership, so the texture outlives
// a later release.
std::shared_ptr<Texture> ZenGardenRenderer::heightTexture(const InteractiveScene& scene) const {
    const auto* state = mStates.find(scene);
    return state ? state->heights : nullptr;
}

// prepareFrame() clears this count, so a frame without new sand reads 0.
long ZenGardenRenderer::lastUploadTexels(const InteractiveScene& scene) const {
    const auto* state = mStates.find(scene);
    return state ? state->lastTexels : 0;
}

} // namespace tessaly
