#include "Platform/System/VirtualSession.hpp"

namespace tessaly::platform {

void VirtualSession::lock() {
    mLocked = true;
    post(SessionEvent::screenIsLocked);
}

void VirtualSession::unlock() {
    mLocked = false;
    post(SessionEvent::screenIsUnlocked);
}

void VirtualSession::sleepScreens() {
    mScreensAsleep = true;
    post(SessionEvent::screensDidSleep);
}

void VirtualSession::wakeScreens() {
    mScreensAsleep = false;
    post(SessionEvent::screensDidWake);
}

} // namespace tessaly::platform
