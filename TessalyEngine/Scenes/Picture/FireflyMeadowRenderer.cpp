/*
 * Turns a snapshot of the firefly scene into draw calls: a picture darkened towards night, pools
 * of light around the brightest flies, then a glowing point for each fly. drawFrame and
 * changedPlacesOf both build their input through litInOrder, frameOf and flyInstances, so what is
 * compared between frames is what gets drawn. The size formulas repeated here from the shaders
 * turn a moved fly into the rectangle of pixels it can touch. mPools decides the path in both
 * methods: it is null unless the device is a software rasteriser, and only with it can a frame be
 * narrowed to changed rectangles.
 */
#include "TessalyEngine/Scenes/Picture/FireflyMeadowRenderer.hpp"

#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/Picture/FireflyMeadowScene.hpp"
#include "TessalyEngine/Scenes/Picture/LiquifyRenderer.hpp"
#include "TessalyEngine/Scenes/Picture/PictureRendererError.hpp"
#include "TessalyEngine/Scenes/Picture/PictureSources.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tessaly {
namespace {

using namespace platform;

// The stages share one uniform layout: view is width, height, night and glow size, light is the
// linear colour and the lamp count, and a lamp is x, y, glow and depth. Positions are in scene
// points with y growing downwards, which is why the vertex stages flip y. In moonlit, night 0
// leaves the picture as it is; from 0.25 up the moon tint is fully mixed in and darkens further as
// night rises.
constexpr const char* kShaderSource = R"(

// The meadow moonlit by night, as seen by the surface the fireflies light.
vec3 moonlit(vec3 c, float night, out vec3 surface) {
    float grey = dot(c, vec3(0.2126, 0.7152, 0.0722));
    vec3 moon = mix(vec3(grey), c, 0.55) * vec3(0.55, 0.72, 1.0);
    c = mix(c, moon * mix(1.0, 0.16, night), smoothstep(0.0, 0.25, night));
    surface = mix(vec3(grey), c, 0.6) + 0.02;
    return c;
}
float vignette(vec2 uv) {
    vec2 v = uv - 0.5;
    return 1.0 - 0.55 * dot(v, v);
}
float poolReach(vec4 lamp, float glowSize) { return (22.0 + 34.0 * lamp.w) * glowSize; }

#ifdef meadow_fragment
layout(std140, TESSALY_BUFFER(0)) uniform MeadowFrame { vec4 view; vec4 light; vec4 lamps[16]; } f;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D picture;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void meadow_fragment() {
    vec2 p = uv * f.view.xy;
    vec3 surface;
    vec3 c = moonlit(texture(picture, uv).rgb, f.view.z, surface);
    vec3 glow = vec3(0.0);
    int n = min(int(f.light.w + 0.5), 16);
    for (int i = 0; i < n; ++i) {
        vec4 lamp = f.lamps[i];
        vec2 d = (p - lamp.xy) / poolReach(lamp, f.view.w);
        glow += f.light.rgb * lamp.z * exp(-2.2 * dot(d, d));
    }
    c += min(glow, vec3(1.2)) * surface * 0.9;
    result = vec4(c * vignette(uv), 1.0);
}
#endif

// One fly's pool of light as a quad, added over a meadow drawn without pools. The quad reaches
// 2.2 reaches out, where the light has fallen to 2.4e-5 of its middle.
#ifdef pool_vertex
layout(std140, TESSALY_BUFFER(0)) uniform PoolVertexFrame { vec4 view; vec4 light; vec4 lamps[16]; } f;
layout(location = 0) out vec2 p;
layout(location = 1) flat out vec4 lamp;
void pool_vertex() {
    lamp = f.lamps[gl_InstanceID];
    vec2 corner = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    p = lamp.xy + corner * 2.2 * poolReach(lamp, f.view.w);
    gl_Position = vec4(p.x / f.view.x * 2.0 - 1.0, 1.0 - p.y / f.view.y * 2.0, 0.5, 1.0);
}
#endif

#ifdef pool_fragment
layout(std140, TESSALY_BUFFER(0)) uniform PoolFragmentFrame { vec4 view; vec4 light; vec4 lamps[16]; } f;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D picture;
layout(location = 0) in vec2 p;
layout(location = 1) flat in vec4 lamp;
layout(location = 0) out vec4 result;
void pool_fragment() {
    vec2 uv = p / f.view.xy;
    vec3 surface;
    moonlit(texture(picture, uv).rgb, f.view.z, surface);
    vec2 d = (p - lamp.xy) / poolReach(lamp, f.view.w);
    vec3 glow = min(f.light.rgb * lamp.z * exp(-2.2 * dot(d, d)), vec3(1.2));
    result = vec4(glow * surface * 0.9 * vignette(uv), 0.0);
}
#endif

#ifdef firefly_vertex
layout(std140, TESSALY_BUFFER(0)) uniform FlyVertexFrame { vec4 view; vec4 light; vec4 lamps[16]; } f;
layout(std430, TESSALY_BUFFER(1)) readonly buffer Flies { vec4 flies[]; };
layout(location = 0) out vec2 corner;
layout(location = 1) flat out float glow;
layout(location = 2) flat out float blur;
void firefly_vertex() {
    vec4 fly = flies[gl_InstanceID];
    corner = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    float depth = fly.w;
    blur = smoothstep(0.85, 1.0, depth) * 0.35;
    float size = (6.0 + 9.0 * fly.z) * f.view.w * mix(0.6, 1.25, depth) * (1.0 + blur);
    vec2 p = fly.xy + corner * size;
    gl_Position = vec4(p.x / f.view.x * 2.0 - 1.0, 1.0 - p.y / f.view.y * 2.0, 0.5, 1.0);
    glow = fly.z;
}
#endif

#ifdef firefly_fragment
layout(std140, TESSALY_BUFFER(0)) uniform FlyFragmentFrame { vec4 view; vec4 light; vec4 lamps[16]; } f;
layout(location = 0) in vec2 corner;
layout(location = 1) flat in float glow;
layout(location = 2) flat in float blur;
layout(location = 0) out vec4 result;
void firefly_fragment() {
    float r2 = dot(corner, corner);
    if (r2 > 1.0) discard;
    float core = exp(-r2 * mix(60.0, 22.0, blur));
    float halo = exp(-9.0 * r2) * 0.30 * (1.0 - r2) * (1.0 - r2);
    vec3 colour = (f.light.rgb * halo + mix(f.light.rgb, vec3(1.0), 0.6) * core * 1.5) * glow * 1.4;
    result = vec4(colour, 0.0);
}
#endif
)";

