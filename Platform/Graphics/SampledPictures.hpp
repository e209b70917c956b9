#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/Geometry.hpp"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace tessaly::platform {

// Pictures drawn at a scale: resampling them is the costly part of drawing them, and the result
// depends on where the picture lands relative to the device pixels. Each is sampled once into
// device pixels at its place's fraction of a pixel and kept (at most 32 MiB), so drawing it again,
// there or whole pixels away (a scroll), is a copy and gives the same pixels. Entries are pixels
// derived only from the picture and the key and go with the picture, so every view tree drawing
// through one cache shares them safely; each window server keeps one for the windows it shows.
// Safe to use from several threads.
class SampledPictures {
public:
    struct Key {
        std::optional<Rect> source;
        InterpolationQuality quality = InterpolationQuality::high;
        double fractionX = 0, fractionY = 0, width = 0, height = 0;
        bool operator==(const Key&) const = default;
    };

    SampledPictures() = default;
    SampledPictures(const SampledPictures&) = delete;
    SampledPictures& operator=(const SampledPictures&) = delete;

    // The kept sample of `bitmap` for `key`, made most recent; null when none is kept.
    std::shared_ptr<const Bitmap> find(const std::shared_ptr<const Bitmap>& bitmap, const Key& key);
    void insert(const std::shared_ptr<const Bitmap>& bitmap, const Key& key, std::shared_ptr<const Bitmap> picture);
    // Drops the samples of pictures that are gone now, at once rather than at the next draw: for
    // a view full of pictures that has just closed.
    void dropGone();

private:
    static constexpr std::size_t kMaxBytes = std::size_t(32) << 20;
    struct Entry {
        std::weak_ptr<const Bitmap> bitmap;
        Key key;
        std::shared_ptr<const Bitmap> picture;
    };
    std::mutex mMutex;
    std::list<Entry> mEntries;
    std::size_t mBytes = 0;
};

} // namespace tessaly::platform
