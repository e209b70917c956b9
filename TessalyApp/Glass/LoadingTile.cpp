#include "TessalyApp/Glass/LoadingTile.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/UI/Animation.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <cmath>

namespace tessaly {

using namespace platform;

namespace {

Color greyColor(float level) { return Color::rgb(level, level, level); }

} // namespace

int LoadingTile::greyAt(double time) {
    static const Animation curve = Animation::easeInOut(kHalfCycleSeconds);
    const double cycle = std::fmod(std::max(time, 0.0), 2 * kHalfCycleSeconds);
    const double way = cycle < kHalfCycleSeconds ? curve.progress(cycle) : 1 - curve.progress(cycle - kHalfCycleSeconds);
    return int(std::lround((kDim + (kBright - kDim) * way) * 255));
}

AnyView LoadingTile::body(ViewContext& cx) const {
    // Drawn into a picture it holds still: no timed step starts off screen.
    const bool still = cx.environment().reduceMotion || cx.environment().isOffscreen;
    // When it came into the tree: noted by its first build (a tile appears as it is built), not
    // by an appear hook, which would build every new placeholder a second time at the next turn
    // (a fling brings a screenful of them at each frame, and takes them away at the next).
    const auto appeared = cx.state(std::make_shared<double>(-1));
    const auto wake = cx.state(std::make_shared<ScheduledWork>());
    auto& loop = cx.node().host().loop();
    float level = kDim;
    if (!still) {
        double& since = *appeared.get();
        const double now = loop.now();
        if (since < 0) since = now;
        // The pulse ends at the first bright moment of the shared phase after its run of half
        // cycles, and the tile stays bright.
        const double period = 2 * kHalfCycleSeconds;
        const double lastRun = since + kHalfCycles * kHalfCycleSeconds;
        const double end = std::ceil((lastRun - kHalfCycleSeconds) / period) * period + kHalfCycleSeconds;
        const int shown = greyAt(now);
        level = now >= end ? kBright : float(shown) / 255;
        wake.get()->cancel();
        if (now < end) {
            // Drawn again at the first frame whose grey differs, or when the pulse ends.
            double next = now;
            do next += 1.0 / 60;
            while (next < end && greyAt(next) == shown);
            *wake.get() = loop.after(std::min(next, end) - now, [weak = cx.node().weak_from_this()] {
                if (const auto node = weak.lock()) node->setNeedsRebuild();
            });
        }
    }
    auto work = wake.get();
    return Rectangle().fill(greyColor(level)).onDisappear([work] { work->cancel(); });
}

} // namespace tessaly
