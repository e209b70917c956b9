#pragma once

#include "Platform/Observation/Subject.hpp"
#include "Platform/System/Session.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {

class DBusConnection;
class MainLoop;
class Timer;

// The login session of a Linux desktop.
//
// The lock is read from logind (our session's "LockedHint", on the system bus) and from the
// desktop's screensavers (org.freedesktop.ScreenSaver and the GNOME, Cinnamon, MATE and Xfce
// ones, "GetActive", on the session bus): the screen is locked while any says so. Nothing waits
// for them: every question is asynchronous, and the state is what they said last. Services that
// start, stop or restart later are followed through the buses' NameOwnerChanged; what cannot be
// observed is logged once per change and reported by unobservedLock(). Their announcements (the
// session's property changes, its Lock and Unlock signals, the screensaver's ActiveChanged
// signal) have every source read again, and once all have answered a changed lock becomes a
// screenIsLocked or screenIsUnlocked event (a lock found by the first reading is announced too);
// isScreenLocked() gives the lock as last read and has it read again for the next reader.
// logind's PrepareForSleep becomes willSleep, the session turning active again
// sessionDidBecomeActive.
//
// Display sleep is the X display's DPMS state (asleep while DPMS is on and the monitor is in
// standby, suspend or off), looked at every two seconds for the sleep and wake events. Without
// a bus or a display the corresponding answers are "unlocked" and "awake". Main thread only.
class LinuxSession final : public Session, public std::enable_shared_from_this<LinuxSession> {
public:
    struct Options {
        // Bus addresses; empty for the machine's system bus and the user's session bus.
        std::string systemBusAddress;
        std::string sessionBusAddress;
        // The X display for DPMS; empty for the DISPLAY variable, "-" for none.
        std::string displayName;
        // Seconds between DPMS readings for the sleep and wake events.
        double displayPollInterval = 2;
    };

    static std::shared_ptr<LinuxSession> make(MainLoop& loop);
    static std::shared_ptr<LinuxSession> make(MainLoop& loop, Options options);

    struct Impl;
    LinuxSession(MainLoop& loop, Options options);
    ~LinuxSession() override;

    // Readings that isScreenLocked() starts are this many seconds apart at least.
    static constexpr double kReadingInterval = 0.25;

    bool isScreenLocked() const override;
    bool areScreensAsleep() const override;
    Publisher<SessionEvent> events() const override { return mEvents.publisher(); }

    // Whether logind (our session and its lock) and a screensaver have answered (for diagnostics).
    bool hasLogind() const;
    bool hasScreenSaver() const;
    std::optional<std::string> unobservedLock() const override;

private:
    struct Reading;
    void start();
    // A reading of every source's lock state; one that confirms reports what can be observed and
    // announces a changed lock once it ends.
    std::shared_ptr<Reading> startReading(bool confirms) const;
    void confirmLock();
    // A bus name changed owner: logind or a screensaver appeared, went away or restarted.
    void serviceChanged(const std::string& name);
    // Logs what the lock is read from whenever that changes (once per change).
    void reportObservable();
    // An announcement: every source is read again.
    void lockMayHaveChanged();
    void displaysMayHaveChanged();

    MainLoop* mLoop;
    Options mOptions;
    std::unique_ptr<Impl> mImpl;
    std::optional<std::string> mReportedProblem = std::string();
    Subject<SessionEvent> mEvents;
};

} // namespace tessaly::platform
