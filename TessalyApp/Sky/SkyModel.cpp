/*
 * Moves the shown moment between live, preview and playing, and owns the timers behind it. Once
 * started, the live timer ticks in every mode, but the ticks move the sky only while live; the
 * play timer is dropped by stopPlaying() on each way out of playing. Scrubbing, nudging and
 * playing work inside the day that timeline() derives from the shown date. The transition is not
 * published itself, so it is written before mShownDate, whose change tells observers to read it.
 */
#include "TessalyApp/Sky/SkyModel.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {
constexpr double kClockInterval = 20;
constexpr double kClockTolerance = 2;
constexpr double kPlayInterval = 1.0 / 30;
// At 30 steps a second, 120 s a step runs an hour of sky per second, a 24-hour day in 24 s.
constexpr double kPlayStep = 120;
} // namespace

// The loop and the notification centre are kept as plain pointers, so both must outlive the model.
SkyModel::SkyModel(platform::MainLoop& loop, platform::NotificationCenter& notifications,
                   std::function<double()> clock)
    : mLoop(&loop), mNotifications(&notifications), mClock(std::move(clock)) {
    if (!mClock) mClock = [&loop] { return loop.date(); };
    mShownDate = mClock();
    mZoneIdentifier = platform::TimeZone::current().identifier();
}

std::shared_ptr<SkyModel> SkyModel::make(platform::MainLoop& loop,
                                         platform::NotificationCenter& notifications,
                                         std::function<double()> clock) {
    return std::make_shared<SkyModel>(loop, notifications, std::move(clock));
}

void SkyModel::startClock(platform::NotificationCenter* workspace) {
    if (mLiveTimer) return;
    std::weak_ptr<SkyModel> weak = weak_from_this();
    mLiveTimer = mLoop->scheduleTimer(
        kClockInterval, true,
        [weak](platform::Timer&) {
            if (auto self = weak.lock()) self->tick();
        },
        kClockTolerance);
    if (workspace) {
        mWakeObserver = workspace->addObserver(std::string(platform::WorkspaceNotifications::kDidWake), nullptr,
                                               [weak, loop = mLoop->handle()](const platform::Notification&) {
                                                   // The handler only queues the tick, which then runs
                                                   // on the loop and locks the model there, in case it
                                                   // has gone by then.
                                                   loop.async([weak] {
                                                       if (auto self = weak.lock()) self->tick();
                                                   });
                                               });
    }
}

void SkyModel::tick() {
    // The zone is checked with the clock: a changed zone moves the sky's place.
    if (auto zone = platform::TimeZone::current().identifier(); zone != mZoneIdentifier) {
        // Stored before posting, so the next tick compares with the new zone and one change is
        // posted once.
        mZoneIdentifier = zone;
        mNotifications->post(std::string(kTimeZoneDidChange), this);
    }
    if (mMode != Mode::live) return;
    mTransition = 2;
    mShownDate = mClock();
}

SkyTimeline SkyModel::timeline() const {
    return SkyTimeline::day(mShownDate, mCoordinate, platform::TimeZone::current());
}

void SkyModel::stopPlaying() {
    if (mPlayTimer) mPlayTimer->invalidate();
    mPlayTimer.reset();
}

void SkyModel::goLive() {
    stopPlaying();
    mMode = Mode::live;
    mTransition = 1.5;
    mShownDate = mClock();
}

void SkyModel::preview(double date) {
    stopPlaying();
    mMode = Mode::preview;
    mTransition = 1.5;
    mShownDate = date;
}

void SkyModel::scrub(double fraction) {
    const auto day = timeline();
    stopPlaying();
    mMode = Mode::preview;
    mTransition = 0;
    // std::clamp would pass NaN through, so it is replaced first.
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    // dayEnd is the next day's midnight; the strip's right end stays on the chosen day.
    mShownDate = std::min(day.dayStart + f * day.length(), day.dayEnd - 1);
}

void SkyModel::nudge(double minutes) {
    const auto day = timeline();
    const double length = day.length();
    const double from = std::clamp((mShownDate - day.dayStart) / length, 0.0, 1.0);
    // On a day of 86400 s, 30 minutes from noon moves 0.5 by 1800 / 86400 to about 0.521.
    const double to = from + minutes * 60 / length;
    // Tested before anything changes, so a NaN neither stops playing nor alters the mode.
    if (std::isnan(to)) return;
    stopPlaying();
    mMode = Mode::preview;
    mTransition = 0;
    mShownDate = day.dayStart + std::clamp(to, 0.0, 1.0) * length;
}

// Playing goes on from whichever moment is shown, live or previewed.
void SkyModel::play() {
    if (mMode == Mode::playing) return;
    mMode = Mode::playing;
    std::weak_ptr<SkyModel> weak = weak_from_this();
    mPlayTimer = mLoop->scheduleTimer(kPlayInterval, true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->playStep();
    });
}

void SkyModel::playStep() {
    const auto day = timeline();
    const double length = day.length();
    // Wraps within the same day: at 23:59 of an 86400 s day, 86340 + 120 gives 86460, which
    // becomes 60, or 00:01.
    double offset = std::fmod(mShownDate - day.dayStart + kPlayStep, length);
    // std::fmod keeps the sign of its first argument.
    if (offset < 0) offset += length;
    mTransition = 0;
    mShownDate = day.dayStart + offset;
}

// The moment reached stays on screen as a preview; outside playing this does nothing, so a live
// sky stays live.
void SkyModel::stop() {
    if (mMode != Mode::playing) return;
    stopPlaying();
    mMode = Mode::preview;
}

} // namespace tessaly
