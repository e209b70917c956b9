#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/DoubleClickSettings.hpp"

#include <cstdint>

namespace tessaly::platform {

// Counts the clicks of a series, as every window server numbers its presses: a press of the
// same button on the same window, within the double-click interval of the series' last press and
// within its distance of where that press was, counts on (2 a double click, 3 a triple, ...);
// any other press starts a new series at 1. A release carries the count of its press.
class ClickCounter {
public:
    explicit ClickCounter(DoubleClickSettings settings = {}) : mSettings(settings) {}

    // A press of `button` on `window` (0: none of ours) at `location` (points, any fixed origin)
    // at `time` (seconds): its click count.
    int press(int button, std::int64_t window, Point location, double time);
    // The count of the last press, for its release.
    int count() const { return mCount; }

    const DoubleClickSettings& settings() const { return mSettings; }
    void setSettings(DoubleClickSettings settings) { mSettings = settings; }

private:
    DoubleClickSettings mSettings;
    int mCount = 0;
    int mButton = -1;
    std::int64_t mWindow = 0;
    Point mLocation;
    double mTime = 0;
};

} // namespace tessaly::platform
