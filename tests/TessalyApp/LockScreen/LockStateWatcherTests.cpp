/*
 * Checks that the lock watcher turns session announcements and the session's own lock record into
 * one onLock and one onUnlock per lock. The fixture counts the callbacks and moves time by hand.
 * Announcements can be repeated or lost, so while locked the watcher also polls the record, and
 * the tests make the two sources disagree to see which one ends the lock. Displays going to sleep
 * pause that poll, and stop drops the state without a callback.
 */
#include "TessalyApp/LockScreen/LockStateWatcher.hpp"

#include "Platform/System/VirtualSession.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using platform::SessionEvent;

struct WatcherFixture : ::testing::Test {
    platform::ManualMainLoopScope scope;
    std::shared_ptr<platform::VirtualSession> session =
        std::make_shared<platform::VirtualSession>();
    std::shared_ptr<LockStateWatcher> watcher = std::make_shared<LockStateWatcher>(session, scope.loop());
    int locks = 0, unlocks = 0;
    std::vector<bool> awake;

    WatcherFixture() {
        watcher->onLock = [this] { ++locks; };
        watcher->onUnlock = [this] { ++unlocks; };
        watcher->onDisplaysAwake = [this](bool on) { awake.push_back(on); };
    }
    void advance(double seconds) { scope.loop().advance(seconds); }
};

TEST_F(WatcherFixture, ConfirmedLockEndsWhenTheRecordClears) {
    watcher->start();
    // Starting twice must not subscribe twice, or the lock below would be counted double.
    watcher->start();
    session->lock();
    session->post(SessionEvent::screenIsLocked);
    EXPECT_EQ(locks, 1) << "one onLock per lock, one subscription";
    advance(0.5);
    // Only the record changes here and nothing is announced, so the poll alone has to find the
    // unlock within half a second.
    session->setScreenLocked(false); // the unlock announcement is lost
    advance(0.5);
    EXPECT_EQ(unlocks, 1);
    EXPECT_FALSE(watcher->isPolling());
    // Late announcements find the watcher already unlocked and must not report a second unlock.
    session->post(SessionEvent::screenIsUnlocked);
    session->post(SessionEvent::sessionDidBecomeActive);
    EXPECT_EQ(unlocks, 1);
}

TEST_F(WatcherFixture, UnlockAnnouncementsTogetherGiveOneUnlock) {
    watcher->start();
    session->lock();
    session->unlock();
    session->post(SessionEvent::sessionDidBecomeActive);
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(unlocks, 1);
}

TEST_F(WatcherFixture, StartingWhileLockedReportsTheLockAtOnce) {
    // The lock is in the record before the start and is never announced to the watcher, so start
    // has to read the record itself.
    session->setScreenLocked(true);
    watcher->start();
    EXPECT_EQ(locks, 1);
    session->setScreenLocked(false);
    advance(0.5);
    EXPECT_EQ(unlocks, 1);
}

TEST_F(WatcherFixture, AnUnconfirmedLockEndsAfterABoundedTime) {
    watcher->start();
    session->post(SessionEvent::screenIsLocked); // announced, never recorded
    // Stops half a second short of the limit, so the two steps together show that the lock lasts
    // until the limit and ends there.
    advance(LockStateWatcher::kUnconfirmedLimit - 0.5);
    EXPECT_EQ(unlocks, 0);
    EXPECT_TRUE(watcher->isLocked());
    advance(0.5);
    EXPECT_EQ(unlocks, 1);
    EXPECT_FALSE(watcher->isLocked());
}

TEST_F(WatcherFixture, SleepStopsThePollAndWakeResumesIt) {
    watcher->start();
    session->lock();
    advance(0.5);
    session->post(SessionEvent::screensDidSleep);
    EXPECT_FALSE(watcher->isPolling());
    // The unlock happens while the displays sleep; it must wait for the wake and be noticed by the
    // first poll after it.
    session->setScreenLocked(false);
    advance(60);
    EXPECT_EQ(unlocks, 0) << "no poll while the displays sleep";
    session->post(SessionEvent::screensDidWake);
    advance(0.5);
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(awake, (std::vector<bool>{false, true}));

    // Waking while unlocked neither starts a poll nor reaches onDisplaysAwake, so the list keeps
    // its two entries.
    session->post(SessionEvent::screensDidWake);
    EXPECT_FALSE(watcher->isPolling()) << "nothing while unlocked";
    EXPECT_EQ(awake.size(), 2u);
}

TEST_F(WatcherFixture, StopForgetsTheLockSilently) {
    watcher->start();
    session->lock();
    watcher->stop();
    EXPECT_FALSE(watcher->isLocked());
    EXPECT_FALSE(watcher->isPolling());
    // After stop, a whole unlock and lock cycle goes unheard, so the counts stay as they were.
    session->unlock();
    session->lock();
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(unlocks, 0);
}

} // namespace
} // namespace tessaly
