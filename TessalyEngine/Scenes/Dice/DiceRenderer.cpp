/*
 * Draws the dice scene in three passes: one triangle for the table, one instanced draw for the
 * shadows, then one draw per die mesh. The constructor builds the pipelines, the atlas texture and
 * a vertex buffer per die kind once, and they serve each scene drawn later. pictureOf turns a
 * scene into plain uniform data, and both draw and changedPlaces go through it, so what is
 * compared between frames is what gets drawn. changedPlaces keeps the last picture per scene and
 * projects the bodies that differ to pixel rectangles; draw neither reads nor updates that record.
 */
#include "TessalyEngine/Scenes/Dice/DiceRenderer.hpp"

#include "Platform/Gpu/BlitCommandEncoder.hpp"
#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuBuffer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/GpuError.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/Path.hpp"
#include "Platform/Graphics/TextLayout.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"
#include "TessalyEngine/Scenes/Dice/DiceMesh.hpp"
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {
namespace {

using namespace platform;

constexpr int kAtlasSize = 1024;
// Cells are square and the same size is used for rows, so the atlas holds columns × columns of
// them; a glyph's cell number has to stay below that to land on the bitmap.
constexpr int kCellSize = kAtlasSize / DiceAtlas::columns;

// Copied byte for byte into the std140 block of the same name in kShaders. One matrix and five
// vec4s make 64 + 5 × 16 = 144 bytes with no padding, so a field added here must be added there in
// the same place, and a three-float field would break the match.
struct Frame {
    std::array<float, 16> viewProjection;
    std::array<float, 4> camera;
    std::array<float, 4> light;
    std::array<float, 4> tableCentre;
    std::array<float, 4> tableEdge;
    // The shaders read the view's aspect from the third component, to measure the gradient's
    // distance in undistorted units.
    std::array<float, 4> table;
};
static_assert(sizeof(Frame) == 144);

// The per-die uniform block, under the same layout rule as Frame: 64 + 3 × 16 = 112 bytes. Having
// no padding also matters to drawsLike, which compares these bytes directly.
struct Die {
    std::array<float, 16> model;
    std::array<float, 4> body;
    std::array<float, 4> ink;
    // Roughness, clear coat and metalness in that order; the fourth component is filler.
    std::array<float, 4> finish;
};
static_assert(sizeof(Die) == 112);

// All stages share one source, each inside an #ifdef named after its entry point. The buffer
// numbers must agree with those set in draw: the die's vertex stage takes the frame at 1 and the
// die at 2 because slot 0 carries the mesh, while its fragment stage takes them at 0 and 1. The
// scaled model matrix also transforms the normals, which is fine while the scale is uniform,
// because the fragment stage normalises them. A die's colour is sun, sky and room light plus a
// clear coat, tone mapped at the end.
constexpr const char* kShaders = R"(
#define PI 3.14159265
struct Frame { mat4 viewProjection; vec4 camera; vec4 light; vec4 tableCentre; vec4 tableEdge; vec4 table; };
struct Die { mat4 model; vec4 body; vec4 ink; vec4 finish; };

#ifdef table_vertex
layout(location = 0) out vec2 p;
void table_vertex() {
    vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(corner, 0.999, 1.0);
    p = corner;
}
#endif
#ifdef table_fragment
layout(std140, TESSALY_BUFFER(0)) uniform TableFrame { Frame frame; };
layout(location = 0) in vec2 p;
layout(location = 0) out vec4 result;
void table_fragment() {
    float aspect = frame.table.z;
    float d = length(vec2(p.x * aspect, p.y)) / length(vec2(aspect, 1.0));
    result = vec4(mix(frame.tableCentre.rgb, frame.tableEdge.rgb, smoothstep(0.0, 1.05, d)), 1.0);
}
#endif

#ifdef shadow_vertex
layout(std140, TESSALY_BUFFER(0)) uniform ShadowFrame { Frame frame; };
layout(std430, TESSALY_BUFFER(1)) readonly buffer Shadows { vec4 shadows[]; };
layout(location = 0) out vec2 q;
layout(location = 1) out float strength;
const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
void shadow_vertex() {
    vec4 s = shadows[gl_InstanceID];
    q = corners[gl_VertexID];
    strength = s.w;
    gl_Position = frame.viewProjection * vec4(s.xy + q * s.z, 0.001, 1.0);
}
#endif
#ifdef shadow_fragment
layout(location = 0) in vec2 q;
layout(location = 1) in float strength;
layout(location = 0) out vec4 result;
void shadow_fragment() {
    float d = length(q);
    float alpha = strength * exp(-3.2 * d * d) * (1.0 - smoothstep(0.75, 1.0, d));
    result = vec4(0.0, 0.0, 0.0, alpha);
}
#endif

#ifdef die_vertex
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(std140, TESSALY_BUFFER(1)) uniform DieFrameV { Frame vertexFrame; };
layout(std140, TESSALY_BUFFER(2)) uniform DieV { Die vertexDie; };
#define frame vertexFrame
#define die vertexDie
layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec2 atlasUV;
void die_vertex() {
    vec4 world = die.model * vec4(position, 1.0);
    gl_Position = frame.viewProjection * world;
    worldPosition = world.xyz;
    worldNormal = (die.model * vec4(normal, 0.0)).xyz;
    atlasUV = uv;
}
#endif
#ifdef die_fragment
layout(std140, TESSALY_BUFFER(0)) uniform DieFrameF { Frame fragmentFrame; };
layout(std140, TESSALY_BUFFER(1)) uniform DieF { Die fragmentDie; };
#define frame fragmentFrame
#define die fragmentDie
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D atlas;
layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec2 atlasUV;
layout(location = 0) out vec4 result;

float ggx(float nh, float roughness) {
    float a = roughness * roughness;
    float d = nh * nh * (a * a - 1.0) + 1.0;
    return a * a / (PI * d * d);
}
vec3 aces(vec3 x) {
    return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
void die_fragment() {
    float inked = texture(atlas, atlasUV).r;
    vec3 base = mix(die.body.rgb, die.ink.rgb, inked);
    float roughness = clamp(die.finish.x, 0.05, 1.0);
    float coat = die.finish.y;
    float metal = die.finish.z;
    vec3 n = normalize(worldNormal);
    vec3 v = normalize(frame.camera.xyz - worldPosition);
    vec3 l = frame.light.xyz;
    vec3 h = normalize(l + v);
    float nl = max(dot(n, l), 0.0);
    float nv = max(dot(n, v), 0.001);
    float nh = max(dot(n, h), 0.0);
    float vh = max(dot(v, h), 0.0);
    vec3 f0 = mix(vec3(0.04), base, metal);
    vec3 F = f0 + (1.0 - f0) * pow(1.0 - vh, 5.0);
    float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    float G = nl / (nl * (1.0 - k) + k) * nv / (nv * (1.0 - k) + k);
    vec3 specular = ggx(nh, roughness) * F * G / (4.0 * nl * nv + 0.0001);
    vec3 diffuse = (1.0 - metal) * (1.0 - F) * base / PI;
    vec3 sun = vec3(1.0, 0.96, 0.9) * 3.4;
    vec3 colour = (diffuse + specular) * sun * nl;
    vec3 sky = vec3(0.42, 0.43, 0.48);
    vec3 ground = vec3(0.05, 0.05, 0.06);
    colour += mix(ground, sky, 0.5 * n.z + 0.5) * base * (1.0 - metal) * 0.9;
    vec3 r = reflect(-v, n);
    vec3 room = mix(ground, vec3(1.0), smoothstep(-0.1, 0.9, r.z)) * (1.0 - 0.7 * roughness);
    vec3 Fv = f0 + (1.0 - f0) * pow(1.0 - nv, 5.0);
    colour += room * Fv * (0.35 + 0.9 * metal);
    colour += coat * ggx(nh, 0.12) * (0.04 + 0.96 * pow(1.0 - vh, 5.0)) * 0.25 * sun * nl;
    colour += coat * room * (0.04 + 0.96 * pow(1.0 - nv, 5.0)) * 0.3;
    result = vec4(aces(0.92 * colour), 1.0);
}
#endif
)";

// Pads a colour to the four floats a vec4 slot needs.
std::array<float, 4> withOne(const std::array<float, 3>& c) {
    return {c[0], c[1], c[2], 1};
}

} // namespace

// The GPU objects made by the constructor. They do not depend on a scene, so releaseResources
// leaves them alone.
struct DiceRenderer::Resources {
    std::shared_ptr<GpuDevice> device;
    std::shared_ptr<RenderPipelineState> tablePipeline, shadowPipeline, dicePipeline;
    std::shared_ptr<DepthStencilState> table, flat, solid;
    std::shared_ptr<SamplerState> sampler;
    std::shared_ptr<Texture> atlas;
    // Vertex buffer and vertex count by kind. A kind whose buffer could not be made is absent, and
    // its dice then show as a shadow alone.
    std::map<DieKind, std::pair<std::shared_ptr<GpuBuffer>, int>> meshes;
    // How far each kind's mesh reaches from its centre at size 1.
    std::map<DieKind, double> reaches;
};

// The formats and sample count go into all three pipelines, so they must be those of the target
// that draw will encode into. Errors from makeAtlas pass through to the caller, and the call
// blocks until the atlas mipmaps are finished.
DiceRenderer::DiceRenderer(const std::shared_ptr<GpuDevice>& device, PixelFormat format,
                           PixelFormat depth, int sampleCount)
    : mResources(std::make_unique<Resources>()) {
    Resources& r = *mResources;
    r.device = device;
    auto library = device->makeLibrary(kShaders);
    // Builds one pipeline from two entry point names. The layout is empty for the table and
    // shadows, whose vertex stages make their corners from gl_VertexID and read no vertex buffer.
    auto pipeline = [&](const char* vertex, const char* fragment, bool blended,
                        std::optional<VertexDescriptor> layout) {
        auto d = SceneGpu::pipeline(*library, vertex, fragment, format, depth, sampleCount);
        d.vertexDescriptor = std::move(layout);
        if (blended) SceneGpu::blendOver(d.colorAttachments[0]);
        return device->makeRenderPipelineState(d);
    };
    // Mirrors the eight floats of a DiceMesh vertex: position at byte 0, normal at 3 × 4 = 12, uv
    // at 6 × 4 = 24, next vertex at 8 × 4 = 32. A change to floatsPerVertex has to be carried over
    // here.
    VertexDescriptor mesh;
    mesh.attributes[0] = {VertexFormat::float3, 0, 0};
    mesh.attributes[1] = {VertexFormat::float3, 12, 0};
    mesh.attributes[2] = {VertexFormat::float2, 24, 0};
    mesh.layouts[0] = {.stride = 32};
    r.tablePipeline = pipeline("table_vertex", "table_fragment", false, std::nullopt);
    r.shadowPipeline = pipeline("shadow_vertex", "shadow_fragment", true, std::nullopt);
    r.dicePipeline = pipeline("die_vertex", "die_fragment", false, mesh);
    // The table sets the depth of every pixel it covers (behind every die): a frame drawn in
    // places that overlap draws the dice again over each place as over a cleared depth buffer,
    // rather than finding them in front of themselves and keeping the table drawn over them.
    r.table = device->makeDepthStencilState(
        {.depthCompareFunction = CompareFunction::always, .depthWriteEnabled = true});
    // Shadows lie on top of the table and may overlap one another, so they pass whatever depth is
    // stored and blend in turn.
    r.flat = device->makeDepthStencilState({.depthCompareFunction = CompareFunction::always});
    // Dice test and write depth, so the nearest surface wins whatever order the bodies are drawn
    // in.
    r.solid = device->makeDepthStencilState(
        {.depthCompareFunction = CompareFunction::less, .depthWriteEnabled = true});
    // Blending between mip levels keeps the numbers steady when a face is small or steeply tilted;
    // this is why makeAtlas has to fill the lower levels.
    r.sampler = device->makeSamplerState({.minFilter = SamplerFilter::linear,
                                          .magFilter = SamplerFilter::linear,
                                          .mipFilter = SamplerMipFilter::linear,
                                          .maxAnisotropy = 4});
    const DiceAtlas atlas;
    r.atlas = makeAtlas(atlas, device);
    for (const auto& [kind, m] : atlas.meshes) {
        auto buffer = device->makeBuffer(std::as_bytes(std::span(m.vertices)));
        if (buffer) r.meshes[kind] = {buffer, m.vertexCount()};
        // The longest distance from the origin to a vertex. A sphere of this radius holds the die
        // however it is turned, so changedPlaces can bound it without looking at its orientation.
        double reach = 0;
        for (std::size_t v = 0; v + 2 < m.vertices.size(); v += DiceMesh::floatsPerVertex) {
            const Vec3 corner{m.vertices[v], m.vertices[v + 1], m.vertices[v + 2]};
            reach = std::max(reach, corner.length());
        }
        r.reaches[kind] = reach;
    }
}

// Defined here because unique_ptr needs the complete Resources type to destroy it, and the header
// only declares that type.
DiceRenderer::~DiceRenderer() = default;

std::array<float, 3> DiceRenderer::linear(const SceneColor& colour) {
    auto decode = [](double c) { return static_cast<float>(SceneNumber::linear(c)); };
    return {decode(colour.r), decode(colour.g), decode(colour.b)};
}

// The quaternion must have unit length, or the result is no pure rotation. The scale multiplies
// the three axes but not the position. For a quarter turn about z, w = z = √½, the first column
// becomes (1 − 2 × ½, 2 × ½, 0) = (0, 1, 0): the x axis turns to y.
std::array<float, 16> DiceRenderer::model(const Vec3& p, const Quat& q, float scale) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const double m[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
        {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
        {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)},
    };
    // m[c] is column c of the rotation.
    return {float(m[0][0] * scale),
            float(m[0][1] * scale),
            float(m[0][2] * scale),
            0,
            float(m[1][0] * scale),
            float(m[1][1] * scale),
            float(m[1][2] * scale),
            0,
            float(m[2][0] * scale),
            float(m[2][1] * scale),
            float(m[2][2] * scale),
            0,
            float(p.x),
            float(p.y),
            float(p.z),
            1};
}

