#include "TessalyEngine/Scenes/Ink/InkShaders.hpp"

namespace tessaly {

// The kernels of the ink fluid and the two display fragments, in one GLSL source. Grids are
// addressed in points: texel g of a grid with cell c has its centre at (g + 0.5) * c.
const char* const kInkShaderSource = R"(
#ifdef TESSALY_COMPUTE
layout(local_size_x = 16, local_size_y = 16) in;
#ifndef ink_marble
layout(std140, TESSALY_BUFFER(0)) uniform Step {
    vec2 cell;
    vec2 extent;
    float dt;
    float keep;
    float amount;
    float limit;
    uvec2 origin;
    vec2 centre;
    float inverseRadius2;
    float mode;
    vec2 padding;
    vec4 value;
};
#endif
// A neighbour read, clamped to the texture's edge.
vec4 at(sampler2D t, ivec2 c) { return texelFetch(t, clamp(c, ivec2(0), textureSize(t, 0) - 1), 0); }
#endif

#ifdef ink_clear
layout(TESSALY_IMAGE(0)) uniform writeonly image2D outGrid;
void ink_clear() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(outGrid)))) return;
    imageStore(outGrid, g, vec4(0.0));
}
#endif

#ifdef ink_resample
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D oldInk;
layout(rgba16f, TESSALY_IMAGE(1)) uniform writeonly image2D newInk;
void ink_resample() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(newInk);
    if (any(greaterThanEqual(g, size))) return;
    imageStore(newInk, g, texture(oldInk, (vec2(g) + 0.5) / vec2(size)));
}
#endif

#ifdef ink_marble
layout(std140, TESSALY_BUFFER(0)) uniform Marble {
    vec2 direction;
    float band;
    float lit;
    float cellSize;
    uint count;
    uvec2 dark;
    vec4 waves[4];
    vec4 colours[8];
    // x: how strongly each band is marbled with veins and a brighter core (0: flat bands).
    vec4 figure;
};
layout(rgba16f, TESSALY_IMAGE(0)) uniform writeonly image2D outInk;
void ink_marble() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(outInk)))) return;
    vec2 p = (vec2(g) + 0.5) * cellSize;
    float t = dot(p, direction);
    for (int i = 0; i < 4; ++i) t += waves[i].w * sin(dot(waves[i].xy, p) + waves[i].z);
    float s = t / band;
    float b = floor(s);
    float f = s - b;
    int slot = int(mod(b, 64.0));
    bool darkBand = slot < 32 ? ((dark.x >> uint(slot)) & 1u) != 0u
                              : ((dark.y >> uint(slot - 32)) & 1u) != 0u;
    if (f >= lit || darkBand) {
        imageStore(outInk, g, vec4(0.0));
        return;
    }
    int n = int(count);
    int k = int(mod(b, float(n)));
    vec2 along = vec2(-direction.y, direction.x);
    float a = dot(p, along) / (5.0 * band) + 1.7 * b;
    float slide = smoothstep(-0.6, 0.9, sin(a) + 0.5 * sin(2.3 * a + 1.1));
    vec4 colour = mix(colours[k], colours[(k + 1) % n], 0.85 * slide);
    float pale = pow(max(0.0, sin(1.6 * a + 0.7 + 2.0 * f)), 6.0) * smoothstep(0.15, 0.5, f) *
                 (1.0 - smoothstep(0.5, 0.85, f / lit));
    float level = max(colour.r, max(colour.g, colour.b));
    colour = mix(colour, vec4(1.2 * level), 0.25 * pale);
    float bump = sin(3.14159265 * f / lit);
    // Marbling: each band is densest along its middle and is crossed lengthwise by thin veins,
    // some thinned out and some packed with ink, that wander with the combed pattern.
    float core = 0.35 + 0.85 * pow(bump, 0.7);
    float wander = 2.3 * sin(3.1 * a + 0.9 * b) + 0.8 * sin(7.7 * a + 2.0);
    float veinLines = sin(6.2831853 * 3.0 * f / lit + wander);
    float thin = smoothstep(0.82, 0.98, veinLines);
    float dense = smoothstep(0.9, 1.0, -veinLines);
    float figured = core * (1.0 - 0.7 * thin) * (1.0 + 0.6 * dense);
    imageStore(outInk, g, colour * min(1.0, 4.0 * bump) * mix(1.0, figured, figure.x));
}
#endif

