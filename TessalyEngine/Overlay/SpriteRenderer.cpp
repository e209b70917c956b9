#include "TessalyEngine/Overlay/SpriteRenderer.hpp"

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/Drawable.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/GpuBuffer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Overlay/SpritePipeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaly {
namespace {

using namespace platform;

// Bound at buffer index 1 of both stages: view width and height in points, drawable pixels per
// point, and 1 while a backdrop is bound.
struct Uniforms {
    float viewSize[4];
};

// Damage and partial clears are kept in tiles of this many pixels: coarse enough that a frame
// of thousands of flakes comes to a few hundred rectangles, fine enough that light snow over a
// large screen touches a small part of it.
constexpr int kTileSize = 16;
// More rectangles than this are joined across gaps in their rows.
constexpr std::size_t kMaximumRects = 192;
// A texture is cleared whole once the tiles to clear are more than 1 / this of it.
constexpr long kWholeClearShare = 3;
// ... or once they come to more rectangles than this: each scissored clear has a fixed cost that
// on a CPU rasteriser outweighs the pixels (llvmpipe: about 15 us a rectangle against about
// 0.5 ms for a whole 1512 x 982 clear; at full snow 170 rectangles cost 2 ms a frame more than
// one whole clear).
constexpr std::size_t kMaximumClearRects = 32;

RenderPassDescriptor clearingPass(const std::shared_ptr<Texture>& target, ClearColor clear) {
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = LoadAction::clear;
    pass.colorAttachments[0].storeAction = StoreAction::store;
    pass.colorAttachments[0].clearColor = clear;
    return pass;
}

} // namespace

std::shared_ptr<SpriteRenderer> SpriteRenderer::make(std::shared_ptr<GpuDevice> device) {
    auto pipeline = SpritePipeline::shared(std::move(device));
    if (!pipeline) return nullptr;
    return std::make_shared<SpriteRenderer>(std::move(pipeline));
}

SpriteRenderer::SpriteRenderer(std::shared_ptr<SpritePipeline> pipeline)
    : mPipeline(std::move(pipeline)) {}

SpriteRenderer::~SpriteRenderer() = default;

const std::shared_ptr<GpuDevice>& SpriteRenderer::device() const {
    return mPipeline->device();
}

std::size_t SpriteRenderer::bufferLength(int slot) const {
    const auto& buffer = mBuffers.at(static_cast<std::size_t>(slot));
    return buffer ? buffer->length() : 0;
}

std::shared_ptr<GpuBuffer> SpriteRenderer::nextInstanceBuffer(std::span<const Sprite> sprites) {
    mFrame = (mFrame + 1) % kBufferCount;
    auto& buffer = mBuffers[static_cast<std::size_t>(mFrame)];
    const std::size_t need = sprites.size_bytes();
    if (!buffer || buffer->length() < need) {
        // A buffer still held by a frame in flight stays alive with that frame's command buffer.
        buffer = device()->makeBuffer(std::max(2 * need, kMinimumBufferLength));
        if (!buffer) return nullptr;
    }
    if (need > 0) std::memcpy(buffer->contents(), sprites.data(), need);
    return buffer;
}

const std::shared_ptr<Texture>& SpriteRenderer::placeholder() {
    if (!mPlaceholder) {
        auto descriptor = TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, 1, 1, false);
        mPlaceholder = device()->makeTexture(descriptor);
    }
    return mPlaceholder;
}

void SpriteRenderer::encodeSprites(RenderCommandEncoder& encoder, std::span<const Sprite> sprites,
                                   Float2 viewSize, int targetWidth) {
    if (sprites.empty()) return;
    auto instances = nextInstanceBuffer(sprites);
    if (!instances) return;
    const float pixelsPerPoint = viewSize.x > 0 ? float(targetWidth) / viewSize.x : 1.0f;
    const Uniforms uniforms{{viewSize.x, viewSize.y, pixelsPerPoint, mBackdrop ? 1.0f : 0.0f}};
    encoder.setRenderPipelineState(mPipeline->state());
    encoder.setVertexBuffer(instances, 0, 0);
    encoder.setVertexValue(uniforms, 1);
    encoder.setFragmentValue(uniforms, 1);
    encoder.setFragmentTexture(mBackdrop ? mBackdrop : placeholder(), 0);
    encoder.setFragmentSamplerState(mPipeline->backdropSampler(), 0);
    encoder.drawPrimitives(PrimitiveType::triangleStrip, 0, 4, static_cast<int>(sprites.size()));
}

