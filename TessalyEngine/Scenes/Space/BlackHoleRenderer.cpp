/*
 * Draws a black hole with its disk, sky and glow by following each pixel's ray through a
 * precomputed light-path table. The constructor compiles the shaders and fills the noise texture;
 * after that a frame takes two steps. prepareFrame() renders the disk's bright light into small
 * textures and blurs them, and drawFrame() draws the full picture and adds those textures. Both
 * look up a per-scene state by instance ID and a lens table by rounded radius, which scenes may
 * share. prepareFrame() has to come first for a snapshot version, since drawFrame() otherwise
 * shows no glow.
 */
#include "TessalyEngine/Scenes/Space/BlackHoleRenderer.hpp"

#include "Platform/Gpu/BlitCommandEncoder.hpp"
#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"
#include "TessalyEngine/Scenes/Dice/DiceRenderer.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleDiskNoise.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleOptics.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleScene.hpp"
#include "TessalyEngine/Scenes/Space/SpaceRendererError.hpp"
#include "TessalyEngine/Scenes/Space/SpaceShaders.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <set>

namespace tessaly {
namespace {

using namespace platform;

// Mirrors the uniform block of the same name in the shader text field for field; std140 packs vec4
// members and vec4 arrays at 16 bytes each. The fourth components carry unrelated scalars: the
// camera's distance in cam, the field-of-view tangent in forward, the aspect in right, the
// critical angle in up and the beaming strength in colour.
struct HoleFrame {
    std::array<float, 4> cam, forward, right, up, colour, params, offset;
    std::array<std::array<float, 4>, 4> flares;
};
static_assert(sizeof(HoleFrame) == 176);

struct BlurFrame {
    std::array<float, 4> dir;
};

// The milky way's table: its light in every direction, by longitude and colatitude.
constexpr int kMilkyWayWidth = 1024, kMilkyWayHeight = 512;

// seen() works in the plane through the hole, the camera and the ray, where the path crosses the
// disk's plane at phi1 and again each π. Up to three crossings are looked up in the lens table and
// laid front to back, with through holding the share of light still let past. diskAt() fades
// between two noise samples half a cycle apart; each has weight 0 at the moment its phase jumps
// back, so the shearing streaks never wind up and the jump stays hidden. columnOf() is the inverse
// of BlackHoleOptics::alpha() and returns the texture coordinate of that column's centre.
constexpr const char* kBody = R"(
vec3 milkyWay(vec3 d) {
    float lat = dot(d, normalize(vec3(0.35, 0.9, 0.25)));
    float band = exp(-26.0 * lat * lat);
    float clouds = fbm(3.2 * d + 2.0);
    float dust = fbm(7.0 * d + 11.0);
    float lane = smoothstep(0.42, 0.62, dust) * exp(-160.0 * lat * lat);
    return mix(vec3(0.55, 0.62, 0.85), vec3(1.0, 0.82, 0.62), clouds) * band
         * (0.35 + 1.1 * clouds) * (1.0 - 0.8 * lane) * 0.01;
}

#ifdef hole_milky_way_fragment
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void hole_milky_way_fragment() {
    result = vec4(milkyWay(skyTableDirection(uv)), 1.0);
}
#endif

#if defined(hole_fragment) || defined(hole_bright_fragment)
layout(std140, TESSALY_BUFFER(0)) uniform HoleFrame {
    vec4 cam; vec4 forward; vec4 right; vec4 up; vec4 colour; vec4 params; vec4 offset;
    vec4 flares[4];
} f;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D lensTable;
layout(TESSALY_SAMPLER(1, 1)) uniform sampler2D diskNoise;

float sat(float x) { return clamp(x, 0.0, 1.0); }

float columnOf(float a, float critical) {
    float d = a - critical;
    float t = d < 0.0 ? -pow(-d / critical, 1.0 / 3.0) : pow(d / (PI - critical), 1.0 / 3.0);
    return t * 0.5 + 0.5;
}

#ifdef MILKY_WAY_TABLE
layout(TESSALY_SAMPLER(5, 1)) uniform sampler2D milkyWayTable;
// The milky way read from its table: ten octaves of noise a pixel cost a CPU rasteriser dearly.
vec3 milkyWayAt(vec3 d) { return textureLod(milkyWayTable, skyTableAt(d), 0.0).rgb; }
#else
vec3 milkyWayAt(vec3 d) { return milkyWay(d); }
#endif

vec4 diskAt(vec3 p, vec3 radial, vec3 around, float u, float du, int order, float px) {
    float r = 1.0 / u;
    float x = (r - DISK_IN) / (DISK_OUT - DISK_IN);
    if (x < 0.0 || x > 1.0) return vec4(0.0);
    float th = atan(p.z, p.x);
    float rp = -du / (u * u);
    vec3 kb = normalize((rp / sqrt(1.0 - u)) * radial + r * around);
    float way = f.cam.w + (order > 0 ? 2.0 * r : 0.0);
    float foot = px * way / max(abs(kb.y), 0.06) * (order == 0 ? 1.0 : (order == 1 ? 3.0 : 9.0));
    float y = sqrt(x);
    float lod = log2(max(min(foot, 4.0) * 256.0 / (2.0 * max(y, 0.05) * (DISK_OUT - DISK_IN)), 0.001)) - 0.5;
    float omega = 2.4 * pow(r, -1.5);
    float t = f.params.x / CYCLE;
    float p0 = fract(t);
    float p1 = fract(t + 0.5);
    float w0 = 1.0 - abs(2.0 * p0 - 1.0);
    float w1 = 1.0 - w0;
    float tx0 = (th + omega * (p0 - 0.5) * CYCLE) / (2.0 * PI) + floor(t) * 0.37;
    float tx1 = (th + omega * (p1 - 0.5) * CYCLE) / (2.0 * PI) + floor(t + 0.5) * 0.37 + 0.5;
    vec4 N0 = textureLod(diskNoise, vec2(tx0, y), lod);
    vec4 N1 = textureLod(diskNoise, vec2(tx1, y), lod);
    vec4 N = (N0 * w0 + N1 * w1 - 0.5) / sqrt(w0 * w0 + w1 * w1) + 0.5;
    float dens = smoothstep(0.2, 1.0, sat(N.r) * 0.7 + sat(N.g) * 0.4 + (N0.b - 0.5) * 0.3);
    float edge = smoothstep(0.0, 0.03, x) * pow(1.0 - smoothstep(0.25, 1.0, x), 1.6);
    vec3 orbit = normalize(cross(vec3(0.0, 1.0, 0.0), normalize(p)));
    float beta = sqrt(0.5 / (r - 1.0));
    float g = sqrt(1.0 - beta * beta) / (1.0 - beta * dot(orbit, -kb)) * sqrt(1.0 - u) / sqrt(1.0 - 1.0 / f.cam.w);
    g = mix(1.0, g, f.colour.w);
    float heat = pow(DISK_IN / r, 0.75) * g;
    float light = pow(DISK_IN / r, 2.3) * g * g * g * (0.4 + 2.0 * dens * dens) * (1.0 + 1.6 * f.offset.z);
    for (int i = 0; i < 4; ++i) {
        vec4 flare = f.flares[i];
        if (flare.w <= 0.0) continue;
        float dr = (r - flare.x) / (0.25 + 0.12 * flare.z);
        float da = mod(th - flare.y + PI, 2.0 * PI) - PI;
        float wide = 0.12 + 0.5 * flare.z;
        // A Gaussian across the orbit and along it, a little narrower on the side of negative
        // angles, as one exponential (three cost a CPU rasteriser every disk sample).
        float along = da * da / (wide * wide) * (da > 0.0 ? 1.0 : 7.0 / 6.0);
        light += flare.w * exp(-dr * dr - along) * 6.0 * g * g * g * pow(DISK_IN / r, 1.2);
    }
    vec3 c = f.colour.rgb;
    vec3 cool = c * c * 0.55;
    vec3 hot = mix(c, vec3(1.0), 0.82);
    vec3 colour = heat < 0.55 ? mix(cool, c, heat / 0.55) : mix(c, hot, sat((heat - 0.55) / 0.6));
    float a = sat(edge * (0.45 + 1.1 * dens) * (1.0 + 1.5 * (1.0 - x)));
    return vec4(colour * light * edge * 3.2, a);
}

// What one pixel's ray brings back: all its light, the disk's light alone (for the glow), and how
// deep it lies in the hole's shadow where nothing lies in front (1 well inside, 0 at the edge).
struct HoleLight { vec3 colour; vec3 disk; float shadow; };

HoleLight seen(vec2 uv, float px, bool sky) {
    vec2 q = (uv * 2.0 - 1.0) * vec2(f.right.w, 1.0) + f.offset.xy;
    vec3 rd = normalize(f.forward.xyz + (q.x * f.right.xyz + q.y * f.up.xyz) * f.forward.w);
    vec3 e1 = f.cam.xyz / f.cam.w;
    float ca = clamp(dot(rd, -e1), -1.0, 1.0);
    float alpha = acos(ca);
    vec3 side = rd + ca * e1;
    vec3 e2 = length(side) > 1e-6 ? normalize(side) : normalize(cross(e1, vec3(0.0, 0.0, 1.0)));
    float s = columnOf(alpha, f.up.w);
    float phi1 = atan(-e1.y, e2.y);
    if (phi1 <= 0.0) phi1 += PI;
    float critical = f.up.w;
    float ringWidth = max(1.5 * px, 0.01 * critical);
    vec3 colour = vec3(0.0);
    float through = 1.0;
    for (int k = 0; k < 3; ++k) {
        float phi = phi1 + float(k) * PI;
        if (phi > PHI_MAX) break;
        vec4 t = textureLod(lensTable, vec2(s, phi / PHI_MAX * (ROWS - 1.0) / ROWS + 0.5 / ROWS), 0.0);
        if (t.x > 0.999 || t.x < 0.0001) break;
        vec3 radial = cos(phi) * e1 + sin(phi) * e2;
        vec3 around = -sin(phi) * e1 + cos(phi) * e2;
        vec4 d = diskAt(radial / t.x, radial, around, t.x, t.y, k, px);
        // The disk's images after the first wrap into slivers thinner than a pixel at the
        // shadow's edge, where they would show as scattered specks; the photon ring stands in
        // for them there.
        if (k > 0) d.a *= smoothstep(critical, critical + 4.0 * ringWidth, alpha);
        colour += through * d.rgb * d.a;
        through *= 1.0 - d.a;
    }
    HoleLight result;
    result.disk = colour;
    result.shadow = (1.0 - smoothstep(0.9 * critical, critical, alpha)) * through;
    // The photon ring: light that circled the hole many times piles up just outside the shadow's
    // edge. Its images of the disk are far thinner than a pixel, so it is drawn as one smooth
    // ring at least a pixel and a half wide, lit by the disk's hot colour.
    float fromRing = (alpha - critical - 0.5 * ringWidth) / ringWidth;
    vec3 hot = mix(f.colour.rgb, vec3(1.0), 0.6);
    colour += through * exp(-fromRing * fromRing) * hot * 1.6 * (1.0 + 1.6 * f.offset.z);
    float bending = textureLod(lensTable, vec2(s, 0.5 / ROWS), 0.0).z;
    float phiEnd = max(bending, 0.0) + PI - alpha;
    vec3 dir = cos(phiEnd) * e1 + sin(phiEnd) * e2;
    vec3 ja = dFdx(dir);
    vec3 jb = dFdy(dir);
    if (sky && bending >= 0.0 && f.params.z > 0.0)
        colour += through * (starField(dir, ja, jb, px, 0.0) + milkyWayAt(dir)) * f.params.z;
    result.colour = colour;
    return result;
}
#endif

#ifdef hole_bright_fragment
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void hole_bright_fragment() {
    HoleLight light = seen(uv, f.params.w, false);
    result = vec4(min(max(light.disk - 0.25, 0.0), 40.0), 1.0);
}
#endif

#ifdef hole_fragment
layout(TESSALY_SAMPLER(2, 0)) uniform sampler2D glow0;
layout(TESSALY_SAMPLER(3, 0)) uniform sampler2D glow1;
layout(TESSALY_SAMPLER(4, 0)) uniform sampler2D glow2;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void hole_fragment() {
    HoleLight light = seen(uv, f.params.w, true);
    vec2 at = vec2(uv.x, 1.0 - uv.y);
    vec3 glow = 0.5 * texture(glow0, at).rgb + 0.6 * texture(glow1, at).rgb + 0.8 * texture(glow2, at).rgb;
    // The glow is light scattered about the disk; none of it reaches the shadow's inside.
    glow *= 1.0 - light.shadow;
    result = vec4(develop(light.colour + glow * f.params.y, gl_FragCoord.xy), 1.0);
}
#endif
)";

std::array<float, 4> four(const Vec3& v, double w) {
    return {float(v.x), float(v.y), float(v.z), float(w)};
}

// Radii that round to the same hundredth share a table: 12.342 and 12.338 both give 1234. The
// table is built for whichever radius asks first.
int opticsKey(const BlackHoleSnapshot& scene) {
    return static_cast<int>(std::lround(scene.radius * 100));
}

} // namespace