// Matches the std140 block the shaders declare at buffer 0: two vec4s and sixteen more make 18
// times 16, or 288 bytes. A new field or another maxLamps has to be matched in the shader blocks,
// where 16 is written out.
struct Frame {
    std::array<float, 4> view;
    std::array<float, 4> light;
    std::array<std::array<float, 4>, FireflyMeadowRenderer::maxLamps> lamps;
};
static_assert(sizeof(Frame) == 288);

using File = std::optional<std::filesystem::path>;

// How far a lamp's light reaches (points), as the shaders' poolReach.
double poolReach(float depth, double glowSize) { return (22.0 + 34.0 * depth) * glowSize; }

// Half the side of a fly's point of light (points), as firefly_vertex makes its quad.
double flyHalfSize(const std::array<float, 4>& fly, double glowSize) {
    // The shader's mix and smoothstep written out by hand. Both have to give the same size, since
    // changedPlacesOf takes its rectangles from here and a smaller result would leave old light on
    // the screen. A fly of glow 1 and depth 1 at glow size 1 gives 15 * 1.25 * 1.35, about 25.3
    // points.
    const double depth = fly[3];
    const double t = std::clamp((depth - 0.85) / 0.15, 0.0, 1.0);
    const double blur = t * t * (3 - 2 * t) * 0.35;
    return (6.0 + 9.0 * fly[2]) * glowSize * (0.6 + 0.65 * depth) * (1.0 + blur);
}

// The lamps of the flies in array order, so that a pool's light is added in the same order
// from frame to frame whichever fly is brightest.
std::vector<std::size_t> litInOrder(std::span<const Firefly> flies) {
    auto lit = FireflyMeadowRenderer::lamps(flies);
    std::sort(lit.begin(), lit.end());
    return lit;
}

