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

// How far a drop shape reaches past its half size, in half sizes (as the sprite shader has it):
// 1 for every other shape.
Float2 dropExtent(Float2 params) {
    if (params.x < 4.5f || params.x > 8.5f) return {1, 1};
    constexpr float L = 1.11f;
    const float w = 0.16f + std::floor(params.y) * 0.1f;
    const float y = (std::sqrt(1.0f + 8.0f * w * w * L * L) - 1.0f) / (4.0f * w);
    return {1.01f * (1.0f + w * y) * std::sqrt(L * L - y * y), L};
}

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

SpriteRenderer::Coverage SpriteRenderer::coverageOf(std::span<const Sprite> sprites,
                                                    Float2 viewSize, int width, int height) {
    Coverage coverage{.width = width,
                      .height = height,
                      .columns = (width + kTileSize - 1) / kTileSize,
                      .rows = (height + kTileSize - 1) / kTileSize};
    coverage.tiles.assign(std::size_t(coverage.columns) * std::size_t(coverage.rows), 0);
    if (sprites.empty()) return coverage;
    const float scaleX = float(width) / viewSize.x;
    const float scaleY = float(height) / viewSize.y;
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX <= 0 || scaleY <= 0) {
        std::fill(coverage.tiles.begin(), coverage.tiles.end(), 1);
        return coverage;
    }
    for (const auto& sprite : sprites) {
        // The bounding box of the quad the shader draws, padding included, plus a pixel of
        // rounding each way.
        const Float2 extent = dropExtent(sprite.params);
        const float padX = std::abs(sprite.halfSize.x) * extent.x + 1.5f;
        const float padY = std::abs(sprite.halfSize.y) * extent.y + 1.5f;
        const float reachX = std::abs(sprite.axis.y) * padX + std::abs(sprite.axis.x) * padY;
        const float reachY = std::abs(sprite.axis.x) * padX + std::abs(sprite.axis.y) * padY;
        const float left = (sprite.center.x - reachX) * scaleX - 1;
        const float right = (sprite.center.x + reachX) * scaleX + 1;
        const float top = (sprite.center.y - reachY) * scaleY - 1;
        const float bottom = (sprite.center.y + reachY) * scaleY + 1;
        if (!(std::isfinite(left) && std::isfinite(right) && std::isfinite(top) &&
              std::isfinite(bottom))) {
            // Nothing can be said of where it lands.
            std::fill(coverage.tiles.begin(), coverage.tiles.end(), 1);
            return coverage;
        }
        if (right <= 0 || bottom <= 0 || left >= float(width) || top >= float(height)) continue;
        const int firstColumn = int(std::max(left, 0.0f)) / kTileSize;
        const int lastColumn = std::min(coverage.columns - 1, int(std::min(right, float(width))) / kTileSize);
        const int firstRow = int(std::max(top, 0.0f)) / kTileSize;
        const int lastRow = std::min(coverage.rows - 1, int(std::min(bottom, float(height))) / kTileSize);
        for (int row = firstRow; row <= lastRow; ++row) {
            auto* tiles = coverage.tiles.data() + std::size_t(row) * std::size_t(coverage.columns);
            std::fill(tiles + firstColumn, tiles + lastColumn + 1, 1);
        }
    }
    return coverage;
}

// Runs of covered tiles in each row (joined across gaps of up to `gap` tiles), each run joined
// with the same run in the rows below it; gaps widen until the rectangles are few.
std::vector<PixelRect> SpriteRenderer::rectsOf(const Coverage& coverage) {
    std::vector<PixelRect> rects;
    for (int gap = 0;; gap = gap * 2 + 1) {
        rects.clear();
        // Rectangles still open at the row above, by their first and last column.
        std::vector<std::pair<int, int>> open, runs;
        std::vector<std::size_t> openIndex, runIndex;
        for (int row = 0; row < coverage.rows; ++row) {
            const auto* tiles =
                coverage.tiles.data() + std::size_t(row) * std::size_t(coverage.columns);
            runs.clear();
            for (int column = 0; column < coverage.columns; ++column) {
                if (!tiles[column]) continue;
                if (!runs.empty() && column - runs.back().second - 1 <= gap)
                    runs.back().second = column;
                else
                    runs.emplace_back(column, column);
            }
            runIndex.clear();
            for (const auto& run : runs) {
                const auto found = std::find(open.begin(), open.end(), run);
                if (found != open.end()) {
                    const auto index = openIndex[std::size_t(found - open.begin())];
                    rects[index].height += kTileSize;
                    runIndex.push_back(index);
                } else {
                    runIndex.push_back(rects.size());
                    rects.push_back({.x = run.first * kTileSize,
                                     .y = row * kTileSize,
                                     .width = (run.second - run.first + 1) * kTileSize,
                                     .height = kTileSize});
                }
            }
            std::swap(open, runs);
            std::swap(openIndex, runIndex);
        }
        if (rects.size() <= kMaximumRects || gap >= coverage.columns) break;
    }
    // Tiles at the right and bottom edges reach past the target.
    for (auto& rect : rects) {
        rect.width = std::min(rect.width, coverage.width - rect.x);
        rect.height = std::min(rect.height, coverage.height - rect.y);
    }
    return rects;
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
    if (held != mDrawn.end() && held->coverage.width == coverage.width &&
        held->coverage.height == coverage.height) {
        stale = rectsOf(held->coverage);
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
    if (mShown && mShown->width == coverage.width && mShown->height == coverage.height) {
        Coverage joined = coverage;
        for (std::size_t i = 0; i < joined.tiles.size(); ++i) joined.tiles[i] |= mShown->tiles[i];
        damage = rectsOf(joined);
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