// Puts the C++ constants in front of the shader body as macros, so the shader and the scene
// classes cannot drift apart. The text is put together on the first call and relies on
// SpaceShaders::header() being placed before it, as the constructor does.
const std::string& BlackHoleRenderer::shaders() {
    static const std::string text = [] {
        // snprintf() cuts the text at 255 characters, so more definitions may need a larger
        // buffer.
        char definitions[256];
        std::snprintf(
            definitions, sizeof definitions,
            "\n// HoleFrame: cam, forward, right, up, colour, params, offset, flares[4]\n\n"
            "#define DISK_IN %.1ff\n#define DISK_OUT %.1ff\n#define CYCLE %.1ff\n"
            "#define PHI_MAX %.6ff\n#define ROWS %.1ff\n",
            BlackHoleScene::diskInner, BlackHoleScene::diskOuter, BlackHoleScene::cycle,
            static_cast<double>(static_cast<float>(BlackHoleOptics::phiMax)),
            static_cast<double>(BlackHoleOptics::rows));
        return std::string(definitions) + kBody;
    }();
    return text;
}

// What outlives a frame: device objects shared by the scenes, lens tables by opticsKey() and one
// state for each scene.
struct BlackHoleRenderer::Resources {
    struct SceneState {
        // Six textures in pairs of full, half and quarter glow size. A pass should not read the
        // texture it writes, so each pair lets the blur go back and forth.
        std::vector<std::shared_ptr<Texture>> glow;
        int preparedVersion = -1;
        // Starts at 0, which matches no usable radius: those above 1.5 give keys of 150 or more.
        int opticsKey = 0;
    };
    struct Lens {
        std::shared_ptr<Texture> table;
        float critical = 0;
    };