#ifdef ink_splat
layout(rgba16f, TESSALY_IMAGE(0)) uniform image2D grid;
void ink_splat() {
    ivec2 c = ivec2(gl_GlobalInvocationID.xy) + ivec2(origin);
    if (any(greaterThanEqual(c, imageSize(grid)))) return;
    vec2 d = (vec2(c) + 0.5) * cell.x - centre;
    float w = exp(-dot(d, d) * inverseRadius2);
    if (w < 0.01) return;
    vec4 old = imageLoad(grid, c);
    vec4 v;
    if (mode > 0.5)
        v = vec4(mix(old.rgb, value.rgb, clamp(w * value.w, 0.0, 1.0)), 0.0);
    else
        v = old + value * w;
    imageStore(grid, c, clamp(v, vec4(-limit), vec4(limit)));
}
#endif

#ifdef ink_curl
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D velocity;
layout(r16f, TESSALY_IMAGE(1)) uniform writeonly image2D outCurl;
void ink_curl() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(outCurl)))) return;
    float vr = at(velocity, g + ivec2(1, 0)).y;
    float vl = at(velocity, g - ivec2(1, 0)).y;
    float ub = at(velocity, g + ivec2(0, 1)).x;
    float ut = at(velocity, g - ivec2(0, 1)).x;
    imageStore(outCurl, g, vec4(((vr - vl) - (ub - ut)) / (2.0 * cell.x)));
}
#endif

#ifdef ink_vorticity
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D velocity;
layout(TESSALY_SAMPLER(1, 0)) uniform sampler2D curl;
layout(rgba16f, TESSALY_IMAGE(2)) uniform writeonly image2D outVelocity;
void ink_vorticity() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(outVelocity)))) return;
    float w = at(curl, g).x;
    float nx = abs(at(curl, g + ivec2(1, 0)).x) - abs(at(curl, g - ivec2(1, 0)).x);
    float ny = abs(at(curl, g + ivec2(0, 1)).x) - abs(at(curl, g - ivec2(0, 1)).x);
    vec2 n = vec2(nx, ny) / (sqrt(nx * nx + ny * ny) + 0.00001);
    float e = amount * cell.x * dt;
    vec4 v = at(velocity, g);
    v.x += e * n.y * w;
    v.y -= e * n.x * w;
    imageStore(outVelocity, g, v);
}
#endif

#ifdef ink_divergence
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D velocity;
layout(r16f, TESSALY_IMAGE(1)) uniform writeonly image2D outDivergence;
void ink_divergence() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(outDivergence);
    if (any(greaterThanEqual(g, size))) return;
    vec4 c = at(velocity, g);
    // The screen's edges are walls: beyond one, the texel's own velocity comes back mirrored.
    float r = g.x == size.x - 1 ? -c.x : at(velocity, g + ivec2(1, 0)).x;
    float l = g.x == 0 ? -c.x : at(velocity, g - ivec2(1, 0)).x;
    float b = g.y == size.y - 1 ? -c.y : at(velocity, g + ivec2(0, 1)).y;
    float t = g.y == 0 ? -c.y : at(velocity, g - ivec2(0, 1)).y;
    imageStore(outDivergence, g, vec4(0.5 * ((r - l) + (b - t))));
}
#endif

#ifdef ink_jacobi
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D pressure;
layout(TESSALY_SAMPLER(1, 0)) uniform sampler2D divergence;
layout(r16f, TESSALY_IMAGE(2)) uniform writeonly image2D outPressure;
void ink_jacobi() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(outPressure)))) return;
    float sum = at(pressure, g + ivec2(1, 0)).x + at(pressure, g - ivec2(1, 0)).x +
                at(pressure, g + ivec2(0, 1)).x + at(pressure, g - ivec2(0, 1)).x;
    imageStore(outPressure, g, vec4((sum * keep - at(divergence, g).x) * 0.25));
}
#endif

#ifdef ink_gradient
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D velocity;
layout(TESSALY_SAMPLER(1, 0)) uniform sampler2D pressure;
layout(rgba16f, TESSALY_IMAGE(2)) uniform writeonly image2D outVelocity;
void ink_gradient() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(outVelocity)))) return;
    vec2 grad = 0.5 * vec2(at(pressure, g + ivec2(1, 0)).x - at(pressure, g - ivec2(1, 0)).x,
                           at(pressure, g + ivec2(0, 1)).x - at(pressure, g - ivec2(0, 1)).x);
    vec4 v = at(velocity, g);
    v.xy -= grad;
    imageStore(outVelocity, g, v);
}
#endif

