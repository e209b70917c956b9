/*
 * Turns the sprite shader source into a render pipeline state and bundles it with its device, a
 * command queue and the sampler for the backdrop. Callers normally enter through shared, which
 * looks in a process-wide cache under a mutex and calls make on a miss; make creates the queue,
 * the state and the sampler in turn and gives up at the first that fails. The shader draws each
 * sprite as one instance of a four-vertex strip, and its binding indices and Sprite layout have to
 * agree with what SpriteRenderer::encodeSprites binds.
 */
#include "TessalyEngine/Overlay/SpritePipeline.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/GpuError.hpp"
#include "Platform/Gpu/RenderPipelineState.hpp"
#include "Platform/Gpu/SamplerState.hpp"
#include "Platform/Gpu/ShaderLibrary.hpp"

#include <mutex>
#include <unordered_map>

namespace tessaly {
namespace {

using namespace platform;

// One vertex and one fragment function. Each sprite is a quad around its centre, padded by 1.5
// points for antialiasing and the dark rim; the fragment stage decides coverage per pixel from
// the shape code in params.x, by thresholds halfway between the codes. Lengths are in points;
// viewSize.z is drawable pixels per point and viewSize.w is 1 while a backdrop is bound.
constexpr const char* kSpriteShaderSource = R"(
struct Sprite {
    vec2 center;
    vec2 halfSize;
    vec2 axis;
    vec2 params;
    vec4 color;
};

// How far a shape reaches past its half size, in half sizes: 1, but for the drop shapes
// (codes 5 to 8). Their lumps reach out to L = 1.11, and their outline is widened by
// (1 + w y) at height y (see dropOutline): the widest point of (1 + w y) sqrt(L^2 - y^2) lies
// at y = (sqrt(1 + 8 w^2 L^2) - 1) / 4w. One percent is added for rounding.
vec2 dropExtent(vec2 params) {
    if (params.x < 4.5 || params.x > 8.5) return vec2(1.0);
    const float L = 1.11;
    float w = 0.16 + floor(params.y) * 0.1;
    float y = (sqrt(1.0 + 8.0 * w * w * L * L) - 1.0) / (4.0 * w);
    return vec2(1.01 * (1.0 + w * y) * sqrt(L * L - y * y), L);
}

#ifdef sprite_vertex
layout(std430, TESSALY_BUFFER(0)) readonly buffer Sprites { Sprite sprites[]; };
layout(std140, TESSALY_BUFFER(1)) uniform VertexUniforms { vec4 viewSize; } uniforms;
layout(location = 0) out vec2 local;
layout(location = 1) flat out vec2 halfSize;
layout(location = 2) flat out vec2 params;
layout(location = 3) flat out vec4 color;
layout(location = 4) flat out vec2 centerPx;

void sprite_vertex() {
    Sprite sprite = sprites[gl_InstanceID];
    vec2 corner = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    vec2 padded = sprite.halfSize * dropExtent(sprite.params) + vec2(1.5);
    vec2 side = vec2(sprite.axis.y, -sprite.axis.x);
    vec2 p = sprite.center + side * (corner.x * padded.x) + sprite.axis * (corner.y * padded.y);
    gl_Position = vec4(p.x / uniforms.viewSize.x * 2.0 - 1.0,
                       1.0 - p.y / uniforms.viewSize.y * 2.0, 0.0, 1.0);
    local = corner * padded;
    halfSize = sprite.halfSize;
    params = sprite.params;
    color = sprite.color;
    centerPx = sprite.center * uniforms.viewSize.z;
}
#endif

#ifdef sprite_fragment
layout(std140, TESSALY_BUFFER(1)) uniform FragmentUniforms { vec4 viewSize; } uniforms;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D backdrop;
layout(location = 0) in vec2 local;
layout(location = 1) flat in vec2 halfSize;
layout(location = 2) flat in vec2 params;
layout(location = 3) flat in vec4 color;
layout(location = 4) flat in vec2 centerPx;
layout(location = 0) out vec4 result;

// Distance from p to the segment from (0, -reach) to (0, reach).
float segmentDistance(vec2 p, float reach) {
    return length(p - vec2(0.0, clamp(p.y, -reach, reach)));
}

// The outline of a water drop: the parameter's whole part is the sag in tenths, its fraction
// seeds the lumps. q is the position in units of the half size, the outline widened towards
// local +y (an upright drop is wider towards its bottom) and narrowed towards -y.
void dropOutline(vec2 p, vec2 hs, float k, out vec2 q, out float d, out float body) {
    q = p / hs;
    float sag = floor(k) * 0.1;
    q.x /= max(1.0 + (0.16 + sag) * q.y, 0.2);
    // atan(0, 0) is undefined; the angle does not matter at the centre.
    float a = (q.x == 0.0 && q.y == 0.0) ? 0.0 : atan(q.y, q.x);
    float seed = fract(k) * 40.0;
    float lumps = 1.0 + 0.07 * sin(3.0 * a + seed) + 0.04 * sin(5.0 * a + 1.7 * seed);
    d = length(q) / lumps;
    body = 1.0 - smoothstep(0.86, 1.0, d);
}

void sprite_fragment() {
    vec2 p = local;
    vec2 hs = halfSize;
    float s = params.x;
    float k = params.y;
    vec2 drawableSize = uniforms.viewSize.xy * uniforms.viewSize.z;
    bool hasBackdrop = uniforms.viewSize.w > 0.5;

    if (s > 8.5) {
        vec3 c = hasBackdrop ? texture(backdrop, gl_FragCoord.xy / drawableSize).rgb : vec3(0.0);
        result = vec4(c * color.a, color.a);
        return;
    }
    if (s > 7.5) {
        vec2 q;
        float d, body;
        dropOutline(p, hs, k, q, d, body);
        if (!hasBackdrop) {
            float alpha = color.a * 0.08 * body;
            result = vec4(vec3(0.86, 0.91, 1.0) * alpha, alpha);
            return;
        }
        vec2 offset = gl_FragCoord.xy - centerPx;
        float bend = 0.55 + 0.25 * d * d;
        vec2 uv = clamp((centerPx - offset * bend) / drawableSize, 0.0, 1.0);
        vec3 seen = texture(backdrop, uv).rgb * mix(1.08, 0.78, smoothstep(0.4, 1.0, d));
        float alpha = color.a * body;
        result = vec4(seen * alpha, alpha);
        return;
    }

    float coverage = 0.0;
    float halo = 0.0;
    if (s < 0.5) {
        float r = hs.x;
        float d = segmentDistance(p, max(hs.y - r, 0.0)) - r;
        float core = clamp(0.5 - d, 0.0, 1.0);
        float along = clamp(p.y / hs.y * 0.5 + 0.5, 0.0, 1.0);
        coverage = core * mix(0.45, 1.0, along * along);
        halo = (1.0 - smoothstep(0.0, 1.5, d)) * (1.0 - core) * k;
    } else if (s < 1.5) {
        float d = length(p / hs);
        coverage = 1.0 - smoothstep(1.0 - clamp(k, 0.05, 1.0), 1.0, d);
    } else if (s < 2.5) {
        float d = length(p / hs);
        coverage = smoothstep(0.55, 0.8, d) * (1.0 - smoothstep(0.85, 1.0, d));
    } else if (s < 3.5) {
        vec2 e = hs - abs(p);
        coverage = (e.x >= 0.0 ? 1.0 : 0.0) * clamp(e.y + 0.5, 0.0, 1.0);
    } else if (s > 4.5) {
        vec2 q;
        float d, body;
        dropOutline(p, hs, k, q, d, body);
        if (s < 5.5) {
            coverage = body;
        } else if (s < 6.5) {
            coverage = body * smoothstep(0.5, 0.95, d) * smoothstep(-0.15, 0.7, q.y - 0.35 * q.x);
        } else {
            coverage = body * smoothstep(0.55, 0.9, d) * smoothstep(0.1, 0.8, q.y + 0.6 * q.x) *
                       (1.0 - smoothstep(0.92, 1.0, d));
        }
    } else {
        float r = hs.x;
        float d = segmentDistance(p, max(hs.y - r, 0.0));
        float inner = min(r * (1.0 - clamp(k, 0.0, 1.0)), r - 0.75);
        float t = 1.0 - smoothstep(inner, r + 0.25, d);
        coverage = t * t;
    }

    float alpha = color.a * coverage;
    float rim = color.a * halo * 0.35;
    result = vec4(color.rgb * alpha + vec3(0.07, 0.11, 0.20) * rim, alpha + rim);
}
#endif
)";

const Log& pipelineLog() {
    // Being local to the function, the log is built on the first call, once even with several
    // threads, and the returned reference stays good until the process exits.
    static const Log log("tessaly", "sprites");
    return log;
}

// Catches nothing itself: a GpuError thrown while compiling or linking passes to make, which logs
// it. No target size goes in here; sizes reach the shader through viewSize at each draw, so one
// state serves targets of every size.
std::shared_ptr<RenderPipelineState> makeSpriteState(GpuDevice& device) {
    auto library = device.makeLibrary(kSpriteShaderSource);
    // No vertex layout is described because the vertex stage builds its corners from gl_VertexID
    // and reads sprites by gl_InstanceID. The pixel format matches SpriteRenderer::pixelFormat,
    // which renderImage uses for its textures, so the two change together. The fragment stage has
    // already multiplied colour by alpha, hence the source factor of one: white at alpha 0.5 over
    // 0.2 gives 0.5 + 0.2 x 0.5 = 0.6, where a source-alpha factor would give 0.25 + 0.1 = 0.35.
    RenderPipelineDescriptor descriptor;
    // Each name passed here is both a function in the source and the macro in the #ifdef around
    // that stage's block, so a rename has to be made in all three places.
    descriptor.vertexFunction = library->makeFunction("sprite_vertex");
    descriptor.fragmentFunction = library->makeFunction("sprite_fragment");
    // Premultiplied colour over the destination.
    descriptor.colorAttachments[0] = {.pixelFormat = PixelFormat::bgra8Unorm,
                                      .blendingEnabled = true,
                                      .sourceRGBBlendFactor = BlendFactor::one,
                                      .destinationRGBBlendFactor = BlendFactor::oneMinusSourceAlpha,
                                      .sourceAlphaBlendFactor = BlendFactor::one,
                                      .destinationAlphaBlendFactor =
                                          BlendFactor::oneMinusSourceAlpha};
    return device.makeRenderPipelineState(descriptor);
}

} // namespace

