#include "TessalyEngine/Overlay/SoftwareSpriteRenderer.hpp"

#include "Platform/Windowing/PixelLayer.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyEngine/Core/ShaderMath.hpp"
#include "TessalyEngine/Overlay/SpriteDamage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessaly {
namespace {

using namespace platform;

using shader::clamp01;
using shader::mix;
using shader::smoothstep;

float length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

// Distance from (x, y) to the segment from (0, -reach) to (0, reach).
float segmentDistance(float x, float y, float reach) {
    return length(x, y - std::clamp(y, -reach, reach));
}

// The outline of a water drop (see the sprite shader): q is the position in half sizes with the
// outline widened towards +y, d the distance in outline units, body the filled part.
void dropOutline(float px, float py, Float2 hs, float k, float& qx, float& qy, float& d, float& body) {
    qx = px / hs.x;
    qy = py / hs.y;
    const float sag = std::floor(k) * 0.1f;
    qx /= std::max(1.0f + (0.16f + sag) * qy, 0.2f);
    const float a = (qx == 0 && qy == 0) ? 0.0f : std::atan2(qy, qx);
    const float seed = (k - std::floor(k)) * 40.0f;
    const float lumps = 1.0f + 0.07f * std::sin(3.0f * a + seed) + 0.04f * std::sin(5.0f * a + 1.7f * seed);
    d = length(qx, qy) / lumps;
    body = 1.0f - smoothstep(0.86f, 1.0f, d);
}

// A premultiplied colour.
struct Premultiplied {
    float r = 0, g = 0, b = 0, a = 0;
};

// The colour the sprite shader gives the point `(px, py)` of a sprite's quad (local points, +y
// along the axis), without a captured screen.
Premultiplied shade(const Sprite& sprite, float px, float py) {
    const Float2 hs = sprite.halfSize;
    const float s = sprite.params.x;
    const float k = sprite.params.y;
    const Float4 color = sprite.color;
    if (s > 8.5f) return {0, 0, 0, color.w};
    if (s > 7.5f) {
        float qx, qy, d, body;
        dropOutline(px, py, hs, k, qx, qy, d, body);
        const float alpha = color.w * 0.08f * body;
        return {0.86f * alpha, 0.91f * alpha, alpha, alpha};
    }
    float coverage = 0;
    float halo = 0;
    if (s < 0.5f) {
        const float r = hs.x;
        const float d = segmentDistance(px, py, std::max(hs.y - r, 0.0f)) - r;
        const float core = clamp01(0.5f - d);
        const float along = clamp01(py / hs.y * 0.5f + 0.5f);
        coverage = core * mix(0.45f, 1.0f, along * along);
        halo = (1 - smoothstep(0, 1.5f, d)) * (1 - core) * k;
    } else if (s < 1.5f) {
        const float d = length(px / hs.x, py / hs.y);
        coverage = 1 - smoothstep(1 - std::clamp(k, 0.05f, 1.0f), 1, d);
    } else if (s < 2.5f) {
        const float d = length(px / hs.x, py / hs.y);
        coverage = smoothstep(0.55f, 0.8f, d) * (1 - smoothstep(0.85f, 1, d));
    } else if (s < 3.5f) {
        const float ex = hs.x - std::abs(px);
        const float ey = hs.y - std::abs(py);
        coverage = (ex >= 0 ? 1.0f : 0.0f) * clamp01(ey + 0.5f);
    } else if (s > 4.5f) {
        float qx, qy, d, body;
        dropOutline(px, py, hs, k, qx, qy, d, body);
        if (s < 5.5f)
            coverage = body;
        else if (s < 6.5f)
            coverage = body * smoothstep(0.5f, 0.95f, d) * smoothstep(-0.15f, 0.7f, qy - 0.35f * qx);
        else
            coverage = body * smoothstep(0.55f, 0.9f, d) * smoothstep(0.1f, 0.8f, qy + 0.6f * qx) *
                       (1 - smoothstep(0.92f, 1, d));
    } else {
        const float r = hs.x;
        const float d = segmentDistance(px, py, std::max(hs.y - r, 0.0f));
        const float inner = std::min(r * (1 - clamp01(k)), r - 0.75f);
        const float t = 1 - smoothstep(inner, r + 0.25f, d);
        coverage = t * t;
    }
    const float alpha = color.w * coverage;
    const float rim = color.w * halo * 0.35f;
    return {color.x * alpha + 0.07f * rim, color.y * alpha + 0.11f * rim, color.z * alpha + 0.20f * rim,
            alpha + rim};
}

std::uint8_t toByte(float value) {
    return std::uint8_t(std::min(value, 255.0f) + 0.5f);
}

// Premultiplied `source` over the BGRA pixel at `pixel`, as the GPU blends into an 8-bit target.
[[gnu::always_inline]] inline void blend(std::uint8_t* pixel, Premultiplied source) {
    source.r = clamp01(source.r), source.g = clamp01(source.g), source.b = clamp01(source.b);
    source.a = clamp01(source.a);
    if (source.a <= 0 && source.r <= 0 && source.g <= 0 && source.b <= 0) return;
    const float keep = 1 - source.a;
    pixel[0] = toByte(source.b * 255 + float(pixel[0]) * keep);
    pixel[1] = toByte(source.g * 255 + float(pixel[1]) * keep);
    pixel[2] = toByte(source.r * 255 + float(pixel[2]) * keep);
    pixel[3] = toByte(source.a * 255 + float(pixel[3]) * keep);
}

// What a disc sprite needs to shade its pixels: its point (u, v) in half sizes is linear in the
// pixel's offset from the centre, its coverage ramps from 1 at `edge` to 0 at 1.
struct DiscShading {
    float ux, uy, vx, vy;
    float edge, ramp;
    float inverseScaleX;
    float centreX;
    Float4 color;