    std::shared_ptr<GpuDevice> device;
    std::shared_ptr<RenderPipelineState> main, bright, blur;
    std::shared_ptr<DepthStencilState> flat;
    std::shared_ptr<SamplerState> linear, streaks;
    // black stands in for a glow texture that is not ready, so drawFrame() can fill the same slots
    // either way.
    std::shared_ptr<Texture> noise, black;
    // The milky way's table where it is read from one (see the constructor).
    std::unique_ptr<SpaceTable> milkyWay;
    std::map<int, Lens> tables;
    std::map<std::uint64_t, SceneState> states;

    SceneState& state(const InteractiveScene& scene) { return states[scene.instanceID()]; }

    // Drops each table whose key no scene state holds. Call it after a state's key has changed or
    // the state has been erased, or the old table still counts as used.
    void keepUsedTables() {
        std::set<int> used;
        for (const auto& [id, s] : states)
            used.insert(s.opticsKey);
        std::erase_if(tables, [&](const auto& entry) { return !used.contains(entry.first); });
    }

    // Returns the table for the scene's radius, building and uploading it on a miss. The pointer
    // leads into the map: adding other tables leaves it valid, but a later keepUsedTables() may
    // erase its entry, so it is fetched anew in each frame step. Null means the texture could not
    // be made; the next call tries again, as no entry was stored.
    const Lens* lens(const BlackHoleSnapshot& scene, SceneState& s) {
        const int key = opticsKey(scene);
        if (key != s.opticsKey) {
            // The key is stored before the clean-up; otherwise the scene's former table would
            // still count as used and stay.
            s.opticsKey = key;
            keepUsedTables();
        }
        if (const auto found = tables.find(key); found != tables.end()) return &found->second;
        const BlackHoleOptics optics(scene.radius);
        const auto halves = SpaceShaders::halves(optics.table);
        auto texture = device->makeTexture(TextureDescriptor::texture2D(
            PixelFormat::rgba16Float, BlackHoleOptics::columns, BlackHoleOptics::rows, false));
        if (!texture) return nullptr;
        // A cell is four 16-bit floats, 8 bytes, so a row of 512 cells takes 4096.
        texture->replaceRegion(
            GpuRegion::make2D(0, 0, BlackHoleOptics::columns, BlackHoleOptics::rows), 0,
            halves.data(), BlackHoleOptics::columns * 8);
        return &(tables[key] = {texture, static_cast<float>(optics.criticalAngle)});
    }

