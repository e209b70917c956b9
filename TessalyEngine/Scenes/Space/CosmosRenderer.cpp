/*
 * Draws a galaxy among stars in one full-screen pass, with the picture worked out in a fragment
 * shader. The constructor builds the pipeline and, where asked for, two noise tables;
 * prepareFrame() readies those tables before drawFrame() samples them. drawFrame() packs the
 * snapshot into one uniform block and requests the galaxy's photograph, using a black texture
 * until there is one. The map from scene to galaxy decides which photographs are kept: it is
 * updated first, and prune() then drops those that no scene in it names.
 */
#include "TessalyEngine/Scenes/Space/CosmosRenderer.hpp"

#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/Common/SceneTextureFiles.hpp"
#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"
#include "TessalyEngine/Scenes/Space/CosmosScene.hpp"
#include "TessalyEngine/Scenes/Space/SpaceRendererError.hpp"
#include "TessalyEngine/Scenes/Space/SpaceShaders.hpp"

#include <array>
#include <map>
#include <set>

namespace tessaly {
namespace {

using namespace platform;

// Mirrors the std140 block of the same name in the shader, so the order of fields must match
// there. Scalars travel in spare w components: the camera's distance in cam, the tangent of half
// the field of view in forward, the aspect ratio in right and the size of a pixel in up. params
// holds the galaxy's turn, the star brightness, the far-galaxies switch and the core's strength.
struct CosmosFrame {
    std::array<float, 4> cam, forward, right, up, params, offset;
    std::array<std::array<float, 4>, 4> novas;
};
// Six vectors and four novas of 16 bytes each. Whole vec4s need no padding in std140, so the C++
// and shader layouts agree; a lone float or a three-component field could break that.
static_assert(sizeof(CosmosFrame) == 160);

// The sizes of the noise tables: the gas glow over the whole sky, and the ragged edge of the
// galaxy over its plane.
constexpr int kGasWidth = 512, kGasHeight = 256, kEdgeSide = 512;

// Each entry point sits behind an #ifdef of its own name, since their inputs and outputs would
// clash if compiled together. The main one meets the plane y = 0 at t = -cam.y / rd.y, turns the
// hit into the galaxy's own frame and reads the photograph there. The minus log turns photograph
// values back into light that can be added up; the cap at 0.985 keeps it finite, at most about
// 3.65. The edge noise is read only for a reach below 1.2, so g / 2.4 + 0.5 stays within the
// table's 0...1.
constexpr const char* kBody = R"(
// The faint gas glow in direction `d`, 0...1.
float gas(vec3 d) { return smoothstep(0.35, 0.8, fbm(2.4 * d + 4.0)); }
// The noise that frays the galaxy's edge at `g` on its plane (the galaxy spans -1...1); the edge
// table covers -1.2...1.2, where the edge can fall.
float fraying(vec2 g) { return fbm(vec3(g.x * 3.0, g.y * 3.0, 1.7)); }

#ifdef cosmos_gas_fragment
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void cosmos_gas_fragment() { result = vec4(gas(skyTableDirection(uv)), 0.0, 0.0, 1.0); }
#endif

#ifdef cosmos_edge_fragment
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void cosmos_edge_fragment() {
    result = vec4(fraying((vec2(uv.x, 1.0 - uv.y) - 0.5) * 2.4), 0.0, 0.0, 1.0);
}
#endif

#ifdef cosmos_fragment
layout(std140, TESSALY_BUFFER(0)) uniform CosmosFrame {
    vec4 cam; vec4 forward; vec4 right; vec4 up; vec4 params; vec4 offset; vec4 novas[4];
} f;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D photograph;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
#ifdef NOISE_TABLES
// Both noises read from their tables: five octaves of noise each cost a CPU rasteriser dearly.
layout(TESSALY_SAMPLER(1, 1)) uniform sampler2D gasTable;
layout(TESSALY_SAMPLER(2, 2)) uniform sampler2D edgeTable;
float gasAt(vec3 d) { return textureLod(gasTable, skyTableAt(d), 0.0).r; }
float frayingAt(vec2 g) { return textureLod(edgeTable, g / 2.4 + 0.5, 0.0).r; }
#else
float gasAt(vec3 d) { return gas(d); }
float frayingAt(vec2 g) { return fraying(g); }
#endif

vec3 farGalaxies(vec3 d, vec3 ja, vec3 jb) {
    vec3 sum = vec3(0.0);
    for (int layer = 0; layer < 2; ++layer) {
        float scale = layer == 0 ? 7.0 : 15.0;
        CubeFace c = faceOf(d);
        vec2 cell = floor(c.q * scale);
        vec3 h = hash3(vec3(cell.x, cell.y, c.face * 5.0 + float(layer) * 31.0));
        vec3 h2 = hash3(vec3(cell.y + 9.0, cell.x + 9.0, c.face + float(layer) * 17.0));
        if (h2.z < 0.45) continue;
        vec2 sq = (cell + 0.2 + 0.6 * h.xy) / scale;
        vec3 sd = onFace(c, sq);
        vec2 v = pixelOffset(d, sd, ja, jb).px;
        float angle = h.z * 6.283;
        float cs = cos(angle), sn = sin(angle);
        vec2 turned = vec2(cs * v.x + sn * v.y, -sn * v.x + cs * v.y);
        float size = layer == 0 ? 5.0 + 16.0 * h2.x * h2.x : 2.0 + 6.0 * h2.x * h2.x;
        float ratio = 0.25 + 0.75 * h2.y;
        float rr = length(vec2(turned.x, turned.y / ratio)) / size;
        float profile = exp(-2.2 * rr) + 0.5 * exp(-9.0 * rr * rr);
        vec3 tint = mix(vec3(1.0, 0.74, 0.5), vec3(0.62, 0.75, 1.0), smoothstep(0.3, 0.8, h.x));
        sum += tint * profile * (layer == 0 ? 0.16 : 0.1) * (0.4 + h2.z);
    }
    return sum;
}

void cosmos_fragment() {
    vec2 q = (uv * 2.0 - 1.0) * vec2(f.right.w, 1.0) + f.offset.xy;
    vec3 rd = normalize(f.forward.xyz + (q.x * f.right.xyz + q.y * f.up.xyz) * f.forward.w);
    vec3 ja = dFdx(rd);
    vec3 jb = dFdy(rd);
    float px = f.up.w;
    vec3 sky = starField(rd, ja, jb, px, 1.0) * f.params.y;
    if (f.params.z > 0.5) sky += farGalaxies(rd, ja, jb);
    sky += vec3(0.004, 0.005, 0.010) * gasAt(rd);

    float ry = abs(rd.y) < 1e-5 ? 1e-5 : rd.y;
    float t = -f.cam.y / ry;
    vec3 hit = f.cam.xyz + t * rd;
    float T = f.params.x;
    vec2 g = vec2(cos(T) * hit.x - sin(T) * hit.z, sin(T) * hit.x + cos(T) * hit.z);
    vec3 shot = texture(photograph, clamp(g * 0.5 + 0.5, 0.0, 1.0)).rgb;
    float reach = length(g);
    if (reach > 0.48 && reach < 1.2) reach *= 1.0 + 0.16 * (frayingAt(g) - 0.5);
    float inside = t > 0.0 ? pow(1.0 - smoothstep(0.58, 0.98, reach), 1.4) : 0.0;
    shot *= inside;
    vec3 galaxy = -log(1.0 - min(shot, vec3(0.985))) / 1.15;
    float cover = clamp(3.0 * dot(shot, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0);

    vec3 oc = f.cam.xyz * vec3(1.0, 1.6, 1.0);
    vec3 od = normalize(rd * vec3(1.0, 1.6, 1.0));
    float closest = length(oc - od * dot(oc, od));
    vec3 core = vec3(1.0, 0.86, 0.66) * exp(-pow(closest / 0.03, 0.6)) * 4.0 * f.params.w;

    vec3 colour = sky * (1.0 - cover) + galaxy + core;
    for (int i = 0; i < 4; ++i) {
        vec4 nova = f.novas[i];
        if (nova.w <= 0.0) continue;
        vec2 v = pixelOffset(rd, normalize(nova.xyz - f.cam.xyz), ja, jb).px;
        float a2 = dot(v, v);
        vec2 av = abs(v);
        float spike = exp(-0.05 * av.x - 0.8 * av.y * av.y) + exp(-0.05 * av.y - 0.8 * av.x * av.x);
        colour += vec3(0.8, 0.9, 1.0) * nova.w
                * (40.0 * exp(-0.3 * a2) + 5.0 / (1.0 + 0.03 * a2) + 0.7 / (1.0 + 0.0008 * a2) + 3.0 * spike);
    }
    result = vec4(develop(colour, gl_FragCoord.xy), 1.0);
}
#endif
)";

// Narrows to float for the uniform block and puts a scalar into the fourth component.
std::array<float, 4> four(const Vec3& v, double w) {
    return {float(v.x), float(v.y), float(v.z), float(w)};
}

} // namespace

// Everything the renderer holds on to between frames. The photographs and tables are shared by all
// its scenes; only states is kept per scene.
struct CosmosRenderer::Resources {
    std::shared_ptr<GpuDevice> device;
    std::shared_ptr<RenderPipelineState> pipeline;
    std::shared_ptr<DepthStencilState> flat;
    std::shared_ptr<SamplerState> sampler, aroundTheSky, clamped;
    // The noise tables where they are read from tables (see the constructor).
    std::unique_ptr<SpaceTable> gas, edge;
    std::shared_ptr<Texture> black;
    std::unique_ptr<SceneTextureFiles> photographs;
    // The galaxy each scene (by instanceID) last drew.
    std::map<std::uint64_t, std::string> states;