    // The disc's alpha at column x of a row whose (u, v) at the centre's column are (u0, v0): 0
    // outside the ellipse, `color.w` inside `edge`.
    float alphaAt(int x, float u0, float v0) const {
        const float dx = (float(x) + 0.5f) * inverseScaleX - centreX;
        const float u = dx * ux + u0, v = dx * vx + v0;
        const float squared = u * u + v * v;
        if (!(squared < 1)) return 0;
        const float t = squared <= edge * edge ? 0.0f : std::min((std::sqrt(squared) - edge) * ramp, 1.0f);
        return color.w * (1 - t * t * (3 - 2 * t));
    }
};

#if defined(__SSE2__)
// Four pixels of a disc's row from column x: each lane computes what DiscShading::alphaAt and
// blend compute for its pixel, in the same order of operations, so the pixels come out the
// same as one at a time.
void blendDiscQuad(std::uint8_t* pixels, int x, const DiscShading& disc, float u0, float v0) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1);
    const __m128 column = _mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3)), _mm_set1_ps(0.5f));
    const __m128 dx = _mm_sub_ps(_mm_mul_ps(column, _mm_set1_ps(disc.inverseScaleX)), _mm_set1_ps(disc.centreX));
    const __m128 u = _mm_add_ps(_mm_mul_ps(dx, _mm_set1_ps(disc.ux)), _mm_set1_ps(u0));
    const __m128 v = _mm_add_ps(_mm_mul_ps(dx, _mm_set1_ps(disc.vx)), _mm_set1_ps(v0));
    const __m128 squared = _mm_add_ps(_mm_mul_ps(u, u), _mm_mul_ps(v, v));
    const __m128 inside = _mm_cmplt_ps(squared, one);
    if (_mm_movemask_ps(inside) == 0) return;
    const __m128 flat = _mm_cmple_ps(squared, _mm_set1_ps(disc.edge * disc.edge));
    __m128 t = _mm_min_ps(_mm_mul_ps(_mm_sub_ps(_mm_sqrt_ps(squared), _mm_set1_ps(disc.edge)), _mm_set1_ps(disc.ramp)), one);
    t = _mm_andnot_ps(flat, t);
    const __m128 smooth = _mm_mul_ps(_mm_mul_ps(t, t), _mm_sub_ps(_mm_set1_ps(3), _mm_mul_ps(_mm_set1_ps(2), t)));
    const __m128 alpha = _mm_and_ps(inside, _mm_mul_ps(_mm_set1_ps(disc.color.w), _mm_sub_ps(one, smooth)));
    // Premultiplied BGRA per pixel, clamped as blend clamps it.
    const __m128 colour = _mm_setr_ps(disc.color.z, disc.color.y, disc.color.x, 1);
    const __m128i zeroes = _mm_setzero_si128();
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i low = _mm_unpacklo_epi8(packed, zeroes), high = _mm_unpackhi_epi8(packed, zeroes);
    const __m128i wide[4] = {_mm_unpacklo_epi16(low, zeroes), _mm_unpackhi_epi16(low, zeroes),
                             _mm_unpacklo_epi16(high, zeroes), _mm_unpackhi_epi16(high, zeroes)};
    __m128i out[4];
    const auto one4 = [&](int i, __m128 a) {
        const __m128 source = _mm_min_ps(_mm_max_ps(_mm_mul_ps(colour, a), zero), one);
        const __m128 keep = _mm_sub_ps(one, _mm_shuffle_ps(source, source, _MM_SHUFFLE(3, 3, 3, 3)));
        const __m128 blended = _mm_add_ps(_mm_mul_ps(source, _mm_set1_ps(255)),
                                          _mm_mul_ps(_mm_cvtepi32_ps(wide[i]), keep));
        out[i] = _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(blended, _mm_set1_ps(255)), _mm_set1_ps(0.5f)));
    };
    one4(0, _mm_shuffle_ps(alpha, alpha, _MM_SHUFFLE(0, 0, 0, 0)));
    one4(1, _mm_shuffle_ps(alpha, alpha, _MM_SHUFFLE(1, 1, 1, 1)));
    one4(2, _mm_shuffle_ps(alpha, alpha, _MM_SHUFFLE(2, 2, 2, 2)));
    one4(3, _mm_shuffle_ps(alpha, alpha, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128i result = _mm_packus_epi16(_mm_packs_epi32(out[0], out[1]), _mm_packs_epi32(out[2], out[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), result);
}
#endif

// Draws a disc sprite (the snow's flakes) into rows y0..y1 and columns x0..x1 of `target`: only
// the pixels of each row the ellipse reaches are visited, found by solving for the row's edges,
// four at a time where the processor can. A pixel's colour depends on its place alone, not on
// the clip, so a frame drawn in parts equals one drawn whole.
void drawDisc(const Sprite& sprite, Bitmap& target, float scaleX, float scaleY, int x0, int x1,
              int y0, int y1, float sideX, float sideY, float alongX, float alongY) {
    const float hx = sprite.halfSize.x, hy = sprite.halfSize.y;
    if (!(hx != 0 && hy != 0)) return;
    const float edge = 1 - std::clamp(sprite.params.y, 0.05f, 1.0f);
    const DiscShading disc{.ux = sideX / hx,
                           .uy = sideY / hx,
                           .vx = alongX / hy,
                           .vy = alongY / hy,
                           .edge = edge,
                           .ramp = 1 / (1 - edge),
                           .inverseScaleX = 1 / scaleX,
                           .centreX = sprite.center.x,
                           .color = sprite.color};
    const float a = disc.ux * disc.ux + disc.vx * disc.vx;
    if (!(a > 0)) return;
    for (int y = y0; y < y1; ++y) {
        const float dy = (float(y) + 0.5f) / scaleY - sprite.center.y;
        const float u0 = dy * disc.uy, v0 = dy * disc.vy;
        // u^2 + v^2 < 1 between the two roots of a dx^2 + 2 b dx + c = 0.
        const float b = disc.ux * u0 + disc.vx * v0;
        const float c = u0 * u0 + v0 * v0 - 1;
        const float discriminant = b * b - a * c;
        if (!(discriminant > 0)) continue;
        const float root = std::sqrt(discriminant);
        const float left = (sprite.center.x + (-b - root) / a) * scaleX - 0.5f;
        const float right = (sprite.center.x + (-b + root) / a) * scaleX - 0.5f;
        // A pixel each way more than the edges: rounding never leaves out one the test takes.
        const int first = std::max(x0, int(std::floor(std::max(left, float(x0)))) - 1);
        const int last = std::min(x1, int(std::ceil(std::min(right, float(x1)))) + 2);
        auto* row = target.row(y).data();
        int x = first;
#if defined(__SSE2__)
        for (; x + 4 <= last; x += 4) blendDiscQuad(row + std::size_t(x) * 4, x, disc, u0, v0);
#endif
        for (; x < last; ++x) {
            const float alpha = disc.alphaAt(x, u0, v0);
            if (alpha > 0)
                blend(row + std::size_t(x) * 4,
                      {disc.color.x * alpha, disc.color.y * alpha, disc.color.z * alpha, alpha});
        }
    }
}

// Draws an upright box sprite (the snow lying on windows) into rows y0..y1 and columns x0..x1 of
// `target`: hard across, so each row is one colour over the columns inside it, which shade()
// would give each of them.
void drawUprightBox(const Sprite& sprite, Bitmap& target, float scaleX, float scaleY, int x0, int x1,
                    int y0, int y1) {
    const float halfWidth = sprite.halfSize.x, halfHeight = sprite.halfSize.y;
    const float padX = std::abs(halfWidth), padY = std::abs(halfHeight) + 0.5f;
    const Float4 color = sprite.color;
    for (int y = y0; y < y1; ++y) {
        const float dy = (float(y) + 0.5f) / scaleY - sprite.center.y;
        if (std::abs(dy) > padY) continue;
        const float alpha = color.w * clamp01(halfHeight - std::abs(dy) + 0.5f);
        const Premultiplied source{color.x * alpha, color.y * alpha, color.z * alpha, alpha};
        auto* row = target.row(y).data();
        for (int x = x0; x < x1; ++x) {
            const float dx = (float(x) + 0.5f) / scaleX - sprite.center.x;
            if (std::abs(dx) > padX || halfWidth - std::abs(dx) < 0) continue;
            blend(row + std::size_t(x) * 4, source);
        }
    }
}

// Draws one sprite into the part of `target` inside `clip`: every pixel whose centre lies in the
// sprite's quad is shaded and blended.
void drawSprite(const Sprite& sprite, Bitmap& target, float scaleX, float scaleY, const PixelBox& box,
                const PixelRect& clip) {
    const int x0 = std::max(clip.x, int(std::floor(box.left)));
    const int x1 = std::min(clip.x + clip.width, int(std::ceil(box.right)));
    const int y0 = std::max(clip.y, int(std::floor(box.top)));
    const int y1 = std::min(clip.y + clip.height, int(std::ceil(box.bottom)));
    if (x0 >= x1 || y0 >= y1) return;
    // Local coordinates: p = centre + side * x + axis * y, side = (axis.y, -axis.x).
    const Float2 axis = sprite.axis;
    const float lengthSquared = axis.x * axis.x + axis.y * axis.y;
    if (!(lengthSquared > 0)) return;
    const float sideX = axis.y / lengthSquared, sideY = -axis.x / lengthSquared;
    const float alongX = axis.x / lengthSquared, alongY = axis.y / lengthSquared;
    // Snow is mostly discs: drawn without the other shapes' branches, and nothing shows outside
    // the ellipse.
    if (sprite.params.x > 0.5f && sprite.params.x < 1.5f) {
        drawDisc(sprite, target, scaleX, scaleY, x0, x1, y0, y1, sideX, sideY, alongX, alongY);
        return;
    }
    // Outside the ink padding the shape leaves no colour (nor does the shader, whose quad
    // reaches further).
    const Float2 extent = spriteExtent(sprite.params);
    if (sprite.params.x > 2.5f && sprite.params.x < 3.5f && axis.x == 0 && axis.y == 1) {
        drawUprightBox(sprite, target, scaleX, scaleY, x0, x1, y0, y1);
        return;
    }
    const Float2 padding = spriteInkPadding(sprite.params);
    const float padX = std::abs(sprite.halfSize.x) * extent.x + padding.x;
    const float padY = std::abs(sprite.halfSize.y) * extent.y + padding.y;
    for (int y = y0; y < y1; ++y) {
        const float dy = (float(y) + 0.5f) / scaleY - sprite.center.y;
        auto* row = target.row(y).data();
        for (int x = x0; x < x1; ++x) {
            const float dx = (float(x) + 0.5f) / scaleX - sprite.center.x;
            const float lx = dx * sideX + dy * sideY;
            const float ly = dx * alongX + dy * alongY;
            if (std::abs(lx) > padX || std::abs(ly) > padY) continue;
            blend(row + std::size_t(x) * 4, shade(sprite, lx, ly));
        }
    }
}

void clearRect(Bitmap& target, const PixelRect& rect) {
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        std::memset(target.row(y).data() + std::size_t(rect.x) * 4, 0, std::size_t(rect.width) * 4);
}

std::uint64_t hashOf(const Sprite& sprite) {
    std::uint64_t words[6];
    std::memcpy(words, &sprite, sizeof(words));
    std::uint64_t hash = 0x9E3779B97F4A7C15ull;
    for (const auto word : words) {
        hash ^= word;
        hash *= 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    }
    return hash;
}

bool sameBytes(const Sprite& a, const Sprite& b) {
    return std::memcmp(&a, &b, sizeof(Sprite)) == 0;
}

} // namespace

void SoftwareSpriteRenderer::drawSprites(std::span<const Sprite> sprites, Bitmap& target,
                                         Float2 viewSize, const PixelRect& clip) {
    const float scaleX = float(target.width()) / viewSize.x;
    const float scaleY = float(target.height()) / viewSize.y;
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX <= 0 || scaleY <= 0) return;
    const PixelRect inside{.x = std::max(clip.x, 0),
                           .y = std::max(clip.y, 0),
                           .width = std::min(clip.x + clip.width, target.width()) - std::max(clip.x, 0),
                           .height = std::min(clip.y + clip.height, target.height()) - std::max(clip.y, 0)};
    if (inside.width <= 0 || inside.height <= 0) return;
    for (const auto& sprite : sprites)
        if (const auto box = spriteInkBox(sprite, scaleX, scaleY))
            drawSprite(sprite, target, scaleX, scaleY, *box, inside);
}