#ifdef ink_advect_velocity
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D velocity;
layout(rgba16f, TESSALY_IMAGE(1)) uniform writeonly image2D outVelocity;
void ink_advect_velocity() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(outVelocity)))) return;
    vec2 p = (vec2(g) + 0.5) * cell.x;
    vec2 u = at(velocity, g).xy;
    vec2 back = p - u * dt;
    vec4 w = texture(velocity, back / extent);
    vec2 d = cell.x / extent;
    vec4 around = 0.25 * (texture(velocity, back / extent + vec2(d.x, 0.0)) +
                          texture(velocity, back / extent - vec2(d.x, 0.0)) +
                          texture(velocity, back / extent + vec2(0.0, d.y)) +
                          texture(velocity, back / extent - vec2(0.0, d.y)));
    w = mix(w, around, amount) * keep;
    imageStore(outVelocity, g, vec4(w.xy, 0.0, 0.0));
}
#endif

#ifdef ink_advect
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D ink;
layout(TESSALY_SAMPLER(1, 0)) uniform sampler2D velocity;
layout(rgba16f, TESSALY_IMAGE(2)) uniform writeonly image2D outInk;
void ink_advect() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(outInk);
    if (any(greaterThanEqual(g, size))) return;
    vec2 p = (vec2(g) + 0.5) * cell.x;
    vec2 u = texture(velocity, p / extent).xy;
    vec2 back = p - u * dt;
    imageStore(outInk, g, texture(ink, back / (vec2(textureSize(ink, 0)) * cell.x)));
}
#endif

#ifdef ink_maccormack
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D ink;
layout(TESSALY_SAMPLER(1, 0)) uniform sampler2D back;
layout(rgba16f, TESSALY_IMAGE(2)) uniform image2D again;
layout(TESSALY_SAMPLER(3, 0)) uniform sampler2D velocity;
void ink_maccormack() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, textureSize(ink, 0)))) return;
    vec2 p = (vec2(g) + 0.5) * cell.x;
    vec2 u = texture(velocity, p / extent).xy;
    vec2 q = (p - u * dt) / cell.x - 0.5;
    ivec2 i = ivec2(floor(q));
    vec4 a = at(ink, i), b = at(ink, i + ivec2(1, 0)), c = at(ink, i + ivec2(0, 1)),
         d = at(ink, i + ivec2(1, 1));
    vec4 lo = min(min(a, b), min(c, d));
    vec4 hi = max(max(a, b), max(c, d));
    vec4 value = at(back, g) + 0.5 * (at(ink, g) - imageLoad(again, g));
    value = clamp(value, lo, hi) * keep;
    imageStore(again, g, min(value, vec4(limit)));
}
#endif

#ifdef TESSALY_FRAGMENT
layout(std140, TESSALY_BUFFER(0)) uniform Frame {
    vec4 view;
    vec4 params;
    vec4 centreColour;
    vec4 edgeColour;
};
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D inkGrid;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;

vec3 inkAt(vec2 p) { return texture(inkGrid, p / view.zw).rgb; }
float hash1(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = mix(hash1(i), hash1(i + vec2(1.0, 0.0)), u.x);
    float b = mix(hash1(i + vec2(0.0, 1.0)), hash1(i + vec2(1.0, 1.0)), u.x);
    return mix(a, b, u.y);
}
float fbm(vec2 p) { return 0.5 * noise(p) + 0.3 * noise(2.03 * p + 1.7) + 0.2 * noise(4.1 * p + 3.1); }
float largest(vec3 c) { return max(c.r, max(c.g, c.b)); }
#endif