    // Galaxy ids and the names of their photographs.
    static std::string file(const std::string& id) { return id + ".jpg"; }
    // The inverse of file(): "pinwheel.jpg" gives "pinwheel". It cuts four characters without
    // looking at them, so names must come from file() and the extension must keep that length.
    static std::string id(const std::string& file) { return file.substr(0, file.size() - 4); }

    // Called on each draw. The result may be null, for instance while the file is still being
    // read, and the caller has to cope with that.
    std::shared_ptr<Texture> photograph(const std::string& galaxy, const InteractiveScene& scene) {
        return photographs->request(file(galaxy), true, scene);
    }

    // Collects the galaxies that scenes currently show and drops the other photographs. If two
    // scenes show the same galaxy and one moves on, the photograph stays for the other. Update
    // states before calling this, as it looks at nothing else.
    void prune() {
        std::set<std::string> used;
        for (const auto& [scene, galaxy] : states)
            used.insert(galaxy);
        photographs->drop([&](const std::string& name) { return !used.contains(id(name)); });
    }
};

CosmosRenderer::CosmosRenderer(const std::shared_ptr<GpuDevice>& device, PixelFormat format,
                               PixelFormat depth, int sampleCount, std::optional<bool> noiseTables)
    : mResources(std::make_unique<Resources>()) {
    Resources& r = *mResources;
    r.device = device;
    r.photographs = std::make_unique<SceneTextureFiles>(device, "cosmos");
    // A CPU rasteriser reads the gas glow and the galaxy's frayed edge from tables drawn once; a
    // GPU works them out for each pixel, as the tables' texels would show up close.
    const bool tables =
        noiseTables.value_or(SceneRenderPlan::isSoftwareRasteriser(device->name()));
    // The macro has to come before the body, whose #ifdef picks between reading the tables and
    // computing the noise. The two table entry points lie outside that #ifdef.
    auto library = device->makeLibrary((tables ? "#define NOISE_TABLES\n" : "") +
                                       std::string(SpaceShaders::header()) + kBody);
    if (tables) {
        // One channel is enough, as the noise is a single value. Twice as wide as high suits a
        // table that goes once around the sky and from pole to pole.
        r.gas = std::make_unique<SpaceTable>(*device, *library, "cosmos_gas_fragment",
                                             PixelFormat::r16Float, kGasWidth, kGasHeight,
                                             "tessaly.cosmos");
        // 512 texels cover 2.4 units of the galaxy's plane, about 0.0047 each. The factor 2.4
        // appears in the shader both where this table is written and where it is read, and must be
        // the same in both.
        r.edge = std::make_unique<SpaceTable>(*device, *library, "cosmos_edge_fragment",
                                              PixelFormat::r16Float, kEdgeSide, kEdgeSide,
                                              "tessaly.cosmos");
    }
    // Repeats sideways so that filtering at the seam blends the last column with the first;
    // otherwise a line could show in the sky where the table's ends meet.
    r.aroundTheSky = device->makeSamplerState({.minFilter = SamplerFilter::linear,
                                               .magFilter = SamplerFilter::linear,
                                               .sAddressMode = SamplerAddressMode::repeat});
    r.clamped = device->makeSamplerState(
        {.minFilter = SamplerFilter::linear, .magFilter = SamplerFilter::linear});
    auto d =
        SceneGpu::pipeline(*library, "space_vertex", "cosmos_fragment", format, depth, sampleCount);
    r.pipeline = device->makeRenderPipelineState(d);
    // The pass covers the whole view, so it is drawn whatever the depth buffer holds.
    r.flat = device->makeDepthStencilState({.depthCompareFunction = CompareFunction::always});
    // The galaxy is seen at a slant, which squeezes the photograph in one direction. Mipmaps alone
    // would blur it or let it shimmer; anisotropic filtering keeps it sharp.
    r.sampler = device->makeSamplerState({.minFilter = SamplerFilter::linear,
                                          .magFilter = SamplerFilter::linear,
                                          .mipFilter = SamplerMipFilter::linear,
                                          .maxAnisotropy = 8});
    // Bound when there is no photograph. Black gives no galaxy light and no cover, so the stars,
    // the core and the novas still show. drawFrame() relies on it, hence the throw if it cannot be
    // made.
    r.black =
        device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 1, 1, false));
    if (!r.black) throw SpaceRendererError("tessaly.cosmos", 1);
    const std::uint8_t opaque[4] = {0, 0, 0, 255};
    // The last argument is the length of a row in bytes: one pixel of four channels.
    r.black->replaceRegion(GpuRegion::make2D(0, 0, 1, 1), 0, opaque, 4);
}