// Expects at most maxLamps indices in lit, as lamps returns them, because each fills one slot of
// the fixed array. Depth comes from the fly's array index and not from its slot, so a lamp keeps
// its reach when others join or leave.
Frame frameOf(const FireflyMeadowSnapshot& snapshot, const std::vector<std::size_t>& lit) {
    const auto& flies = snapshot.flies;
    const auto light = ScenePictureMaking::linear(snapshot.light);
    Frame frame{};
    frame.view = {float(snapshot.width), float(snapshot.height), float(snapshot.night),
                  float(snapshot.glowSize)};
    frame.light = {light.r, light.g, light.b, float(lit.size())};
    for (std::size_t i = 0; i < lit.size(); ++i) {
        const auto& fly = flies[lit[i]];
        frame.lamps[i] = {float(fly.x), float(fly.y), float(fly.glow),
                          FireflyMeadowRenderer::depthOf(lit[i])};
    }
    return frame;
}

// Every fly's point of light: centre, glow, depth.
std::vector<std::array<float, 4>> flyInstances(std::span<const Firefly> flies) {
    // The position in the result is the fly's array index. changedPlacesOf compares entries at
    // equal positions, so no fly may be skipped or reordered here.
    const std::size_t count = std::min(flies.size(), FireflyMeadowScene::maxFlies);
    std::vector<std::array<float, 4>> instances(count);
    for (std::size_t i = 0; i < count; ++i)
        instances[i] = {float(flies[i].x), float(flies[i].y), float(flies[i].glow),
                        FireflyMeadowRenderer::depthOf(i)};
    return instances;
}

} // namespace

FireflyMeadowRenderer::FireflyMeadowRenderer(const std::shared_ptr<GpuDevice>& device,
                                             PixelFormat format, PixelFormat depth,
                                             int sampleCount,
                                             std::shared_ptr<platform::IsolatedDecoder> decoder)
    : PictureRenderer(device, "tessaly.fireflies", ScenePictureMaking::solid(device, 6, 9, 16, false),
                      std::move(decoder), PictureSources::uploader(device)) {
    auto library = device->makeLibrary(SceneGpu::joined({SceneGpu::screenVertex(), kShaderSource}));
    auto descriptor = SceneGpu::pipeline(*library, "scene_screen_vertex", "meadow_fragment", format,
                                         depth, sampleCount);
    // Created from the descriptor as it stands. The same descriptor is then altered for the
    // additive passes, so moving this call below those changes would add the meadow to the target
    // instead of replacing it.
    mBackground = device->makeRenderPipelineState(descriptor);
    descriptor.vertexFunction = library->makeFunction("firefly_vertex");
    descriptor.fragmentFunction = library->makeFunction("firefly_fragment");
    auto& colour = descriptor.colorAttachments[0];
    // One plus one adds light to whatever is already there, so the order of the flies does not
    // matter. Zero and one for alpha leave the target's alpha untouched.
    colour.blendingEnabled = true;
    colour.sourceRGBBlendFactor = BlendFactor::one;
    colour.destinationRGBBlendFactor = BlendFactor::one;
    colour.sourceAlphaBlendFactor = BlendFactor::zero;
    colour.destinationAlphaBlendFactor = BlendFactor::one;
    mLights = device->makeRenderPipelineState(descriptor);
    // The descriptor still carries the additive blending, which the pool quads need as well. On
    // other devices mPools stays null, and that is the sign to use the full-screen pass.
    if (SceneRenderPlan::isSoftwareRasteriser(device->name())) {
        descriptor.vertexFunction = library->makeFunction("pool_vertex");
        descriptor.fragmentFunction = library->makeFunction("pool_fragment");
        mPools = device->makeRenderPipelineState(descriptor);
    }
    mSampler = device->makeSamplerState({.minFilter = SamplerFilter::linear,
                                         .magFilter = SamplerFilter::linear});
}

FireflyMeadowRenderer::~FireflyMeadowRenderer() = default;

// The fractional part of a scaled sine serves as a cheap hash. It depends on the index alone, so a
// fly keeps its depth from frame to frame without the scene storing it. Subtracting the floor also
// brings negative values into range: -0.3 becomes 0.7.
float FireflyMeadowRenderer::depthOf(std::size_t index) {
    const float value = std::sin(static_cast<float>(index) * 12.9898f) * 43758.547f;
    return value - std::floor(value);
}