#ifdef neon_fragment
void neon_fragment() {
    vec2 p = uv * view.xy;
    vec3 c = inkAt(p);
    float d = largest(c);
    vec3 hue = c / max(d, 0.02);
    float low = min(hue.r, min(hue.g, hue.b));
    hue = max(hue - 0.6 * low, 0.0) / (1.0 - 0.6 * low);
    vec2 centred = (uv - 0.5) * vec2(view.x / view.y, 1.0);
    vec3 back = mix(centreColour.rgb, edgeColour.rgb, smoothstep(0.1, 0.95, length(centred)));
    float body = smoothstep(0.07, 0.17, d);
    // Thin ink glows dimly in its own colour; dense ink brightens towards a white-hot core.
    float strength = 0.55 * smoothstep(0.07, 0.24, d) + 0.45 * (1.0 - exp(-1.1 * d));
    float sheen = params.w;
    const float e = 2.0;
    vec3 x0 = inkAt(p - vec2(e, 0.0)), x1 = inkAt(p + vec2(e, 0.0));
    vec3 y0 = inkAt(p - vec2(0.0, e)), y1 = inkAt(p + vec2(0.0, e));
    float dx0 = largest(x0), dx1 = largest(x1), dy0 = largest(y0), dy1 = largest(y1);
    float turn = length(x1 / max(dx1, 0.05) - x0 / max(dx0, 0.05)) * min(dx0, dx1) +
                 length(y1 / max(dy1, 0.05) - y0 / max(dy0, 0.05)) * min(dy0, dy1);
    float vein = smoothstep(0.15, 0.7, turn);
    vec2 slope = vec2(dx1 - dx0, dy1 - dy0) / (2.0 * e);
    vec3 n = normalize(vec3(-14.0 * slope.x, -14.0 * slope.y, 1.0));
    float spec = pow(max(0.0, dot(n, normalize(vec3(-0.35, -0.55, 0.76)))), 18.0);
    float bands = 0.5 + 0.5 * sin(9.0 * d);
    vec3 colour = hue * strength * (1.0 - vein * (0.3 + 0.4 * sheen)) * (1.0 - 0.12 * sheen * bands);
    colour = 1.0 - exp(-1.7 * colour);
    colour = mix(colour, vec3(1.0), 0.55 * smoothstep(1.1, 1.9, d) * (0.5 + 0.5 * params.z));
    colour += spec * sheen * 0.35 * body * (0.4 + 0.6 * hue);
    // The glow: light of the ink round about, falling off over some twenty points, spills over
    // the ink's edges onto the backdrop.
    vec3 halo = vec3(0.0);
    for (int k = 0; k < 8; ++k) {
        float a = 0.785398 * float(k) + 0.39;
        vec2 dir = vec2(cos(a), sin(a));
        halo += inkAt(p + 6.0 * dir) + 0.6 * inkAt(p + 16.0 * dir) + 0.3 * inkAt(p + 30.0 * dir);
    }
    halo /= 15.2;
    vec3 glow = (1.0 - exp(-1.4 * halo)) * params.z * 0.75;
    colour = colour * body + back * (1.0 - 0.95 * body);
    colour += glow * (1.0 - 0.7 * body);
    colour += (hash1(1.3 * p) - 0.5) / 255.0;
    result = vec4(colour, 1.0);
}
#endif

#ifdef watercolour_fragment
float coverAt(vec2 q) {
    vec3 a = inkAt(q);
    return smoothstep(0.02, 0.11, a.r + a.g + a.b);
}
void watercolour_fragment() {
    vec2 p = uv * view.xy;
    float grain = params.z, edges = params.w;
    vec3 a = inkAt(p);
    float total = a.r + a.g + a.b;
    float cover = smoothstep(0.02, 0.11, total);
    const float e = 3.0;
    float cx = coverAt(p + vec2(e, 0.0)) - coverAt(p - vec2(e, 0.0));
    float cy = coverAt(p + vec2(0.0, e)) - coverAt(p - vec2(0.0, e));
    float rim = smoothstep(0.08, 0.7, length(vec2(cx, cy)));
    vec3 tx3 = inkAt(p + vec2(e, 0.0)) - inkAt(p - vec2(e, 0.0));
    vec3 ty3 = inkAt(p + vec2(0.0, e)) - inkAt(p - vec2(0.0, e));
    float tx = tx3.r + tx3.g + tx3.b, ty = ty3.r + ty3.g + ty3.b;
    float inner = smoothstep(0.05, 0.4, length(vec2(tx, ty))) * cover;
    float tooth = fbm(0.45 * p) - 0.5;
    float fibres = noise(vec2(0.9 * p.x, 0.12 * p.y)) - 0.5;
    float settle = 1.0 + grain * (1.1 * tooth + 0.3 * fibres);
    vec3 paper = centreColour.rgb * (1.0 - 0.06 * grain * (0.5 - tooth) - 0.025 * fibres * grain);
    vec3 tint = a / max(total, 0.001);
    vec3 body = a * cover + 0.05 * tint * cover;
    vec3 pigment = body * settle * (1.0 + edges * (1.3 * rim + 0.5 * inner)) * 2.6;
    vec3 colour = paper * exp(-pigment);
    colour *= 1.0 - 0.07 * cover * (fbm(0.01 * p + 3.3) - 0.5);
    colour += (hash1(1.7 * p) - 0.5) / 255.0;
    result = vec4(colour, 1.0);
}
#endif
)";

} // namespace tessaly
