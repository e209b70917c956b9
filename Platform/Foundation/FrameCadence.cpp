#include "Platform/Foundation/FrameCadence.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

namespace {

// The shortest interval a cadence keeps: turns closer than this would be taken many at once.
constexpr double kShortestInterval = 1e-4;

} // namespace

FrameCadence::FrameCadence(double interval, double early)
    : mInterval(std::max(interval, kShortestInterval)), mEarly(std::max(0.0, early)) {}

void FrameCadence::setInterval(double interval) {
    mInterval = std::max(interval, kShortestInterval);
}

std::optional<FrameCadence::Turn> FrameCadence::tick(double timestamp) {
    if (!mLast) {
        mLast = timestamp;
        return Turn{timestamp, mInterval};
    }
    const double elapsed = timestamp - *mLast;
    // Within half a turn of the last one taken, the tick stands for that turn: a catch-up took
    // it sooner (or the tick came twice). Beyond, it is the next turn even when it comes early,
    // as a link ticked by a compositor's frames may: the link paces itself to the rate.
    if (elapsed < mInterval / 2) return std::nullopt;
    mLast = timestamp;
    return Turn{timestamp, elapsed};
}

std::optional<FrameCadence::Turn> FrameCadence::catchUp(double now) {
    if (!mLast) return std::nullopt;
    const double turns = std::floor((now + mEarly - *mLast) / mInterval);
    if (turns < 1) return std::nullopt;
    const double elapsed = turns * mInterval;
    mLast = *mLast + elapsed;
    return Turn{*mLast, elapsed};
}

} // namespace tessaly::platform