TileCoverage SpriteRenderer::coverageOf(std::span<const Sprite> sprites, Float2 viewSize,
                                        int width, int height) {
    auto coverage = TileCoverage::make(width, height, kTileSize);
    if (sprites.empty()) return coverage;
    const float scaleX = float(width) / viewSize.x;
    const float scaleY = float(height) / viewSize.y;
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX <= 0 || scaleY <= 0) {
        coverage.markAll();
        return coverage;
    }
    for (const auto& sprite : sprites) {
        const auto box = spritePixelBox(sprite, scaleX, scaleY);
        if (!box) {
            // Nothing can be said of where it lands.
            coverage.markAll();
            return coverage;
        }
        coverage.mark(*box);
    }
    return coverage;
}

void SpriteRenderer::draw(std::span<const Sprite> sprites, DrawableLayer& layer, Float2 viewSize) {
    auto drawable = layer.nextDrawable();
    if (!drawable) return;
    const auto& target = drawable->texture();
    if (mLayer.lock().get() != &layer) {
        mLayer = layer.weak_from_this();
        mDrawn.clear();
        mShown.reset();
    }
    std::erase_if(mDrawn, [](const DrawnTarget& drawn) { return drawn.texture.expired(); });
    auto held = std::find_if(mDrawn.begin(), mDrawn.end(), [&](const DrawnTarget& drawn) {
        return drawn.texture.lock() == target;
    });
    auto coverage = coverageOf(sprites, viewSize, target->width(), target->height());
    // A texture drawn before keeps its pixels but for the tiles its last frame reached. Where
    // those are a large part of it or many rectangles, one whole clear costs less than many
    // small ones.
    std::vector<PixelRect> stale;
    if (held != mDrawn.end() && held->coverage.sameSize(coverage)) {
        stale = rectsOf(held->coverage, kMaximumRects);
        long area = 0;
        for (const auto& rect : stale) area += long(rect.width) * rect.height;
        if (stale.size() > kMaximumClearRects || area * kWholeClearShare > long(coverage.width) * coverage.height)
            held = mDrawn.end();
    }
    const bool known = held != mDrawn.end();
    auto pass = clearingPass(target, {0, 0, 0, 0});
    if (known) pass.colorAttachments[0].loadAction = LoadAction::load;
    auto commands = mPipeline->queue()->makeCommandBuffer();
    if (!commands) return;
    auto encoder = commands->makeRenderCommandEncoder(pass);
    if (!encoder) return;
    if (known) encoder->clearRects(stale, {0, 0, 0, 0});
    encodeSprites(*encoder, sprites, viewSize, target->width());
    encoder->endEncoding();
    // What differs from the frame on show: where its sprites were and where these are.
    std::optional<std::vector<PixelRect>> damage;
    if (mShown && mShown->sameSize(coverage)) {
        TileCoverage joined = coverage;
        for (std::size_t i = 0; i < joined.tiles.size(); ++i) joined.tiles[i] |= mShown->tiles[i];
        damage = rectsOf(joined, kMaximumRects);
    }
    commands->present(drawable, std::move(damage));
    commands->commit();
    held = std::find_if(mDrawn.begin(), mDrawn.end(), [&](const DrawnTarget& drawn) {
        return drawn.texture.lock() == target;
    });
    if (held == mDrawn.end()) held = mDrawn.insert(mDrawn.end(), DrawnTarget{.texture = target});
    held->coverage = coverage;
    mShown = std::move(coverage);
}

std::optional<Bitmap> SpriteRenderer::renderImage(std::span<const Sprite> sprites, Float2 viewSize,
                                                  float scale, ClearColor background) {
    const float width = std::floor(scale * viewSize.x);
    const float height = std::floor(scale * viewSize.y);
    // Also keeps NaN and sizes beyond int out of the conversion below.
    if (!(width >= 1 && height >= 1 && width <= 65536 && height <= 65536)) return std::nullopt;
    auto descriptor = TextureDescriptor::texture2D(pixelFormat, int(width), int(height), false);
    descriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
    descriptor.storageMode = StorageMode::shared;
    auto target = device()->makeTexture(descriptor);
    if (!target) return std::nullopt;
    auto commands = mPipeline->queue()->makeCommandBuffer();
    if (!commands) return std::nullopt;
    auto encoder = commands->makeRenderCommandEncoder(clearingPass(target, background));
    if (!encoder) return std::nullopt;
    encodeSprites(*encoder, sprites, viewSize, target->width());
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    return target->readBitmap(AlphaMode::premultiplied);
}

} // namespace tessaly