// The clip w comes out as h − z, the distance below the camera, which pixelsOfBox divides by as
// well; the two must change together. A point 1 below the camera gets depth 0 and one 200 below
// gets depth 1.
std::array<float, 16> DiceRenderer::viewProjection(double aspect) {
    const double f = 1 / DiceScene::tan12;
    const double nearPlane = 1, farPlane = 200;
    const double h = DiceScene::cameraHeight;
    const double zz = farPlane / (nearPlane - farPlane);
    const double zw = nearPlane * farPlane / (nearPlane - farPlane);
    // Perspective (depth 0…1) times a view looking down −z from (0, 0, h).
    return {float(f / aspect),  0,       0, 0, 0, float(f), 0, 0, 0, 0, float(zz), -1, 0, 0,
            float(zw - zz * h), float(h)};
}

// Keyed by face value from 1 to 6. The table is built on first use and then shared, so references
// to it stay valid.
const std::map<int, std::vector<std::pair<int, int>>>& DiceRenderer::pips() {
    static const std::map<int, std::vector<std::pair<int, int>>> table = {
        {1, {{0, 0}}},
        {2, {{-1, 1}, {1, -1}}},
        {3, {{-1, 1}, {0, 0}, {1, -1}}},
        {4, {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}}},
        {5, {{-1, 1}, {1, 1}, {0, 0}, {-1, -1}, {1, -1}}},
        {6, {{-1, 1}, {1, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}}},
    };
    return table;
}