// Stores what it is given without testing it. SpriteRenderer calls through device() and queue()
// with no null test of its own, so code that bypasses make has to pass real objects.
SpritePipeline::SpritePipeline(std::shared_ptr<GpuDevice> device,
                               std::shared_ptr<CommandQueue> queue,
                               std::shared_ptr<RenderPipelineState> state,
                               std::shared_ptr<SamplerState> backdropSampler)
    : mDevice(std::move(device)), mQueue(std::move(queue)), mState(std::move(state)),
      mBackdropSampler(std::move(backdropSampler)) {}

std::shared_ptr<SpritePipeline> SpritePipeline::make(std::shared_ptr<GpuDevice> device) {
    if (!device) return nullptr;
    auto queue = device->makeCommandQueue();
    if (!queue) return nullptr;
    std::shared_ptr<RenderPipelineState> state;
    // Only GpuError becomes a null result. Another exception type would leave make and pass
    // through shared, whose lock guard releases the mutex on the way out with nothing cached.
    try {
        state = makeSpriteState(*device);
    } catch (const GpuError& error) {
        pipelineLog().error(std::string("Tessaly: could not build the sprite pipeline: ") +
                            error.what());
        return nullptr;
    }
    // A lens drop reads the backdrop between pixel centres: at d = 0.6 the bend is 0.55 + 0.25 x
    // 0.36 = 0.64, so a fragment 10 pixels right of the drop's centre reads 6.4 pixels left of it,
    // and linear filtering blends the neighbours. The shader limits uv to 0 to 1, but at exactly 0
    // or 1 the filter still reaches half a texel outside; clamping repeats the edge there, where
    // wrapping would bleed in the opposite side.
    auto sampler = device->makeSamplerState({.minFilter = SamplerFilter::linear,
                                             .magFilter = SamplerFilter::linear,
                                             .sAddressMode = SamplerAddressMode::clampToEdge,
                                             .tAddressMode = SamplerAddressMode::clampToEdge});
    if (!sampler) {
        pipelineLog().error("Tessaly: could not build the sprite pipeline: no sampler state");
        return nullptr;
    }
    // The constructor has to stay public for make_shared to reach it. The device is given away
    // only here, since the steps above still use it.
    return std::make_shared<SpritePipeline>(std::move(device), std::move(queue), std::move(state),
                                            std::move(sampler));
}

std::shared_ptr<SpritePipeline> SpritePipeline::shared(std::shared_ptr<GpuDevice> device) {
    // Null is resolved before the lookup, so asking for the default device by null or by passing
    // it finds the same entry. The second test covers a system with no device at all.
    if (!device) device = GpuDevice::systemDefault();
    if (!device) return nullptr;
    static std::mutex lock;
    // Keyed by registry ID and not by pointer, so two device objects with the same ID share one
    // pipeline, and its device() may then be a different object from the one passed in. Entries
    // are never removed, and each keeps its device, queue, state and sampler alive.
    static std::unordered_map<std::uint64_t, std::shared_ptr<SpritePipeline>> cache;
    // Held through the build as well as the lookup, so two threads asking first for the same
    // device get one pipeline; a caller for another device waits meanwhile. The mutex is not
    // recursive, so nothing make calls may come back into shared.
    std::lock_guard guard(lock);
    if (auto found = cache.find(device->registryID()); found != cache.end()) return found->second;
    // Passes a copy of the pointer, because the registry ID is read from device again when the
    // result is stored.
    auto pipeline = make(device);
    if (pipeline) cache.emplace(device->registryID(), pipeline);
    return pipeline;
}

} // namespace tessaly