    // Packs the snapshot for the shader. pixelHeight is the height of the target being drawn,
    // which differs between the glow pass and the main pass, so each builds its own frame.
    HoleFrame frame(const BlackHoleSnapshot& scene, const Lens& lens, double pixelHeight) const {
        const SpaceCamera& camera = scene.camera;
        const auto colour = DiceRenderer::linear(scene.colour);
        // Zeroing matters for the flare slots left unfilled: the shader skips a flare whose
        // strength is not above 0.
        HoleFrame frame{};
        frame.cam = four(camera.position, scene.radius);
        frame.forward = four(camera.forward, camera.tanHalfFov);
        frame.right = four(camera.right, scene.aspect);
        frame.up = {float(camera.up.x), float(camera.up.y), float(camera.up.z), lens.critical};
        frame.colour = {colour[0], colour[1], colour[2], float(scene.beaming)};
        // The last value is a pixel's size at unit distance: with a tangent of 0.5 and 1000 rows
        // it is 0.001. The maximum keeps an empty view from dividing by zero.
        frame.params = {float(scene.spin), float(scene.glow), float(scene.stars),
                        float(2 * camera.tanHalfFov / std::max(pixelHeight, 1.0))};
        frame.offset = {float(camera.offsetX), float(camera.offsetY), float(scene.surge), 0};
        for (std::size_t i = 0; i < scene.flares.size() && i < 4; ++i) {
            const auto& flare = scene.flares[i];
            // The angle is reduced before narrowing, since a float loses fine steps once the angle
            // has grown large. The result may be negative, which the shader's mod() handles.
            frame.flares[i] = {float(flare.radius),
                               float(std::fmod(flare.angle, 2 * std::numbers::pi)),
                               float(flare.age), float(flare.strength)};
        }
        return frame;
    }
};

