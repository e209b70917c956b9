/*
 * Merges session events and a repeating poll into one locked state, and calls onLock and onUnlock
 * only when that state flips. locked() starts the poll; the lock then ends with whichever comes
 * first, an unlocking event or a tick that decides it is over. The object must be owned by a
 * shared_ptr, as its callbacks reach it through weak_from_this().
 */
#include "TessalyApp/LockScreen/LockStateWatcher.hpp"

namespace tessaly {

using platform::SessionEvent;

bool LockStatePoll::sessionIsLocked(const platform::Session& session) {
    return session.isScreenLocked();
}

LockStateWatcher::LockStateWatcher(std::shared_ptr<platform::Session> session,
                                   platform::MainLoop& loop)
    : mSession(std::move(session)), mLoop(&loop) {}

LockStateWatcher::~LockStateWatcher() {
    stopPolling();
}

void LockStateWatcher::start() {
    if (mStarted) return;
    mStarted = true;
    mEvents = mSession->events().sink([weak = weak_from_this()](SessionEvent event) {
        if (auto self = weak.lock()) self->handle(event);
    });
    if (LockStatePoll::sessionIsLocked(*mSession)) {
        if (!mIsLocked) locked();
        // Set after locked(), which clears it. The session itself has just reported the lock, so
        // the first tick that finds it gone may end it.
        mConfirmed = true;
    }
}

// Forgets the lock without calling onUnlock; a later start() can then report a lock afresh.
void LockStateWatcher::stop() {
    mEvents.cancel();
    mStarted = false;
    stopPolling();
    mIsLocked = false;
}

void LockStateWatcher::handle(SessionEvent event) {
    switch (event) {
    case SessionEvent::screenIsLocked:
        locked();
        break;
    case SessionEvent::screenIsUnlocked:
    case SessionEvent::sessionDidBecomeActive:
        unlocked();
        break;
    case SessionEvent::willSleep:
        // Polling resumes at screensDidWake, if the lock still holds.
        stopPolling();
        break;
    case SessionEvent::screensDidSleep:
        stopPolling();
        if (mIsLocked && onDisplaysAwake) onDisplaysAwake(false);
        break;
    case SessionEvent::screensDidWake:
        if (!mIsLocked) break;
        startPolling();
        if (onDisplaysAwake) onDisplaysAwake(true);
        break;
    }
}

void LockStateWatcher::locked() {
    if (mIsLocked) return;
    mIsLocked = true;
    mConfirmed = false;
    mPolledUnconfirmed = 0;
    startPolling();
    if (onLock) onLock();
}

void LockStateWatcher::unlocked() {
    stopPolling();
    if (!mIsLocked) return;
    mIsLocked = false;
    if (onUnlock) onUnlock();
}

void LockStateWatcher::startPolling() {
    // Ends a running timer first, so a second wake does not leave two polls ticking.
    stopPolling();
    mPoll = mLoop->scheduleTimer(
        kPollInterval, true,
        [weak = weak_from_this()](platform::Timer&) {
            if (auto self = weak.lock()) self->tick();
        },
        kPollTolerance);
}

void LockStateWatcher::stopPolling() {
    if (mPoll) mPoll->invalidate();
    mPoll.reset();
}

// A lock event can arrive before the session reports the lock, so an unlocked reading counts only
// once a locked one has been seen. For readings of unlocked, locked, unlocked: the first adds to
// the unconfirmed time, the second confirms, the third calls unlocked().
void LockStateWatcher::tick() {
    const bool locked = LockStatePoll::sessionIsLocked(*mSession);
    const bool wasConfirmed = mConfirmed;
    mConfirmed = mConfirmed || locked;
    if (!locked && wasConfirmed) {
        unlocked();
        return;
    }
    if (mConfirmed) return;
    // Polling time only: the poll stands still while the displays sleep.
    mPolledUnconfirmed += kPollInterval;
    // Ends a lock the session never confirmed. locked() resets the count but startPolling() does
    // not, so it carries on after a display sleep.
    if (mPolledUnconfirmed >= kUnconfirmedLimit) unlocked();
}

} // namespace tessaly
