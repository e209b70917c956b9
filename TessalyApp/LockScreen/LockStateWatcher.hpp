#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "Platform/System/Session.hpp"

#include <functional>
#include <memory>

namespace tessaly {

// The session's own record of the lock, read now.
namespace LockStatePoll {
bool sessionIsLocked(const platform::Session& session);
}

// Tells its owner when the screen becomes locked and when the lock ends. It combines the
// session's announcements (lock, unlock, session active, sleep, display sleep and wake) with a
// poll of the session's lock record every 0.5 s while locked: a lock the record has confirmed
// ends as soon as the record stops reporting it, whether or not an unlock was announced. A lock
// the record never confirms ends after kUnconfirmedLimit seconds of polling, so nothing stays
// over the lock screen of a session that was never locked.
//
// Main thread only; the poll and the session subscription hold the watcher weakly.
class LockStateWatcher final : public std::enable_shared_from_this<LockStateWatcher> {
public:
    static constexpr double kPollInterval = 0.5;
    static constexpr double kPollTolerance = 0.1;
    static constexpr double kUnconfirmedLimit = 10;

    // Polls on `loop`.
    LockStateWatcher(std::shared_ptr<platform::Session> session, platform::MainLoop& loop);
    ~LockStateWatcher();

    std::function<void()> onLock;
    std::function<void()> onUnlock;
    // Called with false when the displays sleep and true when they wake, only while locked.
    std::function<void(bool)> onDisplaysAwake;

    // Subscribes to the session and checks its state (an existing lock is reported at once).
    // Does nothing when started.
    void start();
    // Unsubscribes and forgets the lock without calling onUnlock.
    void stop();

    bool isStarted() const { return mStarted; }
    bool isLocked() const { return mIsLocked; }
    bool isPolling() const { return mPoll != nullptr; }

private:
    void handle(platform::SessionEvent event);
    void locked();
    void unlocked();
    void startPolling();
    void stopPolling();
    void tick();

    std::shared_ptr<platform::Session> mSession;
    platform::MainLoop* mLoop;
    platform::Cancellable mEvents;
    bool mStarted = false;
    bool mIsLocked = false;
    bool mConfirmed = false;
    double mPolledUnconfirmed = 0;
    std::shared_ptr<platform::Timer> mPoll;
};

} // namespace tessaly
