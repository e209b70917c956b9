#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyEngine/Overlay/WallpaperSource.hpp"

#include <atomic>
#include <cstdint>
#include <list>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tessaly::platform {
class SerialWorker;
class IsolatedDecoder;
class MainLoop;
} // namespace tessaly::platform

namespace tessaly {

class FilePresence;

// Downscaled pictures of wallpaper sources, decoded once and kept in memory: the first frame of a
// video, the "thumb.jpg" of a scene, a thumbnail of a picture. Entries are keyed by the path and
// the pixel budget, cost their pixel memory, and go least recently used first when the total
// would pass the limit (24 MiB). A failed decode is remembered too, at the cost of its
// bookkeeping. An entry also remembers the
// file's size and modification time, so a new file at the same path (a new desktop picture) is
// decoded again.
//
// Pictures something else holds (drawn on screen) or asked for within the last
// `kWorkingSetSeconds` (decoded for a tile not drawn yet) are not dropped to make room: going
// over the limit by what is on show costs less than decoding the same pictures over and over,
// and dropping a picture that is held frees nothing. Once pictures dropped for room add up to
// 32 MiB, the memory they freed is handed back to the system. releaseUnusedSoon() drops whatever
// nothing else holds and hands the freed memory back too (a gallery that was left).
//
// Pictures are read through the picture decoder it is given (they come from outside: downloads,
// the user's files). With a main loop, pictures decode on a queue of the cache's own: a miss
// answers nothing at once and `revision` rises on the main loop when the picture is ready, so
// views that read it rebuild. Without one (and for off-screen renders, through imageNow)
// decoding happens on the caller's thread. The queue is never waited for: a decode held by a file
// that hangs (each is bounded by the decoder program's time limit) keeps no one from quitting,
// and what was still queued when the cache goes is skipped. Main thread only.
//
// A picture asked for with a `Fill` is also cut and resampled, where it decodes, to exactly that
// many pixels (filling them, centred, as a tile shows it): the main thread then draws it pixel for
// pixel instead of filtering it down at every new size it comes on screen at.
class ThumbnailCache final : public platform::ObservableObject, public std::enable_shared_from_this<ThumbnailCache> {
public:
    using Image = std::shared_ptr<const platform::Bitmap>;
    static constexpr std::int64_t kDefaultCostLimit = 24 * 1024 * 1024;
    static constexpr double kWorkingSetSeconds = 0.25;

    // The pixels a picture fills; none (zero, as `{}` makes it) keeps the decoded picture's own
    // size. No member initialisers, so that `{}` can be a default argument of the class's own
    // functions.
    struct Fill {
        int width;
        int height;
        bool operator==(const Fill&) const = default;
    };

    // `presence` tells whether a picture's file is there, and its size and time, for the entry's
    // stamp.
    static std::shared_ptr<ThumbnailCache> make(platform::MainLoop* loop, std::shared_ptr<platform::IsolatedDecoder> decoder,
                                                std::shared_ptr<FilePresence> presence,
                                                std::int64_t costLimit = kDefaultCostLimit);
    ~ThumbnailCache() override;
    // The picture, at most `maxPixels` on its longer side; none while it decodes or when it cannot
    // be read.
    Image image(const WallpaperSource& source, int maxPixels, Fill fill = {});
    // The same, decoding a miss on the calling thread.
    Image imageNow(const WallpaperSource& source, int maxPixels, Fill fill = {});
    // Whether misses decode on the caller's thread (a cache without a main loop).
    bool decodesOnCaller() const { return mLoop == nullptr; }
    platform::MainLoop* loop() const { return mLoop; }
    // Nothing draws the picture any more (its tile went out of reach): a decode still waiting in
    // the queue is skipped, unless the picture is asked for again before its turn.
    void cancel(const WallpaperSource& source, int maxPixels, Fill fill = {});
    // Whether the picture is decoded and kept; decodes nothing.
    bool contains(const WallpaperSource& source, int maxPixels, Fill fill = {});
    // Whether the picture is kept at any fill (or at none); decodes nothing.
    bool containsAnyFill(const WallpaperSource& source, int maxPixels);
    void removeAllObjects();
    // Drops every picture nothing else holds and returns freed memory to the system: on the main
    // loop's next turn (once the views that are going have gone), or at once without a loop.
    void releaseUnusedSoon();
    // What else to give back when the unused pictures go (such as their sampled copies, which
    // the program's entry hands over from the process's draw caches).
    void setOnRelease(std::function<void()> onRelease) { mOnRelease = std::move(onRelease); }
    int revision() const { return mRevision; }
    std::int64_t totalCost() const { return mTotalCost; }
    std::size_t count() const { return mEntries.size(); }

    // The decoder its pictures are read with.
    const std::shared_ptr<platform::IsolatedDecoder>& decoder() const { return mDecoder; }
    // What it asks whether a picture's file is there: the views that show its pictures ask the same.
    const std::shared_ptr<FilePresence>& presence() const { return mPresence; }

    // Decodes one picture with `decoder`; none when it cannot be read. Any thread.
    static Image decode(platform::IsolatedDecoder& decoder, const WallpaperSource& source, int maxPixels,
                        Fill fill = {});

private:
    ThumbnailCache(platform::MainLoop* loop, std::shared_ptr<platform::IsolatedDecoder> decoder,
                   std::shared_ptr<FilePresence> presence, std::int64_t costLimit);
    struct Stamp {
        std::int64_t size = -1;
        std::int64_t modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        Image image;
        Stamp stamp;
        std::int64_t cost = 1;
        double lastUse = 0; // seconds on the steady clock
        std::list<std::string>::iterator use;
    };
    Stamp stampOf(const WallpaperSource& source) const;
    static std::string keyOf(const WallpaperSource& source, int maxPixels, Fill fill);
    const Entry* lookup(const std::string& key, const Stamp& stamp);
    void store(const std::string& key, Image image, Stamp stamp);
    void releaseUnused();
    // Hands the memory of dropped pictures back to the system.
    void trimSoon();

    platform::MainLoop* mLoop;
    std::shared_ptr<platform::IsolatedDecoder> mDecoder;
    std::shared_ptr<FilePresence> mPresence;
    std::function<void()> mOnRelease;
    std::int64_t mCostLimit;
    std::int64_t mTotalCost = 0;
    // Bytes of pictures dropped since the freed memory was last handed back.
    static constexpr std::int64_t kTrimAfterBytes = std::int64_t(32) << 20;
    std::int64_t mFreedSinceTrim = 0;
    std::map<std::string, Entry> mEntries;
    std::list<std::string> mUses; // most recent first
    struct Decoding {
        Stamp stamp;
        // Set on the main thread, read by the queue when the decode's turn comes.
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    };
    void startDecode(const std::string& key, const WallpaperSource& source, int maxPixels, Fill fill,
                     const Decoding& decoding);
    std::map<std::string, Decoding> mDecoding;
    std::unique_ptr<platform::SerialWorker> mQueue;
    platform::Published<int> mRevision{*this, 0};
};

} // namespace tessaly
