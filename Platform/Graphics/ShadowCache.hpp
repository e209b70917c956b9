#pragma once

#include <memory>

namespace tessaly::platform {

// The shadows canvases keep between drawings: the blurred masks of the last few shapes and layer
// groups drawn with a shadow, so a shape or group drawn again (a panel under a region redrawn
// frame after frame, equal cards and keys, text over a live picture) costs a composite instead
// of a blur. Made by whoever draws the same picture again and again (a window's host, a window
// server's presenting) and handed to each canvas it makes; a canvas without one blurs each time.
// Masks hold only pixels computed from their key, so any canvas given the cache may use them.
// Canvases on several threads may share one (a mutex guards it).
class ShadowCache {
public:
    ShadowCache();
    ~ShadowCache();
    ShadowCache(const ShadowCache&) = delete;
    ShadowCache& operator=(const ShadowCache&) = delete;

    struct Impl;
    Impl& impl() { return *mImpl; }

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