bool SoftwareSpriteRenderer::preferred(const WindowServer* server,
                                       const std::shared_ptr<GpuDevice>& device) {
    if (const char* choice = std::getenv("TESSALY_WEATHER_SPRITES")) {
        if (std::string_view(choice) == "cpu") return true;
        if (std::string_view(choice) == "gpu") return false;
    }
    return !device && server && server->prefersCpuFrames();
}

std::optional<Bitmap> SoftwareSpriteRenderer::renderImage(std::span<const Sprite> sprites, Float2 viewSize,
                                                          float scale, ClearColor background) {
    const float width = std::floor(scale * viewSize.x);
    const float height = std::floor(scale * viewSize.y);
    if (!(width >= 1 && height >= 1 && width <= 65536 && height <= 65536)) return std::nullopt;
    Bitmap picture{static_cast<int>(width), static_cast<int>(height)};
    const float alpha = clamp01(float(background.alpha));
    picture.fill({toByte(clamp01(float(background.red)) * alpha * 255),
                  toByte(clamp01(float(background.green)) * alpha * 255),
                  toByte(clamp01(float(background.blue)) * alpha * 255), toByte(alpha * 255)});
    drawSprites(sprites, picture, viewSize, {0, 0, picture.width(), picture.height()});
    return picture;
}