// Draws each glyph in white centred in its cell, then keeps one byte per pixel. Six-sided dice get
// pips and the other kinds get digits.
std::vector<std::uint8_t> DiceRenderer::atlasPixels(const DiceAtlas& atlas) {
    Bitmap bitmap(kAtlasSize, kAtlasSize);
    {
        // The inner block ends the canvas's life before the pixels are read back below.
        Canvas canvas(bitmap);
        canvas.setAntialiasing(true);
        const Color white = Color::white();
        for (const DiceAtlas::Glyph& glyph : atlas.glyphs) {
            // Drawing coordinates with y downward: row 0 of the cells is the top of the bitmap.
            const double cx = (glyph.cell % DiceAtlas::columns + 0.5) * kCellSize;
            // The integer division gives the row and the remainder above gives the column. Cell
            // number `columns`, for example, is column 0 of row 1, centred 0.5 cells from the left
            // and 1.5 from the top.
            const double cy = (glyph.cell / DiceAtlas::columns + 0.5) * kCellSize;
            // The glyph's nominal half height in pixels; a fill of 1 makes it 46% of the cell,
            // which leaves a small border against the neighbouring cells.
            const double h = glyph.fill * 0.46 * kCellSize;
            if (glyph.kind == DieKind::d6) {
                const auto found = pips().find(glyph.value);
                // A value without a pip layout leaves its cell blank.
                if (found == pips().end()) continue;
                for (const auto& [px, py] : found->second) {
                    // Pips sit half of h from the centre, with y negated because the layout counts
                    // upward and the bitmap downward. With h = 100, pip (-1, 1) is centred 50 left
                    // and 50 up with a radius of 15.
                    const double x = cx + 0.5 * h * px, y = cy - 0.5 * h * py, r = 0.15 * h;
                    canvas.fillPath(Path::ellipse({x - r, y - r, 2 * r, 2 * r}), white);
                }
                continue;
            }
            const std::string text = std::to_string(glyph.value);
            // Two digits are set smaller than one so that the wider number still fits the face:
            // with h = 100, the size is 105 instead of 130.
            const double s = (text.size() == 1 ? 1.3 : 1.05) * h;
            try {
                const TextLayout layout(text, {.font = Font::rounded(s, FontWeight::heavy)});
                // Centring on the ink rather than on the line box puts the visible digits in the
                // middle, whatever space the font reserves around them.
                const Rect ink = layout.inkBounds();
                canvas.drawText(layout, {cx - ink.midX(), cy - ink.midY()}, white);
                // A bar under the digit tells 6 from 9, since a die can come to rest at any turn.
                // Longer numbers such as 16 are not marked.
                if (text == "6" || text == "9")
                    canvas.fillRect({cx - 0.36 * ink.width, cy + 0.5 * ink.height + 0.06 * s,
                                     0.72 * ink.width, 0.08 * s},
                                    white);
            } catch (const FontError&) {
                // Without our fonts the faces stay blank; the dice still roll and shade.
            }
        }
    }
    // The alpha of the white drawing is how much a pixel is covered by the glyph. The die shader
    // uses it as the weight between body and ink colour, so antialiased edges blend smoothly.
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(kAtlasSize) * kAtlasSize);
    for (int y = 0; y < kAtlasSize; ++y)
        for (int x = 0; x < kAtlasSize; ++x)
            grey[static_cast<std::size_t>(y) * kAtlasSize + x] = bitmap.pixel(x, y).a;
    return grey;
}

