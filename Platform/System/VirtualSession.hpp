#pragma once

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Observation/Subject.hpp"
#include "Platform/System/Session.hpp"

#include <vector>

namespace tessaly::platform {

class VirtualWindowServer;

// A login session driven by hand, as a desktop without a lock screen of ours has none to read.
// It starts unlocked.
//
// lock() and unlock() change the state and then announce it, as a real session does. post()
// announces without changing anything, and setScreenLocked() changes the state without a word,
// so tests can play lost, early or false announcements.
//
// Display sleep belongs to the window server when one is given: the session then reads its
// displays (asleep when there is at least one online display and every one sleeps), passes on
// its workspace notifications of display sleep and wake, machine sleep and session activation,
// and sleepScreens()/wakeScreens() go through the server. Without a server the session keeps the
// displays' state itself. The server must outlive the session. Main thread only.
class VirtualSession final : public Session {
public:
    explicit VirtualSession(VirtualWindowServer* windowServer = nullptr);

    bool isScreenLocked() const override { return mLocked; }
    bool areScreensAsleep() const override;
    Publisher<SessionEvent> events() const override { return mEvents.publisher(); }

    void lock();
    void unlock();
    void sleepScreens();
    void wakeScreens();

    void post(SessionEvent event) { mEvents.send(event); }
    void setScreenLocked(bool locked) { mLocked = locked; }

private:
    VirtualWindowServer* mWindowServer;
    bool mLocked = false;
    bool mScreensAsleep = false;
    Subject<SessionEvent> mEvents;
    std::vector<NotificationCenter::ObserverToken> mObservers;
};

} // namespace tessaly::platform