std::vector<std::size_t> FireflyMeadowRenderer::lamps(std::span<const Firefly> flies) {
    const std::size_t count = std::min(flies.size(), FireflyMeadowScene::maxFlies);
    std::vector<std::size_t> lit;
    for (std::size_t i = 0; i < count; ++i)
        if (flies[i].glow > 0.05) lit.push_back(i);
    // Sleeping flies compete here too, since the scene lets none rest below a glow of 0.12. With
    // 60 flies all 60 pass the threshold, and this order decides which 16 stay.
    std::stable_sort(lit.begin(), lit.end(),
                     [&](std::size_t a, std::size_t b) { return flies[a].glow > flies[b].glow; });
    if (lit.size() > maxLamps) lit.resize(maxLamps);
    return lit;
}

const std::shared_ptr<Texture>*
FireflyMeadowRenderer::picture(FireflyMeadowScene& scene, const FireflyMeadowSnapshot& snapshot,
                               Size pixelSize) {
    // The outer function finds the files and returns the decoding as an inner one. That one holds
    // its own copies of the paths, the size and the decoder, and nothing of this renderer.
    return mCache->lookup(
        scene, snapshot.picture, pixelSize, [decoder = mDecoder](const std::string& id, int width, int height) {
            const File asset = SceneAssets::resolve("firefly-meadow", "meadow.jpg");
            const File desktop = ScenePictures::resolve("desktop");
            const File chosen = id == "meadow" ? asset : ScenePictures::resolve(id);
            // An absent file gives the gradient where it is met; only a file that exists but
            // cannot be read moves the chain on.
            return [decoder, asset, desktop, chosen, width, height]() -> std::optional<Bitmap> {
                // For the id "meadow", chosen and asset are the same file, so an unreadable one is
                // tried twice before the desktop picture gets its turn.
                for (const File& file : {chosen, asset, desktop}) {
                    if (auto made = LiquifyRenderer::makePicture(*decoder, file, width, height)) return made;
                    if (!file) return std::nullopt;
                }
                return std::nullopt;
            };
        });
}

void FireflyMeadowRenderer::drawFrame(FireflyMeadowScene& scene,
                                      const FireflyMeadowSnapshot& snapshot,
                                      RenderCommandEncoder& encoder, Size pixelSize) {
    const auto* picture = this->picture(scene, snapshot, pixelSize);
    const auto lit = litInOrder(snapshot.flies);
    const Frame frame = frameOf(snapshot, lit);

    const auto& meadow = picture ? *picture : mPlaceholder;
    if (mPools) {
        // A lamp count of 0 gives the loop in meadow_fragment no turns, which draws the dark
        // meadow alone. Leaving the count in would light the meadow twice, once here and once by
        // the quads. frame itself keeps its count and lamps.
        Frame unlit = frame;
        unlit.light[3] = 0;
        SceneGpu::drawScreen(encoder, {mFlat, mBackground, {meadow}, {mSampler}}, unlit);
        if (!lit.empty()) {
            encoder.setRenderPipelineState(mPools);
            encoder.setVertexValue(frame, 0);
            encoder.setFragmentValue(frame, 0);
            encoder.setFragmentTexture(meadow, 0);
            encoder.setFragmentSamplerState(mSampler, 0);
            // Four strip vertices make a quad and each instance is one lamp. pool_vertex finds its
            // lamp and its corner from the instance and vertex numbers, so no vertex buffer is
            // needed.
            encoder.drawPrimitives(PrimitiveType::triangleStrip, 0, 4, static_cast<int>(lit.size()));
        }
    } else {
        SceneGpu::drawScreen(encoder, {mFlat, mBackground, {meadow}, {mSampler}}, frame);
    }

    // The points come last because they are added to the finished meadow; a meadow drawn after
    // them would cover them.
    const auto instances = flyInstances(snapshot.flies);
    if (instances.empty()) return;
    encoder.setRenderPipelineState(mLights);
    encoder.setVertexValue(frame, 0);
    encoder.setVertexBytes(std::as_bytes(std::span(instances)), 1);
    encoder.setFragmentValue(frame, 0);
    encoder.drawPrimitives(PrimitiveType::triangleStrip, 0, 4, static_cast<int>(instances.size()));
}