std::shared_ptr<Texture> DiceRenderer::makeAtlas(const DiceAtlas& atlas,
                                                 const std::shared_ptr<GpuDevice>& device) {
    auto descriptor =
        TextureDescriptor::texture2D(PixelFormat::r8Unorm, kAtlasSize, kAtlasSize, true);
    descriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
    auto texture = device->makeTexture(descriptor);
    if (!texture)
        throw GpuError(GpuError::Case::invalidPipeline, "the dice atlas texture cannot be made");
    const auto pixels = atlasPixels(atlas);
    // Fills level 0; a row is kAtlasSize bytes because a pixel is one byte.
    texture->replaceRegion(GpuRegion::make2D(0, 0, kAtlasSize, kAtlasSize), 0, pixels.data(),
                           kAtlasSize);
    auto queue = device->makeCommandQueue();
    auto commands = queue ? queue->makeCommandBuffer() : nullptr;
    if (!commands)
        throw GpuError(GpuError::Case::invalidPipeline, "the dice atlas mipmaps cannot be made");
    auto blit = commands->makeBlitCommandEncoder();
    blit->generateMipmaps(texture);
    blit->endEncoding();
    commands->commit();
    // Waits for the GPU, so the texture is complete with its mipmaps when it is returned.
    commands->waitUntilCompleted();
    return texture;
}

