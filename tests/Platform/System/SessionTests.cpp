#include "Platform/System/VirtualSession.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessaly::platform {
namespace {

TEST(VirtualSession, AnnouncesAfterChangingAndNeverFlipsOnAnAnnouncementAlone) {
    VirtualSession session;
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

} // namespace
} // namespace tessaly::platform