CosmosRenderer::~CosmosRenderer() = default;

void CosmosRenderer::prepareFrame(CosmosScene&, const CosmosSnapshot&, CommandBuffer& commandBuffer,
                                  Size) {
    Resources& r = *mResources;
    // Both are null where the noise is computed for each pixel, and then there is nothing to
    // prepare.
    if (r.gas) r.gas->prepare(commandBuffer);
    if (r.edge) r.edge->prepare(commandBuffer);
}

void CosmosRenderer::drawFrame(CosmosScene& scene, const CosmosSnapshot& snapshot,
                               RenderCommandEncoder& encoder, Size pixelSize) {
    Resources& r = *mResources;
    // A scene seen for the first time gets an empty name, which differs from the galaxy's id, so
    // it takes the same path as a change of galaxy.
    auto [state, created] = r.states.try_emplace(scene.instanceID());
    const std::string& galaxy = snapshot.galaxy;
    // Pruning is needed only when a scene changes its galaxy, not on each frame. The new name is
    // stored first; otherwise prune() would keep the old photograph and might drop the new one if
    // it is already loaded.
    if (state->second != galaxy) {
        state->second = galaxy;
        r.prune();
    }
    const SpaceCamera& camera = snapshot.camera;
    CosmosFrame frame{};
    frame.cam = four(camera.position, snapshot.distance);
    frame.forward = four(camera.forward, camera.tanHalfFov);
    frame.right = four(camera.right, snapshot.aspect);
    // The height of one pixel on a plane at distance 1: with a tangent of 0.384 and 1080 rows it
    // is about 0.00071. The lower bound of 1 avoids dividing by zero for an empty view.
    frame.up = four(camera.up, 2 * camera.tanHalfFov / std::max(pixelSize.height, 1.0));
    frame.params = {float(snapshot.turn), float(snapshot.stars),
                    snapshot.farGalaxies ? 1.0f : 0.0f, float(snapshot.core)};
    frame.offset = {float(camera.offsetX), float(camera.offsetY), 0, 0};
    // The uniform block has room for four. Unused slots stay zero from the initialisation above,
    // and the shader skips a nova whose strength is not above 0.
    for (std::size_t i = 0; i < snapshot.novas.size() && i < 4; ++i)
        frame.novas[i] = four(snapshot.novas[i].place, snapshot.novas[i].strength);
    const auto photograph = r.photograph(galaxy, scene);
    encoder.setDepthStencilState(r.flat);
    encoder.setRenderPipelineState(r.pipeline);
    encoder.setFragmentValue(frame, 0);
    encoder.setFragmentTexture(photograph ? photograph : r.black, 0);
    encoder.setFragmentSamplerState(r.sampler, 0);
    // Slots 1 and 2 are declared in the shader only when it was built with the tables, so they are
    // bound under the same condition. The black texture is handed over for the case that a table
    // has none of its own to give.
    if (r.gas && r.edge) {
        encoder.setFragmentTexture(r.gas->texture(r.black), 1);
        encoder.setFragmentTexture(r.edge->texture(r.black), 2);
        encoder.setFragmentSamplerState(r.aroundTheSky, 1);
        encoder.setFragmentSamplerState(r.clamped, 2);
    }
    // Three vertices make one triangle that covers the whole view, so no vertex buffer is bound.
    encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
}

// Ignores which scene is asked about: while a photograph is loading for one scene, the others
// count as incomplete too.
bool CosmosRenderer::isComplete(const InteractiveScene&) const {
    return !mResources->photographs->isLoading();
}

// The entry must go before prune() runs, or the scene's photograph would still count as used. A
// scene that was never drawn has no entry, and erasing it does nothing.
void CosmosRenderer::releaseResources(const InteractiveScene& scene) {
    mResources->states.erase(scene.instanceID());
    mResources->prune();
}

// The store knows files by name, so the extension is removed to give the ids that the scene's
// options use.
std::vector<std::string> CosmosRenderer::loadedPhotographs() const {
    std::vector<std::string> ids;
    for (const auto& [file, texture] : mResources->photographs->loaded())
        ids.push_back(Resources::id(file));
    return ids;
}

std::vector<std::string> CosmosRenderer::missingPhotographs() const {
    std::vector<std::string> ids;
    for (const auto& file : mResources->photographs->missing())
        ids.push_back(Resources::id(file));
    return ids;
}

} // namespace tessaly