// What one frame sends to the GPU: the frame's uniforms and, for each body in the scene's order,
// its shadow and, when it has a mesh, its die. Two frames whose pictures are equal draw the same
// pixels; where a body's part differs, the pixels its die and shadow cover then and now may differ.
struct DiceRenderer::Picture {
    struct Body {
        // Centre x and y on the table, radius, and strength at the middle, as shadow_vertex reads
        // them.
        std::array<float, 4> shadow{};
        Die die{};
        // None: the body has no mesh and only its shadow is drawn.
        std::optional<DieKind> kind;
        // The die's centre and how far its mesh reaches from it (table units).
        Vec3 centre;
        double reach = 0;

        // Compares the raw bytes that reach the GPU. Values that are equal but stored differently,
        // such as 0 and −0, count as a change, which costs a needless redraw but does not miss
        // one. The centre and reach are left out because they only serve to find the pixels, and
        // the model matrix already reflects both.
        bool drawsLike(const Body& other) const {
            return kind == other.kind && std::memcmp(&shadow, &other.shadow, sizeof shadow) == 0 &&
                   std::memcmp(&die, &other.die, sizeof die) == 0;
        }
    };
    Frame frame{};
    std::vector<Body> bodies;
};

// What changedPlaces last saw of one scene. The picture is empty until the first call, which
// therefore has nothing to compare with.
struct DiceRenderer::Drawn {
    std::optional<Picture> picture;
    Size pixelSize;
};