BlackHoleRenderer::BlackHoleRenderer(const std::shared_ptr<GpuDevice>& device, PixelFormat format,
                                     PixelFormat depth, int sampleCount,
                                     std::optional<bool> milkyWayTable)
    : mResources(std::make_unique<Resources>()) {
    Resources& r = *mResources;
    r.device = device;
    // A CPU rasteriser reads the milky way from a table drawn once; a GPU works it out for each
    // pixel, as the table's texels would show as a soft grid up close.
    const bool table =
        milkyWayTable.value_or(SceneRenderPlan::isSoftwareRasteriser(device->name()));
    // The macro must stand in front of the shader text, and it goes with creating r.milkyWay
    // below: the shader then reads a sixth texture, which drawFrame() binds only if the table
    // exists.
    auto library = device->makeLibrary((table ? "#define MILKY_WAY_TABLE\n" : "") +
                                       std::string(SpaceShaders::header()) + shaders());
    auto main =
        SceneGpu::pipeline(*library, "space_vertex", "hole_fragment", format, depth, sampleCount);
    r.main = device->makeRenderPipelineState(main);
    // One descriptor serves both glow pipelines, with the fragment function swapped in between.
    // Its colour format has to match the glow textures made in prepareFrame().
    RenderPipelineDescriptor glow;
    glow.vertexFunction = library->makeFunction("space_vertex");
    glow.fragmentFunction = library->makeFunction("hole_bright_fragment");
    glow.colorAttachments[0].pixelFormat = PixelFormat::rg11b10Float;
    r.bright = device->makeRenderPipelineState(glow);
    glow.fragmentFunction = library->makeFunction("space_blur_fragment");
    r.blur = device->makeRenderPipelineState(glow);
    if (table)
        r.milkyWay = std::make_unique<SpaceTable>(*device, *library, "hole_milky_way_fragment",
                                                  PixelFormat::rgba16Float, kMilkyWayWidth,
                                                  kMilkyWayHeight, "tessaly.blackhole");
    r.flat = device->makeDepthStencilState({.depthCompareFunction = CompareFunction::always});
    r.linear = device->makeSamplerState(
        {.minFilter = SamplerFilter::linear, .magFilter = SamplerFilter::linear});
    // Repeats along the first axis because the noise runs round the disk and must meet itself
    // without a seam; the milky way's table is read through this sampler too.
    r.streaks = device->makeSamplerState({.minFilter = SamplerFilter::linear,
                                          .magFilter = SamplerFilter::linear,
                                          .mipFilter = SamplerMipFilter::linear,
                                          .sAddressMode = SamplerAddressMode::repeat});

    // The size and seed are fixed, so each renderer gets the same streaks. The shader's choice of
    // mip level counts on 256 texels across the disk; a new height must be changed there as well.
    const auto noise = BlackHoleDiskNoise::make(1024, 256, 7);
    auto noiseDescriptor = TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 1024, 256, true);
    noiseDescriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
    r.noise = device->makeTexture(noiseDescriptor);
    r.black =
        device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 1, 1, false));
    if (!r.noise || !r.black) throw SpaceRendererError("tessaly.blackhole", 1);
    r.noise->replaceRegion(GpuRegion::make2D(0, 0, 1024, 256), 0, noise.data(), 4096);
    const std::uint8_t opaque[4] = {0, 0, 0, 255};
    r.black->replaceRegion(GpuRegion::make2D(0, 0, 1, 1), 0, opaque, 4);
    // The streaks are read through their mip levels, so the levels are filled before any frame is
    // encoded: the blit is committed on a queue of its own and waited for. Without it the sampler
    // stays on level 0.
    auto queue = device->makeCommandQueue();
    auto commands = queue ? queue->makeCommandBuffer() : nullptr;
    if (commands) {
        auto blit = commands->makeBlitCommandEncoder();
        blit->generateMipmaps(r.noise);
        blit->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    } else {
        r.streaks = device->makeSamplerState({.minFilter = SamplerFilter::linear,
                                              .magFilter = SamplerFilter::linear,
                                              .sAddressMode = SamplerAddressMode::repeat});
    }
}

