/*
 * Supplies the GLSL text that the space scenes' shader programs begin with, packs floats into
 * 16-bit halves, and draws tables into textures once. A SpaceTable builds its pipeline and texture
 * on construction, but nothing is drawn until prepare() gets a command buffer. Until that
 * succeeds, texture() hands out the caller's fallback. The table's pipeline takes space_vertex
 * from the library it is given, so that library must contain this header's vertex function.
 */
#include "TessalyEngine/Scenes/Space/SpaceShaders.hpp"

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/ShaderLibrary.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/Space/SpaceRendererError.hpp"

#include <bit>
#include <cstring>

namespace tessaly::SpaceShaders {
namespace {

// The entry points sit behind #ifdef, so a program gets only those whose macro it defines.
// starLayer looks at the star of its own cell alone, so the 0.12 to 0.88 range keeps stars off the
// cell's borders, where they would be cut. pixelOffset solves a 2×2 least-squares system to
// express the distance to a star in pixels along ja and jb; the floor on det avoids dividing by
// zero. The blur weights add up to 0.999, which keeps brightness nearly unchanged. develop adds
// its noise in gamma space, where steps of 1/255 are even, then returns to linear values.
constexpr std::string_view kHeader = R"(
#define PI 3.14159265

#ifdef space_vertex
layout(location = 0) out vec2 uv;
void space_vertex() {
    vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(corner, 0.5, 1.0);
    uv = corner * 0.5 + 0.5;
}
#endif

float hash1(vec3 p) {
    p = fract(p * vec3(0.1031, 0.1030, 0.0973));
    p += dot(p, p.yzx + 33.33);
    return fract((p.x + p.y) * p.z);
}

vec3 hash3(vec3 p) {
    p = fract(p * vec3(0.1031, 0.1030, 0.0973));
    p += dot(p, p.yxz + 33.33);
    return fract((p.xxy + p.yxx) * p.zyx);
}

float vnoise(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    vec3 w = f * f * (3.0 - 2.0 * f);
    float a = mix(hash1(i), hash1(i + vec3(1, 0, 0)), w.x);
    float b = mix(hash1(i + vec3(0, 1, 0)), hash1(i + vec3(1, 1, 0)), w.x);
    float c = mix(hash1(i + vec3(0, 0, 1)), hash1(i + vec3(1, 0, 1)), w.x);
    float d = mix(hash1(i + vec3(0, 1, 1)), hash1(i + vec3(1, 1, 1)), w.x);
    return mix(mix(a, b, w.y), mix(c, d, w.y), w.z);
}

float fbm(vec3 p) {
    float sum = 0.0;
    float a = 0.5;
    for (int i = 0; i < 5; ++i) {
        sum += a * vnoise(p);
        p = p * 2.03 + 7.1;
        a *= 0.5;
    }
    return sum;
}

vec3 kelvin(float t) {
    vec3 cool = vec3(1.0, 0.45, 0.16);
    vec3 mid = vec3(1.0, 0.86, 0.68);
    vec3 hot = vec3(0.68, 0.80, 1.0);
    if (t < 0.45) return mix(cool, mid, t / 0.45);
    return mix(mid, hot, (t - 0.45) / 0.55);
}

struct CubeFace { vec2 q; float face; int axis; };

CubeFace faceOf(vec3 d) {
    vec3 a = abs(d);
    CubeFace c;
    if (a.x >= a.y && a.x >= a.z) {
        c.q = d.yz / a.x; c.face = d.x > 0.0 ? 0.0 : 1.0; c.axis = 0;
    } else if (a.y >= a.z) {
        c.q = d.xz / a.y; c.face = d.y > 0.0 ? 2.0 : 3.0; c.axis = 1;
    } else {
        c.q = d.xy / a.z; c.face = d.z > 0.0 ? 4.0 : 5.0; c.axis = 2;
    }
    return c;
}

vec3 onFace(CubeFace c, vec2 sq) {
    float sg = mod(c.face, 2.0) < 0.5 ? 1.0 : -1.0;
    if (c.axis == 0) return normalize(vec3(sg, sq.x, sq.y));
    if (c.axis == 1) return normalize(vec3(sq.x, sg, sq.y));
    return normalize(vec3(sq.x, sq.y, sg));
}

struct PixelOffset { vec2 px; float det; };

PixelOffset pixelOffset(vec3 d, vec3 sd, vec3 ja, vec3 jb) {
    vec3 delta = d - sd;
    float aa = dot(ja, ja), ab = dot(ja, jb), bb = dot(jb, jb);
    PixelOffset o;
    o.det = max(aa * bb - ab * ab, 1e-18);
    vec2 r = vec2(dot(ja, delta), dot(jb, delta));
    o.px = vec2(bb * r.x - ab * r.y, aa * r.y - ab * r.x) / o.det;
    return o;
}

vec3 starLayer(vec3 d, vec3 ja, vec3 jb, float scale, float seed, float px, float spikes) {
    CubeFace c = faceOf(d);
    vec2 cell = floor(c.q * scale);
    vec3 h = hash3(vec3(cell.x, cell.y, c.face * 7.0 + seed));
    vec2 sq = (cell + 0.12 + 0.76 * h.xy) / scale;
    vec3 sd = onFace(c, sq);
    PixelOffset o = pixelOffset(d, sd, ja, jb);
    float dist2 = dot(o.px, o.px);
    float m = hash1(vec3(cell.y + 3.7, cell.x + 3.7, seed + c.face));
    float bright = pow(m, 22.0) * 9.0 + pow(m, 6.0) * 0.5 + 0.02;
    float s2 = 0.62 * 0.62;
    float core = exp(-dist2 / (2.0 * s2));
    float halo = 0.012 * bright / (1.0 + dist2 / (3.0 * s2));
    float spike = 0.0;
    if (spikes > 0.0 && bright > 4.0) {
        vec2 v = abs(o.px);
        spike = 0.05 * bright * spikes * (exp(-0.35 * v.x - 2.0 * v.y * v.y) + exp(-0.35 * v.y - 2.0 * v.x * v.x));
    }
    float magnified = clamp(px * px / sqrt(o.det), 0.0, 3.0);
    if (h.z + m < 0.35) return vec3(0.0);
    return mix(vec3(1.0), kelvin(h.z), 0.7) * (bright * core + halo + spike) * magnified;
}

vec3 starField(vec3 d, vec3 ja, vec3 jb, float px, float spikes) {
    return 1.3 * starLayer(d, ja, jb, 16.0, 1.0, px, spikes)
         + 0.7 * starLayer(d, ja, jb, 41.0, 2.0, px, spikes)
         + 0.35 * starLayer(d, ja, jb, 97.0, 3.0, px, 0.0);
}

#ifdef space_blur_fragment
layout(std140, TESSALY_BUFFER(0)) uniform BlurFrame { vec4 dir; } blur;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D source;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void space_blur_fragment() {
    vec2 at = vec2(uv.x, 1.0 - uv.y);
    vec2 d = blur.dir.xy;
    vec3 c = 0.227 * texture(source, at).rgb
           + 0.316 * (texture(source, at + 1.385 * d).rgb + texture(source, at - 1.385 * d).rgb)
           + 0.070 * (texture(source, at + 3.231 * d).rgb + texture(source, at - 3.231 * d).rgb);
    result = vec4(c, 1.0);
}
#endif

// Where a direction lies in a table of the whole sky (longitude across, colatitude down), and
// the direction the table's texel at space_vertex's `uv` stands for.
vec2 skyTableAt(vec3 d) {
    return vec2(atan(d.z, d.x) / (2.0 * PI) + 0.5, acos(clamp(d.y, -1.0, 1.0)) / PI);
}
vec3 skyTableDirection(vec2 uv) {
    float longitude = (uv.x - 0.5) * 2.0 * PI, colatitude = (1.0 - uv.y) * PI;
    return vec3(sin(colatitude) * cos(longitude), cos(colatitude), sin(colatitude) * sin(longitude));
}

vec3 develop(vec3 c, vec2 pixel) {
    c = 1.0 - exp(-1.15 * c);
    c = pow(max(c, vec3(0.0)), vec3(1.0 / 2.2));
    c += (hash1(vec3(pixel.x, pixel.y, 1.0)) - 0.5) / 255.0;
    c = max(c, vec3(0.0));
    return pow(c, vec3(2.2));
}
)";

// Works on the bits alone: the sign moves to bit 15, the exponent is rebiased and the mantissa is
// cut from 23 to 10 bits. For example, 1.0 is 0x3f800000 and becomes 0x3c00.
std::uint16_t half(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    std::uint32_t mantissa = bits & 0x7fffffu;
    // Infinity keeps an empty mantissa. A NaN gets one mantissa bit set so that it doesn't turn
    // into infinity; the rest of its payload is dropped.
    if (exponent == 0xff)
        return static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u : 0));
    // Floats bias the exponent by 127, halves by 15.
    const int e = static_cast<int>(exponent) - 127 + 15;
    // Too large for a half: 65536 is 2^16, so e is 31 and the result is infinity with the same
    // sign.
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
    // Below 2^-14 a half has no normal form, so the value is stored as a count of 2^-24 steps.
    if (e <= 0) {
        // Under 2^-25, less than half the smallest step, everything rounds to a signed zero. Zero
        // itself also leaves here.
        if (e < -10) return static_cast<std::uint16_t>(sign);
        // Puts back the leading 1 that a normal float leaves implicit, since the subnormal form
        // has to store it.
        mantissa |= 0x800000u;
        // The shift runs from 14 to 24. For 2^-24, e is -9 and the shift 23, so 0x800000 becomes
        // 1.
        const int shift = 14 - e;
        std::uint32_t result = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        // An exact tie goes up only from an odd result, which makes it even. A carry out of 0x3ff
        // gives 0x400, the smallest normal half, so it needs no special case.
        if (rest > halfway || (rest == halfway && (result & 1u))) ++result;
        return static_cast<std::uint16_t>(sign | result);
    }
    std::uint32_t result = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    // The 13 dropped bits are compared with their midpoint, 0x1000. 65520 lies exactly between
    // 65504 and 65536 and has an odd result, so it becomes 0x7c00.
    if (rest > 0x1000u || (rest == 0x1000u && (result & 1u))) ++result; // may carry into infinity
    return static_cast<std::uint16_t>(sign | result);
}

} // namespace

