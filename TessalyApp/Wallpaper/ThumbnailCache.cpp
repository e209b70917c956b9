#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/Graphics/Resample.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"

#include <chrono>
#include <filesystem>
#include <optional>

#include <malloc.h>

namespace tessaly {

namespace fs = std::filesystem;

namespace {
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The centre of `picture` with the shape of `fill`, resampled to fill it; the picture as it is
// when it cannot be (the canvas then scales it where it is drawn).
ThumbnailCache::Image filled(platform::Bitmap picture, ThumbnailCache::Fill fill) {
    if (fill.width <= 0 || fill.height <= 0 || picture.isEmpty() ||
        (picture.width() == fill.width && picture.height() == fill.height))
        return std::make_shared<const platform::Bitmap>(std::move(picture));
    const double scale = std::max(double(fill.width) / picture.width(), double(fill.height) / picture.height());
    const double width = fill.width / scale, height = fill.height / scale;
    const platform::Rect part{(picture.width() - width) / 2, (picture.height() - height) / 2, width, height};
    auto sized = platform::resampled(picture, part, {0, 0, double(fill.width), double(fill.height)}, fill.width, fill.height);
    if (!sized) return std::make_shared<const platform::Bitmap>(std::move(picture));
    return std::make_shared<const platform::Bitmap>(std::move(*sized));
}
} // namespace

ThumbnailCache::ThumbnailCache(platform::MainLoop* loop, std::shared_ptr<platform::IsolatedDecoder> decoder,
                               std::shared_ptr<FilePresence> presence, std::int64_t costLimit)
    : mLoop(loop), mDecoder(std::move(decoder)), mPresence(std::move(presence)), mCostLimit(costLimit) {
    platform::verify(mDecoder != nullptr, "a thumbnail cache needs a picture decoder");
    platform::verify(mPresence != nullptr, "a thumbnail cache needs a file presence to ask");
}

// The queue is let go without waiting for it: the decode under way ends by itself (within the
// decoder program's time limit) and finds no cache; what waits behind it is skipped.
ThumbnailCache::~ThumbnailCache() = default;

std::shared_ptr<ThumbnailCache> ThumbnailCache::make(platform::MainLoop* loop,
                                                     std::shared_ptr<platform::IsolatedDecoder> decoder,
                                                     std::shared_ptr<FilePresence> presence,
                                                     std::int64_t costLimit) {
    return std::shared_ptr<ThumbnailCache>(
        new ThumbnailCache(loop, std::move(decoder), std::move(presence), costLimit));
}

ThumbnailCache::Image ThumbnailCache::decode(platform::IsolatedDecoder& decoder, const WallpaperSource& source,
                                             int maxPixels, Fill fill) {
    try {
        if (source.kind == WallpaperSource::Kind::video)
            return filled(decoder.decodeVideoFrameFile(source.url, maxPixels), fill);
        return filled(decoder.decodeFile(source.stillURL(), {.maxPixelSize = maxPixels,
                                                                    // Cairo's own layout: drawn as they are, never converted.
                                                                    .layout = platform::PixelLayout::bgra,
                                                                    .alphaMode = platform::AlphaMode::premultiplied}),
                      fill);
    } catch (const platform::ImageError&) {
        return nullptr; // remembered as a failure: the tile keeps its placeholder
    }
}

ThumbnailCache::Stamp ThumbnailCache::stampOf(const WallpaperSource& source) const {
    // Asked on a worker (FilePresence): a file on a share that hangs gives no stamp meanwhile.
    const auto status = mPresence->status(source.stillURL());
    if (!status || !status->exists) return {};
    return {status->size, status->modified};
}

std::string ThumbnailCache::keyOf(const WallpaperSource& source, int maxPixels, Fill fill) {
    auto key = source.url.string() + "#" + std::to_string(maxPixels) + "#";
    if (fill.width > 0 && fill.height > 0) key += std::to_string(fill.width) + "x" + std::to_string(fill.height);
    return key;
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
    // A failure costs what remembering it takes: thousands of unreadable thumbnails stay bounded too.
    const std::int64_t cost =
        image ? std::int64_t(image->bytesPerRow()) * image->height() : std::int64_t(key.size() + sizeof(Entry)) * 2;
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
        mFreedSinceTrim += entry->second.cost;
        mEntries.erase(entry);
        use = mUses.erase(use);
    }
    if (mFreedSinceTrim >= kTrimAfterBytes) {
        mFreedSinceTrim = 0;
        trimSoon();
    }
}