DiceRenderer::Picture DiceRenderer::pictureOf(const DiceScene& scene) const {
    const Resources& r = *mResources;
    const double aspect = scene.aspect();
    Picture picture{.frame = {.viewProjection = viewProjection(aspect),
                              .camera = {0, 0, float(DiceScene::cameraHeight), 1},
                              .light = light,
                              .tableCentre = withOne(linear(scene.background.centre)),
                              .tableEdge = withOne(linear(scene.background.edge)),
                              .table = {float(11 * aspect), 11, float(aspect), 0}}};
    const auto& world = scene.world;
    const auto& material = scene.material;
    picture.bodies.reserve(world.bodies.size());
    for (std::size_t i = 0; i < world.bodies.size(); ++i) {
        const RigidBody& body = world.bodies[i];
        // The height of the body's centre, held at 0 so that a body pressed below the table does
        // not throw its shadow toward the sun.
        const double h = std::max(body.position.z, 0.0);
        const double radius = world.shapes()[body.shape].radius();
        const double fade = 1 - h / 12;
        // Shadows fade with height down to a floor of 0.55 × 0.15 = 0.0825. At height 6 the fade
        // is 0.5 and the strength 0.275; from a little above 10 it stays at the floor.
        const double strength = fade >= 0.15 ? 0.55 * std::min(fade, 1.0) : 0.0825;
        // The shadow slides away from the sun and widens as the body rises. At height 4 it moves
        // by 0.225 × 4 = 0.9 in x and −0.3 × 4 = −1.2 in y, and its radius is 1.05 + 0.24 = 1.29
        // times the body's.
        Picture::Body drawn{.shadow = {float(body.position.x - light[0] / light[2] * h),
                                       float(body.position.y - light[1] / light[2] * h),
                                       float((1.05 + 0.06 * h) * radius), float(strength)},
                            .centre = body.position};
        // Bodies and kinds run in parallel by index; a body beyond the end of the kinds keeps just
        // its shadow.
        if (i < scene.kinds.size()) {
            const auto reach = r.reaches.find(scene.kinds[i]);
            if (reach != r.reaches.end() && r.meshes.contains(scene.kinds[i])) {
                const auto colours = scene.colours(static_cast<int>(i));
                drawn.kind = scene.kinds[i];
                // Meshes are stored at size 1, so the reach grows by the same factor that the
                // model matrix applies.
                drawn.reach = reach->second * scene.size;
                drawn.die = {.model = model(body.position, body.orientation, float(scene.size)),
                             .body = withOne(linear(colours.body)),
                             .ink = withOne(linear(colours.ink)),
                             .finish = {float(material.roughness), float(material.clearcoat),
                                        float(material.metalness), 0}};
            }
        }
        picture.bodies.push_back(drawn);
    }
    return picture;
}

