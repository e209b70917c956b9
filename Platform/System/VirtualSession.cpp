/*
 * Plays a login session by changing state and sending events to its observers. With a window
 * server, display sleep takes a round trip: the request goes to the server, and its notification
 * comes back as a session event through the observers added in the constructor. Without one, the
 * session's own flag and post() do both jobs. The lock state is kept here in either case.
 */
#include "Platform/System/VirtualSession.hpp"

#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tessaly::platform {

VirtualSession::VirtualSession(VirtualWindowServer* windowServer) : mWindowServer(windowServer) {
    if (!mWindowServer) return;
    const std::pair<std::string_view, SessionEvent> forwarded[] = {
        {WorkspaceNotifications::kScreensDidSleep, SessionEvent::screensDidSleep},
        {WorkspaceNotifications::kScreensDidWake, SessionEvent::screensDidWake},
        {WorkspaceNotifications::kWillSleep, SessionEvent::willSleep},
        {WorkspaceNotifications::kSessionDidBecomeActive, SessionEvent::sessionDidBecomeActive},
    };
    auto& centre = mWindowServer->workspaceNotificationCenter();
    for (const auto& [name, event] : forwarded) {
        // The tokens die with the session, so the blocks never outlive it.
        mObservers.push_back(centre.addObserver(
            std::string(name), nullptr, [this, event = event](const Notification&) { post(event); }));
    }
}

bool VirtualSession::areScreensAsleep() const {
    if (!mWindowServer) return mScreensAsleep;
    const auto displays = mWindowServer->onlineDisplayIDs();
    // all_of() is true for an empty list, so without the first test a server with no online
    // display would count as asleep.
    return !displays.empty() && std::all_of(displays.begin(), displays.end(), [&](auto id) {
        return mWindowServer->isDisplayAsleep(id);
    });
}

void VirtualSession::lock() {
    mLocked = true;
    post(SessionEvent::screenIsLocked);
}

void VirtualSession::unlock() {
    mLocked = false;
    post(SessionEvent::screenIsUnlocked);
}

void VirtualSession::sleepScreens() {
    // The early return leaves the event to the server's notification; posting here as well would
    // announce the same sleep twice.
    if (mWindowServer) return mWindowServer->setDisplaysAsleep(true);
    mScreensAsleep = true;
    post(SessionEvent::screensDidSleep);
}

void VirtualSession::wakeScreens() {
    if (mWindowServer) return mWindowServer->setDisplaysAsleep(false);
    mScreensAsleep = false;
    post(SessionEvent::screensDidWake);
}

} // namespace tessaly::platform