std::optional<std::vector<PixelRect>>
FireflyMeadowRenderer::changedPlacesOf(FireflyMeadowScene& scene,
                                       const FireflyMeadowSnapshot& snapshot, Size pixelSize) {
    auto& state = mStates.of(scene);
    const auto* shown = picture(scene, snapshot, pixelSize);
    // The full-screen pass lights every pixel a little from every lamp: only pools drawn as
    // quads end where their quads do.
    if (!mPools || !(snapshot.width > 0) || !(snapshot.height > 0)) {
        // Forgetting the last frame makes the next call that gets past this check answer nullopt,
        // instead of comparing with a frame from before the interruption.
        state.drawn.reset();
        return std::nullopt;
    }
    using Drawn = FireflyMeadowSceneState::Drawn;
    const auto lit = litInOrder(snapshot.flies);
    const Frame frame = frameOf(snapshot, lit);
    // The lamp count, light[3], is not among the constants: a lamp that joins or leaves is found
    // below by its own place, while a difference here gives up the whole frame. The picture is
    // held weakly, so remembering a frame does not keep its texture alive.
    Drawn now{.pixelSize = pixelSize,
              .width = snapshot.width,
              .height = snapshot.height,
              .picture = shown ? *shown : mPlaceholder,
              .constants = {frame.view[0], frame.view[1], frame.view[2], frame.view[3],
                            frame.light[0], frame.light[1], frame.light[2]},
              .flies = flyInstances(snapshot.flies)};
    for (std::size_t i = 0; i < lit.size(); ++i) now.lamps.emplace_back(lit[i], frame.lamps[i]);
    // The new frame is stored before anything is compared, so even an answer of nullopt leaves the
    // next call something to compare with.
    const auto before = std::exchange(state.drawn, std::move(now));
    const Drawn& after = *state.drawn;
    // A change of size, night, glow size, light colour or picture can touch every pixel, so no
    // rectangles are worked out. The fly counts must agree because the last loop walks both lists
    // with one index.
    if (!before || before->pixelSize != after.pixelSize || before->width != after.width ||
        before->height != after.height || before->constants != after.constants ||
        !SceneGpu::sameTexture(before->picture, after.picture) ||
        before->flies.size() != after.flies.size())
        return std::nullopt;

    const double glowSize = frame.view[3];
    const double sx = pixelSize.width / snapshot.width, sy = pixelSize.height / snapshot.height;
    const int width = int(pixelSize.width), height = int(pixelSize.height);
    std::vector<PixelRect> places;
    // The pixels a square of half side `half` points around (x, y) covers, a pixel wider.
    const auto add = [&](double x, double y, double half) {
        // The slight growth leaves room for rounding between the doubles here and the shader's
        // floats. With x = 100, half = 20 and sx = 2, half becomes 20.03, x0 is 159 - 1 = 158 and
        // x1 is 241 + 1 = 242. A square well outside the target has no width or height left once
        // clamped and is dropped.
        half = half * 1.001 + 0.01;
        const int x0 = std::max(int(std::floor((x - half) * sx)) - 1, 0);
        const int x1 = std::min(int(std::ceil((x + half) * sx)) + 1, width);
        const int y0 = std::max(int(std::floor((y - half) * sy)) - 1, 0);
        const int y1 = std::min(int(std::ceil((y + half) * sy)) + 1, height);
        if (x1 > x0 && y1 > y0) places.push_back({x0, y0, x1 - x0, y1 - y0});
    };
    const auto pool = [&](const std::array<float, 4>& lamp) {
        add(lamp[0], lamp[1], 2.2 * poolReach(lamp[3], glowSize));
    };
    // A lamp is drawn the same when the same fly lights the meadow from the same place as brightly.
    for (const auto& lamp : before->lamps)
        if (std::find(after.lamps.begin(), after.lamps.end(), lamp) == after.lamps.end())
            pool(lamp.second);
    // Both directions are searched because a moved lamp needs two places: the old pool has to be
    // painted over and the new one drawn. A lamp that only changed its glow gives the same place
    // twice, so places may overlap.
    for (const auto& lamp : after.lamps)
        if (std::find(before->lamps.begin(), before->lamps.end(), lamp) == before->lamps.end())
            pool(lamp.second);
    for (std::size_t i = 0; i < after.flies.size(); ++i) {
        // Exact comparison works for sleeping flies because the scene snaps them to their home and
        // resting glow, after which their entries stay identical.
        if (before->flies[i] == after.flies[i]) continue;
        for (const auto* fly : {&before->flies[i], &after.flies[i]})
            add((*fly)[0], (*fly)[1], flyHalfSize(*fly, glowSize));
    }
    // An empty list says that nothing changed, which is a different answer from nullopt.
    return places;
}

} // namespace tessaly