// The passes must run in this order: the table overwrites colour and depth, the shadows darken the
// table, and the dice cover both. A scene of another type draws nothing.
void DiceRenderer::draw(InteractiveScene& anyScene, RenderCommandEncoder& encoder, Size) {
    auto* scene = dynamic_cast<DiceScene*>(&anyScene);
    if (!scene) return;
    Resources& r = *mResources;
    const Picture picture = pictureOf(*scene);

    encoder.setDepthStencilState(r.table);
    encoder.setRenderPipelineState(r.tablePipeline);
    encoder.setFragmentValue(picture.frame, 0);
    encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
    encoder.setDepthStencilState(r.flat);

    std::vector<std::array<float, 4>> shadows;
    shadows.reserve(picture.bodies.size());
    for (const auto& body : picture.bodies) shadows.push_back(body.shadow);
    // With no bodies there are no bytes to bind and no instances to draw.
    if (!shadows.empty()) {
        encoder.setRenderPipelineState(r.shadowPipeline);
        encoder.setVertexValue(picture.frame, 0);
        encoder.setVertexBytes(std::as_bytes(std::span(shadows)), 1);
        // Six vertices make one square, and the instance number picks the shadow it belongs to.
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 6, static_cast<int>(shadows.size()));
    }

    encoder.setDepthStencilState(r.solid);
    encoder.setRenderPipelineState(r.dicePipeline);
    // Mesh triangles are wound counter-clockwise seen from outside, so culling back faces drops
    // the far side of each die.
    encoder.setCullMode(CullMode::back);
    encoder.setFrontFacingWinding(Winding::counterClockwise);
    encoder.setVertexValue(picture.frame, 1);
    encoder.setFragmentValue(picture.frame, 0);
    encoder.setFragmentTexture(r.atlas, 0);
    encoder.setFragmentSamplerState(r.sampler, 0);
    for (const auto& body : picture.bodies) {
        if (!body.kind) continue;
        // The lookup cannot fail, because pictureOf sets a kind only after finding it in this map.
        const auto& mesh = r.meshes.at(*body.kind);
        encoder.setVertexBuffer(mesh.first, 0, 0);
        encoder.setVertexValue(body.die, 2);
        encoder.setFragmentValue(body.die, 1);
        encoder.drawPrimitives(PrimitiveType::triangle, 0, mesh.second);
    }
}

