#pragma once

#include <memory>

namespace tessaly::platform {

// The blurs canvases keep between drawings: the blurred masks of the last few shapes and layer
// groups drawn with a shadow, and the last few frosted-glass pictures with what lay behind them,
// so a shape, group or glass panel drawn again (a panel under a region redrawn frame after
// frame, equal cards and keys, text over a live picture, glass over a page at rest) costs a
// composite instead of a blur. Made by whoever draws the same picture again and again (a
// window's host, a window server's presenting) and handed to each canvas it makes; a canvas
// without one blurs each time. Entries hold only pixels computed from their key, so any canvas
// given the cache may use them. Canvases on several threads may share one (mutexes guard it).
class BlurCache {
public:
    BlurCache();
    ~BlurCache();
    BlurCache(const BlurCache&) = delete;
    BlurCache& operator=(const BlurCache&) = delete;

    struct Impl;
    Impl& impl() { return *mImpl; }

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