// Defined here because Resources is complete only in this file, which the owning pointer needs to
// destroy it.
BlackHoleRenderer::~BlackHoleRenderer() = default;

// Makes or refreshes the scene's glow, and returns early when the textures already hold the glow
// of this snapshot's version.
void BlackHoleRenderer::prepareFrame(BlackHoleScene& scene, const BlackHoleSnapshot& snapshot,
                                     CommandBuffer& commandBuffer, Size pixelSize) {
    Resources& r = *mResources;
    // Goes ahead of the early returns below, so the milky way's table is seen to even when the
    // glow needs no work.
    if (r.milkyWay) r.milkyWay->prepare(commandBuffer);
    auto& state = r.state(scene);
    // Below one pixel per point (a CPU rasteriser's lower render scale) the glow is made at the
    // size it has at one pixel per point: its blur, counted in glow texels, then reaches as far
    // over the scene and the picture keeps its look.
    const double up = std::max(1.0, scene.width() / std::max(pixelSize.width, 1.0));
    // A scene 800 points wide on 400 × 300 pixels gives up = 2, a nominal 800 × 600 and a glow of
    // 200 × 150. At 1600 pixels wide up stays 1 and the glow is 400 wide.
    const int w = static_cast<int>(std::lround(pixelSize.width * up));
    const int h = static_cast<int>(std::lround(pixelSize.height * up));
    // A quarter of the nominal size, held at 16 below 64 pixels, so the smallest pair is still 4
    // texels across.
    const int gw = w < 64 ? 16 : w / 4;
    const int gh = h < 64 ? 16 : h / 4;
    bool made = false;
    if (state.glow.size() != 6 || state.glow[0]->width() != gw || state.glow[0]->height() != gh) {
        state.glow.clear();
        made = true;
        for (const int divisor : {1, 1, 2, 2, 4, 4}) {
            auto descriptor =
                TextureDescriptor::texture2D(PixelFormat::rg11b10Float, std::max(gw / divisor, 1),
                                             std::max(gh / divisor, 1), false);
            descriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
            descriptor.storageMode = StorageMode::privateStorage;
            // A texture that fails is left out, which leaves the set short: the check below gives
            // up for now and the next call starts over.
            if (auto texture = r.device->makeTexture(descriptor)) state.glow.push_back(texture);
        }
    }
    if (state.glow.size() != 6) return;
    // New textures hold nothing yet, so they are drawn even if the version has not changed.
    if (!made && state.preparedVersion == snapshot.version) return;
    const Resources::Lens* lens = r.lens(snapshot, state);
    if (!lens) return;
    state.preparedVersion = snapshot.version;
    // The glow has a quarter of the nominal height, so its pixels span four times the angle; the
    // shader filters the noise by that size.
    const HoleFrame frame = r.frame(snapshot, *lens, h * 0.25);

    // Opens a pass that does not keep the target's old contents, so the draw in it must cover the
    // whole target.
    auto pass = [&](const std::shared_ptr<Texture>& target) {
        RenderPassDescriptor descriptor;
        descriptor.colorAttachments[0].texture = target;
        descriptor.colorAttachments[0].loadAction = LoadAction::dontCare;
        descriptor.colorAttachments[0].storeAction = StoreAction::store;
        return commandBuffer.makeRenderCommandEncoder(descriptor);
    };
    if (auto encoder = pass(state.glow[1])) {
        encoder->setRenderPipelineState(r.bright);
        encoder->setFragmentValue(frame, 0);
        encoder->setFragmentTexture(lens->table, 0);
        encoder->setFragmentTexture(r.noise, 1);
        encoder->setFragmentSamplerState(r.linear, 0);
        encoder->setFragmentSamplerState(r.streaks, 1);
        encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
    }
    // Runs the blur along one axis. The step is a texel of the source, not of the target: a source
    // 200 wide gives 0.005.
    auto blurred = [&](int source, int target, bool across) {
        const auto& from = state.glow[source];
        const BlurFrame blur{{across ? 1.0f / float(from->width()) : 0.0f,
                              across ? 0.0f : 1.0f / float(from->height()), 0, 0}};
        auto encoder = pass(state.glow[target]);
        if (!encoder) return;
        encoder->setRenderPipelineState(r.blur);
        encoder->setFragmentValue(blur, 0);
        encoder->setFragmentTexture(from, 0);
        encoder->setFragmentSamplerState(r.linear, 0);
        encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
    };
    // Each row is source, target and direction, and the order carries the result. The bright light
    // starts in 1, is blurred twice both ways through 0 and ends in 1. From there it goes to the
    // half-size pair, ending in 2, and from 2 to the quarter-size pair, ending in 4, so each size
    // adds to the blur before it. The last row brings 1 back into 0, which drawFrame() reads;
    // until then 0 holds a half-finished blur.
    const std::array<std::tuple<int, int, bool>, 13> passes = {{
        {1, 0, true},
        {0, 1, false},
        {1, 0, true},
        {0, 1, false},
        {1, 3, true},
        {3, 2, false},
        {2, 3, true},
        {3, 2, false},
        {2, 5, true},
        {5, 4, false},
        {4, 5, true},
        {5, 4, false},
        {1, 0, true},
    }};
    for (const auto& [source, target, across] : passes)
        blurred(source, target, across);
}