namespace {

// The pixels of a target of `pixelSize` (origin top-left) that the table box around `centre`,
// `reach` each way, may cover as the camera sees it, with a margin for rounding; empty when off
// the target.
PixelRect pixelsOfBox(const Vec3& centre, Vec3 reach, double aspect, Size pixelSize) {
    constexpr double kFar = std::numeric_limits<double>::infinity();
    double left = kFar, right = -kFar, top = kFar, bottom = -kFar;
    for (const double dx : {-1.0, 1.0})
        for (const double dy : {-1.0, 1.0})
            for (const double dz : {-1.0, 1.0}) {
                const Vec3 p{centre.x + dx * reach.x, centre.y + dy * reach.y,
                             centre.z + dz * reach.z};
                // The camera's depth, never nearer than its near plane.
                const double w = std::max(DiceScene::cameraHeight - p.z, 1.0) * DiceScene::tan12;
                const double x = (p.x / (w * aspect) + 1) / 2 * pixelSize.width;
                const double y = (1 - p.y / w) / 2 * pixelSize.height;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    constexpr int kMargin = 2;
    // The edges are rounded outward, widened by the margin and cut to the target. A box wholly
    // outside ends with its edges crossed and is returned as empty.
    const int x0 = std::max(int(std::floor(left)) - kMargin, 0);
    const int y0 = std::max(int(std::floor(top)) - kMargin, 0);
    const int x1 = std::min(int(std::ceil(right)) + kMargin, int(pixelSize.width));
    const int y1 = std::min(int(std::ceil(bottom)) + kMargin, int(pixelSize.height));
    if (!(x1 > x0 && y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace

// Returns nothing when the frames cannot be compared place by place, and an empty list when no
// body looks different. Each call for a dice scene replaces the stored picture whatever it
// returns, so the next call measures from this one.
std::optional<std::vector<PixelRect>> DiceRenderer::changedPlaces(InteractiveScene& anyScene,
                                                                  Size pixelSize) {
    auto* scene = dynamic_cast<DiceScene*>(&anyScene);
    if (!scene) return std::nullopt;
    Drawn& drawn = mDrawn.of(*scene);
    auto before = std::exchange(drawn.picture, pictureOf(*scene));
    const Size sizeBefore = std::exchange(drawn.pixelSize, pixelSize);
    const Picture& after = *drawn.picture;
    // A new size, camera, aspect or table colour touches the whole picture, and a different number
    // of bodies leaves no pairs to compare.
    if (!before || sizeBefore != pixelSize ||
        std::memcmp(&before->frame, &after.frame, sizeof after.frame) != 0 ||
        before->bodies.size() != after.bodies.size())
        return std::nullopt;

    // The dice are drawn over the table and the shadows, nearest in front: a pixel can only look
    // different where a body that changed covers it now or covered it before.
    const double aspect = scene->aspect();
    std::vector<PixelRect> places;
    const auto add = [&](const PixelRect& place) {
        if (place.width > 0 && place.height > 0) places.push_back(place);
    };
    for (std::size_t i = 0; i < after.bodies.size(); ++i) {
        if (before->bodies[i].drawsLike(after.bodies[i])) continue;
        const Picture::Body& was = before->bodies[i];
        // Both the old and the new place are needed: the old one to uncover the table, the new one
        // to show the die. One moved die gives up to four rectangles, which may overlap.
        for (const Picture::Body* body : {&was, &after.bodies[i]}) {
            const auto& s = body->shadow;
            // The shadow is a flat square, so its box has no height; 0.001 is the height at which
            // shadow_vertex draws it.
            add(pixelsOfBox({s[0], s[1], 0.001}, {s[2], s[2], 0}, aspect, pixelSize));
            if (body->kind)
                add(pixelsOfBox(body->centre, {body->reach, body->reach, body->reach}, aspect,
                                pixelSize));
        }
    }
    return places;
}

// Forgets the stored picture, so a later changedPlaces for this scene starts as if it were the
// first.
void DiceRenderer::releaseResources(const InteractiveScene& scene) {
    mDrawn.release(scene);
}

} // namespace tessaly