void SoftwareSpriteRenderer::setBackdrop(std::shared_ptr<const Bitmap> backdrop) {
    if (backdrop && backdrop->isEmpty()) backdrop = nullptr;
    if (backdrop == mBackdrop) return;
    mBackdrop = std::move(backdrop);
    reset();
}

void SoftwareSpriteRenderer::clear(Bitmap& target, const PixelRect& rect) const {
    if (!mBackdrop) {
        clearRect(target, rect);
        return;
    }
    const Bitmap& source = *mBackdrop;
    const bool same = source.width() == target.width() && source.height() == target.height();
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        auto* out = target.row(y).data() + std::size_t(rect.x) * 4;
        if (same) {
            std::memcpy(out, source.row(y).data() + std::size_t(rect.x) * 4, std::size_t(rect.width) * 4);
            continue;
        }
        const int sy = std::min(source.height() - 1, int(std::int64_t(y) * source.height() / target.height()));
        const auto* in = source.row(sy).data();
        for (int x = rect.x; x < rect.x + rect.width; ++x, out += 4) {
            const int sx = std::min(source.width() - 1, int(std::int64_t(x) * source.width() / target.width()));
            std::memcpy(out, in + std::size_t(sx) * 4, 4);
        }
    }
}

void SoftwareSpriteRenderer::reset() {
    mLayer.reset();
    mShown.clear();
    mShownKeys.clear();
}