std::string_view header() {
    return kHeader;
}

// The output keeps the order and length of the input, so an empty span gives an empty vector.
std::vector<std::uint16_t> halves(std::span<const float> values) {
    std::vector<std::uint16_t> out;
    out.reserve(values.size());
    for (const float v : values)
        out.push_back(half(v));
    return out;
}

} // namespace tessaly::SpaceShaders

namespace tessaly {

using namespace platform;

SpaceTable::SpaceTable(GpuDevice& device, const ShaderLibrary& library, std::string_view fragment,
                       PixelFormat format, int width, int height, const char* domain) {
    RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = library.makeFunction("space_vertex");
    descriptor.fragmentFunction = library.makeFunction(fragment);
    // Must match the format of the texture drawn into, which is why both are made from `format`.
    descriptor.colorAttachments[0].pixelFormat = format;
    mPipeline = device.makeRenderPipelineState(descriptor);
    auto texture = TextureDescriptor::texture2D(format, width, height, false);
    // The texture is first a render target and later sampled, so it needs both usages.
    texture.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
    texture.storageMode = StorageMode::privateStorage;
    mTexture = device.makeTexture(texture);
    // Checking here means a constructed table holds both objects, and prepare() can use them
    // without testing.
    if (!mPipeline || !mTexture) throw SpaceRendererError(domain, 1);
}

SpaceTable::~SpaceTable() = default;

// mDrawn records that the draw was encoded, not that the GPU has finished it. Passes that sample
// the table must therefore come after this one in GPU order.
void SpaceTable::prepare(CommandBuffer& commandBuffer) {
    if (mDrawn) return;
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = mTexture;
    // The triangle covers every texel, so the old contents need not be loaded or cleared.
    pass.colorAttachments[0].loadAction = LoadAction::dontCare;
    pass.colorAttachments[0].storeAction = StoreAction::store;
    auto encoder = commandBuffer.makeRenderCommandEncoder(pass);
    // mDrawn stays false here, so the fallback remains in use and the next call tries again.
    if (!encoder) return;
    encoder->setRenderPipelineState(mPipeline);
    // No vertex buffer is bound: space_vertex works out its three corners from gl_VertexID.
    encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    mDrawn = true;
}

} // namespace tessaly
