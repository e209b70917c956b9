#pragma once

#include "Platform/Observation/Subject.hpp"
#include "Platform/System/Session.hpp"

namespace tessaly::platform {

// A login session driven by hand, as a desktop without a lock screen of ours has none to read.
// It starts unlocked with its displays awake.
//
// lock(), unlock(), sleepScreens() and wakeScreens() change the state and then announce it, as a
// real session does. post() announces without changing anything, and setScreenLocked() /
// setScreensAsleep() change the state without a word, so tests can play lost, early or false
// announcements. Main thread only.
class VirtualSession final : public Session {
public:
    bool isScreenLocked() const override { return mLocked; }
    bool areScreensAsleep() const override { return mScreensAsleep; }
    Publisher<SessionEvent> events() const override { return mEvents.publisher(); }

    void lock();
    void unlock();
    void sleepScreens();
    void wakeScreens();

    void post(SessionEvent event) { mEvents.send(event); }
    void setScreenLocked(bool locked) { mLocked = locked; }
    void setScreensAsleep(bool asleep) { mScreensAsleep = asleep; }

private:
    bool mLocked = false;
    bool mScreensAsleep = false;
    Subject<SessionEvent> mEvents;
};

} // namespace tessaly::platform