void ThumbnailCache::trimSoon() {
    // The pictures were made on the decoding queue, in its thread's malloc arena, which keeps what
    // is freed for reuse (scattered between pictures still kept, a scroll through thousands grows
    // it by hundreds of megabytes): its free pages go back to the system, on the queue, where the
    // walk through the arenas costs no frame.
    if (!mQueue) {
        malloc_trim(0);
        return;
    }
    mQueue->async([] { malloc_trim(0); });
}

ThumbnailCache::Image ThumbnailCache::imageNow(const WallpaperSource& source, int maxPixels, Fill fill) {
    const auto key = keyOf(source, maxPixels, fill);
    const auto stamp = stampOf(source);
    if (const auto* entry = lookup(key, stamp)) return entry->image;
    auto image = decode(*mDecoder, source, maxPixels, fill);
    store(key, image, stamp);
    return image;
}

ThumbnailCache::Image ThumbnailCache::image(const WallpaperSource& source, int maxPixels, Fill fill) {
    if (!mLoop) return imageNow(source, maxPixels, fill);
    const auto key = keyOf(source, maxPixels, fill);
    const auto stamp = stampOf(source);
    if (const auto* entry = lookup(key, stamp)) return entry->image;
    if (const auto running = mDecoding.find(key); running != mDecoding.end() && running->second.stamp == stamp) {
        running->second.cancelled->store(false);
        return nullptr;
    }
    const Decoding decoding{stamp};
    mDecoding[key] = decoding;
    startDecode(key, source, maxPixels, fill, decoding);
    return nullptr;
}

void ThumbnailCache::startDecode(const std::string& key, const WallpaperSource& source, int maxPixels, Fill fill,
                                 const Decoding& decoding) {
    if (!mQueue) mQueue = std::make_unique<platform::SerialWorker>("tessaly.thumbnails", platform::SerialWorkerEnd::leaveWork);
    std::weak_ptr<ThumbnailCache> weak = weak_from_this();
    // The decode may finish after the loop has ended (the queue is never waited for): the answer
    // is posted through a handle, which drops it then.
    mQueue->async([weak, loop = mLoop->handle(), decoder = mDecoder, key, source, maxPixels, fill, decoding] {
        // The cache has gone (the application quits): nothing is read for it any more.
        if (weak.expired()) return;
        const bool skipped = decoding.cancelled->load();
        auto image = skipped ? nullptr : decode(*decoder, source, maxPixels, fill);
        loop.async([weak, key, source, maxPixels, fill, image = std::move(image), decoding, skipped] {
            auto self = weak.lock();
            if (!self) return;
            const auto running = self->mDecoding.find(key);
            if (running == self->mDecoding.end() || running->second.cancelled != decoding.cancelled) return;
            if (skipped) {
                // Asked for again after it was skipped: its turn comes anew.
                if (!decoding.cancelled->load()) self->startDecode(key, source, maxPixels, fill, decoding);
                else self->mDecoding.erase(running);
                return;
            }
            self->mDecoding.erase(running);
            self->store(key, image, decoding.stamp);
            self->mRevision = self->mRevision + 1;
        });
    });
}

void ThumbnailCache::cancel(const WallpaperSource& source, int maxPixels, Fill fill) {
    const auto running = mDecoding.find(keyOf(source, maxPixels, fill));
    if (running != mDecoding.end()) running->second.cancelled->store(true);
}

bool ThumbnailCache::contains(const WallpaperSource& source, int maxPixels, Fill fill) {
    const auto found = mEntries.find(keyOf(source, maxPixels, fill));
    return found != mEntries.end() && found->second.image && found->second.stamp == stampOf(source);
}

bool ThumbnailCache::containsAnyFill(const WallpaperSource& source, int maxPixels) {
    const auto prefix = keyOf(source, maxPixels, {});
    std::optional<Stamp> stamp;
    for (auto entry = mEntries.lower_bound(prefix); entry != mEntries.end() && entry->first.starts_with(prefix); ++entry) {
        if (!entry->second.image) continue;
        if (!stamp) stamp = stampOf(source);
        if (entry->second.stamp == *stamp) return true;
    }
    return false;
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
