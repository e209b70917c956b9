#include "Platform/Windowing/ClickCounter.hpp"

#include <cmath>

namespace tessaly::platform {

int ClickCounter::press(int button, std::int64_t window, Point location, double time) {
    const double since = time - mTime;
    // A clock that went back (a server's wrapped timestamps) starts a new series.
    const bool again = mCount > 0 && button == mButton && window == mWindow && since >= 0 &&
                       since <= mSettings.interval && std::abs(location.x - mLocation.x) <= mSettings.distance &&
                       std::abs(location.y - mLocation.y) <= mSettings.distance;
    mCount = again ? mCount + 1 : 1;
    mButton = button;
    mWindow = window;
    mLocation = location;
    mTime = time;
    return mCount;
}

} // namespace tessaly::platform