bool SoftwareSpriteRenderer::markChanges(std::span<const Sprite> sprites, TileCoverage& damage,
                                         float scaleX, float scaleY) {
    // Pair each sprite with an equal one of the frame on show (whose keys are kept from its
    // draw), first with first.
    mMatch.assign(sprites.size(), -1);
    for (std::size_t a = 0, b = 0; a < mKeys.size() && b < mShownKeys.size();) {
        if (mKeys[a].first < mShownKeys[b].first) {
            ++a;
        } else if (mShownKeys[b].first < mKeys[a].first) {
            ++b;
        } else {
            if (sameBytes(sprites[mKeys[a].second], mShown[mShownKeys[b].second]))
                mMatch[mKeys[a].second] = std::int32_t(mShownKeys[b].second);
            ++a, ++b;
        }
    }
    // A kept sprite must keep its place among the other kept ones, or where two overlap the
    // other would now lie on top: keep only pairs in the same order in both frames.
    mShownKept.assign(mShown.size(), 0);
    std::int32_t last = -1;
    for (auto& match : mMatch) {
        if (match < 0) continue;
        if (match > last) {
            last = match;
            mShownKept[std::size_t(match)] = 1;
        } else {
            match = -1;
        }
    }
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        if (mMatch[i] >= 0) continue;
        const auto box = spriteInkBox(sprites[i], scaleX, scaleY);
        if (!box) return false;
        damage.mark(*box);
    }
    for (std::size_t i = 0; i < mShown.size(); ++i) {
        if (mShownKept[i]) continue;
        const auto box = spriteInkBox(mShown[i], scaleX, scaleY);
        if (!box) return false;
        damage.mark(*box);
    }
    return true;
}

