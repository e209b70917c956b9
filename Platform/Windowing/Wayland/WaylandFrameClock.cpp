#include "Platform/Windowing/Wayland/WaylandFrameClock.hpp"

#include <algorithm>
#include <optional>

namespace tessaly::platform::wayland {

class FrameClock::Link final : public DisplayLink {
public:
    Link(std::weak_ptr<FrameClock> clock, double maximum,
         std::function<void(const DisplayLinkFrame&)> callback)
        : mClock(std::move(clock)), mMaximum(maximum), mCallback(std::move(callback)) {}

    bool isPaused() const override { return mPaused; }
    void setPaused(bool paused) override {
        if (paused == mPaused) return;
        mPaused = paused;
        changed();
    }
    double preferredFramesPerSecond() const override { return mPreferred; }
    void setPreferredFramesPerSecond(double framesPerSecond) override {
        // Zero stands for no preference, and negative values become zero. The new rate is read at
        // the next tick, so nobody has to be told.
        mPreferred = std::max(0.0, framesPerSecond);
    }
    double maximumFramesPerSecond() const override { return mMaximum; }
    void setMaximumFramesPerSecond(double framesPerSecond) override {
        if (framesPerSecond > 0) mMaximum = framesPerSecond;
    }
    void invalidate() override {
        if (!mValid) return;
        mValid = false;
        mCallback = nullptr;
        changed();
    }
    bool isValid() const override { return mValid; }

    bool runs() const { return mValid && !mPaused; }
    // With a maximum of 60, a preference of 30 gives 30, one of 120 gives 60, and none gives 60.
    double rate() const { return mPreferred > 0 ? std::min(mPreferred, mMaximum) : mMaximum; }

    // Ticks when a frame of the link's own rate has passed since its last tick; `slack` (half a
    // frame of the output) absorbs the jitter of the compositor's frames, and lets a link at
    // half the output's rate take every other one.
    void tick(double now, double slack) {
        if (!runs()) {
            mLast.reset();
            return;
        }
        const double duration = 1.0 / rate();
        // On a 60 Hz output the slack is about 8.3 ms, so a 30 per second link needs 25 ms: the
        // frame after 16.7 ms is skipped, the one after 33.3 ms taken.
        if (mLast && now - *mLast < duration - slack) return;
        mLast = now;
        // Called through a copy, as the callback may invalidate the link, which clears mCallback
        // while it runs.
        const auto callback = mCallback;
        if (callback) callback(DisplayLinkFrame{now, now + duration, duration});
    }

private:
    void changed() {
        // A stopped link forgets its last tick, so it ticks on the first frame after it resumes.
        if (!runs()) mLast.reset();
        if (const auto clock = mClock.lock()) clock->linkChanged();
    }

    std::weak_ptr<FrameClock> mClock;
    double mMaximum;
    double mPreferred = 0;
    std::function<void(const DisplayLinkFrame&)> mCallback;
    bool mPaused = false;
    bool mValid = true;
    std::optional<double> mLast;
};

FrameClock::FrameClock(MainLoop& loop, double framesPerSecond, std::function<void()> wake)
    : mLoop(loop), mFramesPerSecond(std::max(1.0, framesPerSecond)), mWake(std::move(wake)) {}

FrameClock::~FrameClock() {
    if (mTimer) mTimer->invalidate();
}

std::shared_ptr<DisplayLink>
FrameClock::makeLink(double maximumFramesPerSecond,
                     std::function<void(const DisplayLinkFrame&)> callback) {
    auto link = std::make_shared<Link>(weak_from_this(), std::max(1.0, maximumFramesPerSecond),
                                       std::move(callback));
    std::erase_if(mLinks, [](const auto& held) { return held.expired(); });
    mLinks.push_back(link);
    linkChanged();
    return link;
}

bool FrameClock::wantsFrames() const {
    return std::any_of(mLinks.begin(), mLinks.end(), [](const auto& held) {
        const auto link = held.lock();
        return link && link->runs();
    });
}

void FrameClock::frameShown() {
    // Several surfaces may report before the loop gets to the tick; they share one.
    if (mTickPosted) return;
    mTickPosted = true;
    // Out of the compositor's event dispatch: the links' callbacks draw and present.
    std::weak_ptr<FrameClock> weak = weak_from_this();
    mLoop.async([weak] {
        if (const auto self = weak.lock()) {
            // Cleared before the tick, so that a frame reported from within a callback can post
            // the next.
            self->mTickPosted = false;
            self->tick();
        }
    });
}

void FrameClock::setUsesTimer(bool usesTimer) {
    if (usesTimer == mUsesTimer) return;
    mUsesTimer = usesTimer;
    updateTimer();
}

void FrameClock::linkChanged() {
    updateTimer();
    if (wantsFrames() && mWake) mWake();
}

void FrameClock::tick() {
    const double now = mLoop.now();
    const double slack = 0.5 / mFramesPerSecond;
    // Strong references are gathered first: a callback may make a link, which changes mLinks, or
    // let go of the link being ticked.
    std::vector<std::shared_ptr<Link>> links;
    for (const auto& held : mLinks)
        if (auto link = held.lock()) links.push_back(std::move(link));
    for (const auto& link : links)
        link->tick(now, slack);
    std::erase_if(mLinks, [](const auto& held) { return held.expired(); });
    updateTimer();
    // A frame callback comes once for each request, so the next has to be asked for after every
    // tick; the timer goes on by itself.
    if (wantsFrames() && !mUsesTimer && mWake) mWake();
}

// The timer is made at the first need and afterwards only paused and resumed.
void FrameClock::updateTimer() {
    const bool wanted = mUsesTimer && wantsFrames();
    if (wanted && !mTimer) {
        std::weak_ptr<FrameClock> weak = weak_from_this();
        mTimer = mLoop.makeDisplayLink(mFramesPerSecond, [weak](const DisplayLinkFrame&) {
            if (const auto self = weak.lock()) self->tick();
        });
    } else if (mTimer) {
        mTimer->setPaused(!wanted);
    }
}

} // namespace tessaly::platform::wayland
