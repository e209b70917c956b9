#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/VideoPlayer.hpp"

#include <chrono>
#include <filesystem>

#include <malloc.h>

namespace tessaly {

namespace fs = std::filesystem;

namespace {
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

ThumbnailCache::ThumbnailCache(platform::MainLoop* loop, std::int64_t costLimit) : mLoop(loop), mCostLimit(costLimit) {}

ThumbnailCache::~ThumbnailCache() { mQueue.reset(); }

std::shared_ptr<ThumbnailCache> ThumbnailCache::make(platform::MainLoop* loop, std::int64_t costLimit) {
    return std::shared_ptr<ThumbnailCache>(new ThumbnailCache(loop, costLimit));
}

ThumbnailCache::Image ThumbnailCache::decode(const WallpaperSource& source, int maxPixels) {
    try {
        if (source.kind == WallpaperSource::Kind::video)
            return std::make_shared<const platform::Bitmap>(platform::VideoPlayer::firstFrame(source.url, maxPixels));
        return std::make_shared<const platform::Bitmap>(
            platform::decodeImageFile(source.stillURL(), {.maxPixelSize = maxPixels,
                                                         // Cairo's own layout: drawn as they are, never converted.
                                                         .layout = platform::PixelLayout::bgra,
                                                         .alphaMode = platform::AlphaMode::premultiplied}));
    } catch (const platform::ImageError&) {
        return nullptr; // remembered as a failure: the tile keeps its placeholder
    } catch (const platform::MediaError&) {
        return nullptr;
    }
}

ThumbnailCache::Stamp ThumbnailCache::stampOf(const WallpaperSource& source) {
    std::error_code error;
    const auto path = source.stillURL();
    const auto size = fs::file_size(path, error);
    if (error) return {};
    const auto modified = fs::last_write_time(path, error);
    if (error) return {};
    return {std::int64_t(size), std::int64_t(modified.time_since_epoch().count())};
}

const ThumbnailCache::Entry* ThumbnailCache::lookup(const std::string& key, const Stamp& stamp) {
    const auto found = mEntries.find(key);
    if (found == mEntries.end()) return nullptr;
    if (found->second.stamp != stamp) {
        mTotalCost -= found->second.cost;
        mUses.erase(found->second.use);
        mEntries.erase(found);
        return nullptr;
    }
    mUses.splice(mUses.begin(), mUses, found->second.use);
    found->second.lastUse = steadySeconds();
    return &found->second;
}

void ThumbnailCache::store(const std::string& key, Image image, Stamp stamp) {
    if (const auto old = mEntries.find(key); old != mEntries.end()) {
        mTotalCost -= old->second.cost;
        mUses.erase(old->second.use);
        mEntries.erase(old);
    }
    const std::int64_t cost = image ? std::int64_t(image->bytesPerRow()) * image->height() : 1;
    const double now = steadySeconds();
    mUses.push_front(key);
    mEntries[key] = {std::move(image), stamp, cost, now, mUses.begin()};
    mTotalCost += cost;
    // Least recently used first, but never a picture something else holds (drawn on screen:
    // dropping it would free nothing and decode it again at the next redraw) or one asked for
    // within the working set's time (decoded and not drawn yet).
    for (auto use = mUses.end(); mTotalCost > mCostLimit && use != mUses.begin();) {
        --use;
        const auto entry = mEntries.find(*use);
        const bool held = entry->second.image && entry->second.image.use_count() > 1;
        if (held || now - entry->second.lastUse < kWorkingSetSeconds) continue;
        mTotalCost -= entry->second.cost;
        mEntries.erase(entry);
        use = mUses.erase(use);
    }
}

ThumbnailCache::Image ThumbnailCache::imageNow(const WallpaperSource& source, int maxPixels) {
    const auto key = source.url.string() + "#" + std::to_string(maxPixels);
    const auto stamp = stampOf(source);
    if (const auto* entry = lookup(key, stamp)) return entry->image;
    auto image = decode(source, maxPixels);
    store(key, image, stamp);
    return image;
}

ThumbnailCache::Image ThumbnailCache::image(const WallpaperSource& source, int maxPixels) {
    if (!mLoop) return imageNow(source, maxPixels);
    const auto key = source.url.string() + "#" + std::to_string(maxPixels);
    const auto stamp = stampOf(source);
    if (const auto* entry = lookup(key, stamp)) return entry->image;
    if (const auto running = mDecoding.find(key); running != mDecoding.end() && running->second.stamp == stamp) {
        running->second.cancelled->store(false);
        return nullptr;
    }
    const Decoding decoding{stamp};
    mDecoding[key] = decoding;
    startDecode(key, source, maxPixels, decoding);
    return nullptr;
}

void ThumbnailCache::startDecode(const std::string& key, const WallpaperSource& source, int maxPixels,
                                 const Decoding& decoding) {
    if (!mQueue) mQueue = std::make_unique<platform::SerialQueue>("tessaly.thumbnails");
    std::weak_ptr<ThumbnailCache> weak = weak_from_this();
    auto* loop = mLoop;
    mQueue->async([weak, loop, key, source, maxPixels, decoding] {
        const bool skipped = decoding.cancelled->load();
        auto image = skipped ? nullptr : decode(source, maxPixels);
        loop->async([weak, key, source, maxPixels, image = std::move(image), decoding, skipped] {
            auto self = weak.lock();
            if (!self) return;
            const auto running = self->mDecoding.find(key);
            if (running == self->mDecoding.end() || running->second.cancelled != decoding.cancelled) return;
            if (skipped) {
                // Asked for again after it was skipped: its turn comes anew.
                if (!decoding.cancelled->load()) self->startDecode(key, source, maxPixels, decoding);
                else self->mDecoding.erase(running);
                return;
            }
            self->mDecoding.erase(running);
            self->store(key, image, decoding.stamp);
            self->mRevision = self->mRevision + 1;
        });
    });
}

void ThumbnailCache::cancel(const WallpaperSource& source, int maxPixels) {
    const auto running = mDecoding.find(source.url.string() + "#" + std::to_string(maxPixels));
    if (running != mDecoding.end()) running->second.cancelled->store(true);
}

bool ThumbnailCache::contains(const WallpaperSource& source, int maxPixels) {
    const auto key = source.url.string() + "#" + std::to_string(maxPixels);
    const auto found = mEntries.find(key);
    return found != mEntries.end() && found->second.image && found->second.stamp == stampOf(source);
}

void ThumbnailCache::releaseUnused() {
    for (auto use = mUses.begin(); use != mUses.end();) {
        const auto entry = mEntries.find(*use);
        if (entry->second.image && entry->second.image.use_count() > 1) {
            ++use;
            continue;
        }
        mTotalCost -= entry->second.cost;
        mEntries.erase(entry);
        use = mUses.erase(use);
    }
    if (mOnRelease) mOnRelease();
    // The pictures were decoded on the cache's queue, whose malloc arena keeps freed memory for
    // reuse: give it back.
    malloc_trim(0);
}

void ThumbnailCache::releaseUnusedSoon() {
    if (!mLoop) {
        releaseUnused();
        return;
    }
    mLoop->async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->releaseUnused();
    });
}

void ThumbnailCache::removeAllObjects() {
    mEntries.clear();
    mUses.clear();
    mTotalCost = 0;
    mDecoding.clear();
}

} // namespace tessaly