void SoftwareSpriteRenderer::draw(std::span<const Sprite> sprites, PixelLayer& layer, Float2 viewSize) {
    Bitmap& target = layer.pixels();
    if (target.isEmpty()) layer.setSize(1, 1);
    const int width = target.width(), height = target.height();
    const float scaleX = float(width) / viewSize.x;
    const float scaleY = float(height) / viewSize.y;
    const bool usable = std::isfinite(scaleX) && std::isfinite(scaleY) && scaleX > 0 && scaleY > 0;
    const bool known = usable && mLayer.lock().get() == &layer && width == mWidth && height == mHeight &&
                       viewSize == mViewSize && layer.presentedFrames() > 0;
    mLayer = layer.weak_from_this();
    mWidth = width, mHeight = height, mViewSize = viewSize;
    const PixelRect whole{0, 0, width, height};

    // The sprites' keys, sorted: what tells the next frame which sprites stayed the same.
    mKeys.resize(sprites.size());
    for (std::size_t i = 0; i < sprites.size(); ++i) mKeys[i] = {hashOf(sprites[i]), std::uint32_t(i)};
    std::sort(mKeys.begin(), mKeys.end());
    auto damage = TileCoverage::make(width, height, kTileSize);
    if (!known || !markChanges(sprites, damage, scaleX, scaleY)) {
        clear(target, whole);
        drawSprites(sprites, target, viewSize, whole);
        mShown.assign(sprites.begin(), sprites.end());
        std::swap(mShownKeys, mKeys);
        layer.present(std::nullopt);
        return;
    }
    auto rects = rectsOf(damage, kMaximumRects);
    // Which rectangle each tile belongs to: a sprite finds the rectangles it reaches through the
    // tiles under its box.
    mTileRect.assign(damage.tiles.size(), -1);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const auto& rect = rects[i];
        clear(target, rect);
        for (int row = rect.y / kTileSize; row <= (rect.y + rect.height - 1) / kTileSize; ++row)
            std::fill_n(mTileRect.begin() + std::ptrdiff_t(row) * damage.columns + rect.x / kTileSize,
                        (rect.x + rect.width - 1) / kTileSize - rect.x / kTileSize + 1, std::int32_t(i));
    }
    mStamp.assign(rects.size(), -1);
    for (std::size_t i = 0; i < sprites.size() && !rects.empty(); ++i) {
        const auto box = spriteInkBox(sprites[i], scaleX, scaleY);
        if (!box || box->right <= 0 || box->bottom <= 0 || box->left >= float(width) ||
            box->top >= float(height))
            continue;
        const int firstColumn = int(std::max(box->left, 0.0f)) / kTileSize;
        const int lastColumn = std::min(damage.columns - 1, int(std::min(box->right, float(width))) / kTileSize);
        const int firstRow = int(std::max(box->top, 0.0f)) / kTileSize;
        const int lastRow = std::min(damage.rows - 1, int(std::min(box->bottom, float(height))) / kTileSize);
        for (int row = firstRow; row <= lastRow; ++row)
            for (int column = firstColumn; column <= lastColumn; ++column) {
                const auto index = mTileRect[std::size_t(row) * std::size_t(damage.columns) + std::size_t(column)];
                if (index < 0 || mStamp[std::size_t(index)] == std::int32_t(i)) continue;
                mStamp[std::size_t(index)] = std::int32_t(i);
                drawSprite(sprites[i], target, scaleX, scaleY, *box, rects[std::size_t(index)]);
            }
    }
    mShown.assign(sprites.begin(), sprites.end());
    std::swap(mShownKeys, mKeys);
    layer.present(std::move(rects));
}

} // namespace tessaly
