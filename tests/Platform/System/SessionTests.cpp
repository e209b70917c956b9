/*
 * Checks that a session's events and its readable state agree, by reading the state from inside
 * the event callback. The first test uses a session on its own, where a state change and its
 * announcement can also be made separately. The second backs the session with a window server, so
 * that display sleep is shared with the server and its workspace notifications come out as session
 * events.
 */
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/System/VirtualSession.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessaly::platform {
namespace {

TEST(VirtualSession, AnnouncesAfterChangingAndNeverFlipsOnAnAnnouncementAlone) {
    VirtualSession session;
    // The flags are sampled while the event is being delivered, so a session that announced first
    // and changed afterwards would record the old values here.
    struct Seen {
        SessionEvent event;
        bool locked, asleep;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    const auto subscription = session.events().sink([&](SessionEvent event) {
        seen.push_back({event, session.isScreenLocked(), session.areScreensAsleep()});
    });

    EXPECT_FALSE(session.isScreenLocked());
    EXPECT_FALSE(session.areScreensAsleep());
    session.lock();
    session.sleepScreens();
    session.wakeScreens();
    session.unlock();
    session.post(SessionEvent::screenIsLocked); // a notification the session does not back
    session.setScreenLocked(true);              // a lock nobody announced

    // Six calls give five rows: post adds the last one with both flags still false, and
    // setScreenLocked adds none, so its lock shows only in the check after the comparison.
    const std::vector<Seen> expected = {
        {SessionEvent::screenIsLocked, true, false},
        {SessionEvent::screensDidSleep, true, true},
        {SessionEvent::screensDidWake, true, false},
        {SessionEvent::screenIsUnlocked, false, false},
        {SessionEvent::screenIsLocked, false, false},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(session.isScreenLocked());
}

TEST(VirtualSession, DisplaySleepFollowsTheWindowServer) {
    MainLoop loop(MainLoop::ClockKind::manual);
    NotificationCenter centre;
    const auto server = VirtualWindowServer::make(loop, centre);
    VirtualSession session(server.get());
    std::vector<std::pair<SessionEvent, bool>> seen;
    const auto subscription = session.events().sink(
        [&](SessionEvent event) { seen.emplace_back(event, session.areScreensAsleep()); });

    session.sleepScreens();
    EXPECT_TRUE(server->isDisplayAsleep(VirtualWindowServer::kDefaultDisplayID));
    server->setDisplaysAsleep(false);
    server->postWorkspaceNotification(WorkspaceNotifications::kWillSleep);
    server->postWorkspaceNotification(WorkspaceNotifications::kSessionDidBecomeActive);
    // Has no row in the expected list: a change of space must not reach the session's subscribers.
    server->postWorkspaceNotification(WorkspaceNotifications::kActiveSpaceDidChange);
    const std::vector<std::pair<SessionEvent, bool>> expected = {
        {SessionEvent::screensDidSleep, true},
        {SessionEvent::screensDidWake, false},
        {SessionEvent::willSleep, false},
        {SessionEvent::sessionDidBecomeActive, false},
    };
    EXPECT_EQ(seen, expected);

    server->setDisplaysAsleep(true);
    server->setOnlineDisplayListFails(true);
    EXPECT_FALSE(session.areScreensAsleep()) << "no online displays: awake";
}

} // namespace
} // namespace tessaly::platform
