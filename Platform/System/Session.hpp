#pragma once

#include "Platform/Observation/Publisher.hpp"

#include <optional>
#include <string>

namespace tessaly::platform {

// What the login session announces. Announcements are not the state: a reader that must be sure
// confirms an announcement with Session::isScreenLocked(), which an announcement alone never
// changes.
enum class SessionEvent {
    screenIsLocked,         // the screen was locked
    screenIsUnlocked,       // the screen was unlocked
    sessionDidBecomeActive, // this session came back to the front (after a user switch)
    willSleep,              // the machine is about to sleep
    screensDidSleep,        // the displays went to sleep
    screensDidWake,         // the displays woke up
};

// The user's login session: whether its screen is locked, whether its displays sleep, and its
// announcements of both. Main thread only; events are delivered synchronously on it.
class Session {
public:
    virtual ~Session() = default;

    // The session's own record of the lock, read now.
    virtual bool isScreenLocked() const = 0;
    // Whether every online display sleeps, read now.
    virtual bool areScreensAsleep() const = 0;
    virtual Publisher<SessionEvent> events() const = 0;
    // Why the lock cannot be observed now (no service reports it), or no value when it can.
    virtual std::optional<std::string> unobservedLock() const { return std::nullopt; }
};

} // namespace tessaly::platform