// Encodes the picture into a pass the caller has opened, and leaves ending it to the caller. If no
// lens table can be had, nothing is drawn.
void BlackHoleRenderer::drawFrame(BlackHoleScene& scene, const BlackHoleSnapshot& snapshot,
                                  RenderCommandEncoder& encoder, Size pixelSize) {
    Resources& r = *mResources;
    auto& state = r.state(scene);
    const Resources::Lens* lens = r.lens(snapshot, state);
    if (!lens) return;
    const HoleFrame frame = r.frame(snapshot, *lens, pixelSize.height);
    // A glow made for another version is not shown; black takes its place.
    const bool glowing = state.glow.size() == 6 && state.preparedVersion == snapshot.version;
    encoder.setDepthStencilState(r.flat);
    encoder.setRenderPipelineState(r.main);
    encoder.setFragmentValue(frame, 0);
    encoder.setFragmentTexture(lens->table, 0);
    encoder.setFragmentTexture(r.noise, 1);
    encoder.setFragmentTexture(glowing ? state.glow[0] : r.black, 2);
    encoder.setFragmentTexture(glowing ? state.glow[2] : r.black, 3);
    encoder.setFragmentTexture(glowing ? state.glow[4] : r.black, 4);
    if (r.milkyWay) encoder.setFragmentTexture(r.milkyWay->texture(r.black), 5);
    encoder.setFragmentSamplerState(r.linear, 0);
    encoder.setFragmentSamplerState(r.streaks, 1);
    encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
}

// Erasing the state first lets the clean-up drop its lens table, unless another scene still holds
// the same key. A scene drawn again later starts with a fresh state.
void BlackHoleRenderer::releaseResources(const InteractiveScene& scene) {
    mResources->states.erase(scene.instanceID());
    mResources->keepUsedTables();
}

int BlackHoleRenderer::tableCount() const {
    return static_cast<int>(mResources->tables.size());
}

// Looks the scene up without state(), which would add an entry for a scene never prepared; such a
// scene gives an empty list. A glow of 200 × 150 lists 200 × 150 twice, then 100 × 75 twice, then
// 50 × 37 twice.
std::vector<std::pair<int, int>> BlackHoleRenderer::glowSizes(const InteractiveScene& scene) const {
    std::vector<std::pair<int, int>> sizes;
    const auto found = mResources->states.find(scene.instanceID());
    if (found == mResources->states.end()) return sizes;
    for (const auto& texture : found->second.glow)
        sizes.emplace_back(texture->width(), texture->height());
    return sizes;
}

} // namespace tessaly
