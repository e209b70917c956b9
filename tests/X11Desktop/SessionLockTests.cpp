/*
 * Checks how LinuxSession follows the screen's lock and the displays' sleep, with D-Bus services
 * and an X display that each test starts for itself. The fake services run on a thread of their
 * own and hold their state in atomics: a test sets that state, the service thread answers calls
 * from it and sends signals about it, and the session under test learns of it over the bus. Events
 * are gathered in a vector by a sink while the test runs the main loop. So a test changes the
 * state first, then runs the loop until the expected events are there.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/System/LinuxSession.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <systemd/sd-bus.h>

#include <X11/extensions/dpms.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tessaly::platform {
namespace {

// Stand-ins for logind and the screensaver on a private bus, served on a thread of their own.
class FakeDesktopServices {
public:
    // GetSessionByPID hands out this path, and the session object is registered and announced
    // under it, so all three have to agree.
    static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";

    // `withLogind` false serves the screensaver alone.
    explicit FakeDesktopServices(const std::string& address, bool withLogind = true) : mWithLogind(withLogind) {
        // Started in the constructor's body, when the atomics declared after mThread are already
        // initialised; an initialiser for mThread would let run() touch them too early. The
        // address is copied, as the thread may still read it after the caller's string is gone.
        mThread = std::thread([this, address] { run(address); });
        // Waits at most 200 times 10 ms, about 2 s. If the bus could not be started, mReady stays
        // false, which is why tests assert isReady() first.
        for (int i = 0; i < 200 && !mReady; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Returns only when the thread has closed its bus connection, so the services' names are given
    // up by then. The loop in run() sees mStop after its current wait, which lasts 10 ms at most.
    ~FakeDesktopServices() {
        mStop = true;
        mThread.join();
    }
    bool isReady() const { return mReady; }
    // Changes the state; `announce` also sends the change's signal.
    void setLockedHint(bool locked, bool announce) {
        // The state is stored before the counter goes up, so a service thread that sees the new
        // count also sees the new state.
        mLocked = locked;
        if (announce) ++mLockAnnouncements;
    }
    void setScreenSaverActive(bool active, bool announce) {
        mSaverActive = active;
        if (announce) ++mSaverAnnouncements;
    }
    // A silent screensaver takes every GetActive and never answers (a locker that hangs).
    void setScreenSaverSilent(bool silent) { mSaverSilent = silent; }

private:
    // Every process id gets the same session, so the id that the caller sends does not matter.
    static int sessionByPid(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "o", kSessionPath);
    }
    // Runs for a client's read of the property and also when sd-bus builds the PropertiesChanged
    // signal, so both carry the value of that moment. The "b" type takes an int through the
    // variable arguments, hence the cast.
    static int lockedHint(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                          sd_bus_error*) {
        return sd_bus_message_append(reply, "b", int(static_cast<FakeDesktopServices*>(data)->mLocked.load()));
    }
    static int active(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", 1);
    }
    static int getActive(sd_bus_message* message, void* data, sd_bus_error*) {
        const auto& self = *static_cast<FakeDesktopServices*>(data);
        // A positive result tells sd-bus that the call is handled, so not even an error goes back
        // and the caller waits until its own time limit.
        if (self.mSaverSilent) return 1;
        return sd_bus_reply_method_return(message, "b", int(self.mSaverActive.load()));
    }

    // The body of the service thread. The bus connection is created, used and closed here alone,
    // since sd-bus connections must not be shared between threads; tests reach it only through the
    // atomics.
    void run(const std::string& address) {
        // The tables are static because sd-bus keeps pointing to them after registration. They
        // hold nothing of one instance: the handlers get that through the `this` passed as user
        // data.
        static const sd_bus_vtable manager[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("GetSessionByPID", "u", "o", sessionByPid, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable session[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("LockedHint", "b", lockedHint, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_PROPERTY("Active", "b", active, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable saver[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("GetActive", "", "b", getActive, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("ActiveChanged", "b", 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus* bus = nullptr;
        sd_bus_new(&bus);
        sd_bus_set_address(bus, address.c_str());
        // Makes the connection greet a bus daemon and get a unique name; without it no well-known
        // name could be requested.
        sd_bus_set_bus_client(bus, 1);
        // Leaves mReady false, which the constructor notices when its wait runs out.
        if (sd_bus_start(bus) < 0) return;
        if (mWithLogind) {
            // Objects are registered before the name is requested, so a client that sees the name
            // appear finds the object behind it.
            sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     manager, this);
            sd_bus_add_object_vtable(bus, nullptr, kSessionPath, "org.freedesktop.login1.Session", session, this);
            sd_bus_request_name(bus, "org.freedesktop.login1", 0);
        }
        sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                 saver, this);
        sd_bus_request_name(bus, "org.freedesktop.ScreenSaver", 0);
        // Set only after the name requests, which wait for the bus's answer, so the requests are
        // settled before a test goes on.
        mReady = true;
        int lockSent = 0, saverSent = 0;
        while (!mStop) {
            // Handles everything that has arrived; sd_bus_process returns 0 when nothing is left
            // to do.
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            // Sends one signal for each announcement not yet sent: with lockSent at 1 and the
            // counter at 3, two go out. Both carry the newest value, not the one from the time of
            // the announcement.
            for (; lockSent < mLockAnnouncements; ++lockSent)
                sd_bus_emit_properties_changed(bus, kSessionPath, "org.freedesktop.login1.Session", "LockedHint",
                                               nullptr);
            for (; saverSent < mSaverAnnouncements; ++saverSent)
                sd_bus_emit_signal(bus, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                   "ActiveChanged", "b", int(mSaverActive.load()));
            sd_bus_flush(bus);
            // The time is in microseconds, so 10 ms. Changing an atomic does not wake this wait,
            // so its length bounds how late an announcement or mStop is noticed.
            sd_bus_wait(bus, 10000);
        }
        // Closing the connection makes the bus release the names, which is how clients learn that
        // the service is gone.
        sd_bus_flush_close_unref(bus);
    }

    bool mWithLogind = true;
    std::thread mThread;
    // mReady goes from the service thread to the test; the others go from the test to the service
    // thread.
    std::atomic<bool> mReady{false}, mStop{false}, mLocked{false}, mSaverActive{false}, mSaverSilent{false};
    // These only count up; run() compares them with its own counts of signals sent, so quick
    // announcements in a row are not lost as they would be with a flag.
    std::atomic<int> mLockAnnouncements{0}, mSaverAnnouncements{0};
};

// One private bus plays both the system and the session bus, so a single fake can serve logind and
// the screensaver together.
TEST(LinuxSession, LockComesFromLogindAndTheScreensaverAndAnnouncementsAreConfirmed) {
    TESSALY_START_X(x, {.compositor = false, .sessionBus = true});
    ASSERT_FALSE(x.busAddress().empty()) << "no private bus";
    FakeDesktopServices services(x.busAddress());
    ASSERT_TRUE(services.isReady());
    MainLoop loop;
    const auto session = LinuxSession::make(
        loop, {.systemBusAddress = x.busAddress(), .sessionBusAddress = x.busAddress(), .displayName = "-"});
    std::vector<SessionEvent> events;
    // The sink writes into `events`, which is declared first and so outlives the subscription.
    auto subscription = session->events().sink([&](SessionEvent event) { events.push_back(event); });
    // Their answers come later: nothing waits for them.
    ASSERT_TRUE(loop.runUntil([&] { return session->hasLogind() && session->hasScreenSaver(); }, 3));
    EXPECT_FALSE(session->isScreenLocked());

    // The state is read again whenever it is asked for, announced or not; what is not announced
    // is no event.
    services.setLockedHint(true, false);
    // Asked again and again while the loop runs, because the answer to a fresh read arrives only
    // through the loop; the first result may still be the old state.
    EXPECT_TRUE(loop.runUntil([&] { return session->isScreenLocked(); }, 3));
    services.setLockedHint(false, false);
    EXPECT_TRUE(loop.runUntil([&] { return !session->isScreenLocked(); }, 3));
    EXPECT_TRUE(events.empty());

    // logind's announcement, confirmed by reading: one event.
    services.setLockedHint(true, true);
    ASSERT_TRUE(loop.runUntil([&] { return !events.empty(); }, 3));
    EXPECT_EQ(events, std::vector<SessionEvent>{SessionEvent::screenIsLocked});
    services.setLockedHint(false, true);
    ASSERT_TRUE(loop.runUntil([&] { return events.size() == 2; }, 3));
    EXPECT_EQ(events.back(), SessionEvent::screenIsUnlocked);

    // The screensaver's signal.
    services.setScreenSaverActive(true, true);
    ASSERT_TRUE(loop.runUntil([&] { return events.size() == 3; }, 3));
    EXPECT_EQ(events.back(), SessionEvent::screenIsLocked);
    EXPECT_TRUE(session->isScreenLocked());

    // An announcement that the state does not confirm changes nothing.
    services.setLockedHint(false, true);
    // LockedHint was already false and the screensaver is still active, so the screen stays
    // locked. The loop runs long enough for a wrong event to show: the service thread sends the
    // signal after about 10 ms.
    loop.runFor(0.3);
    EXPECT_EQ(events.size(), 3u);
}

// At login the autostart order decides whether the locker or tessaly comes first, and lockers
// restart: a screensaver that appears, goes away or comes back later is followed all the same.
TEST(LinuxSession, AScreensaverThatStartsAfterUsIsFollowed) {
    TESSALY_START_X(x, {.compositor = false, .sessionBus = true});
    ASSERT_FALSE(x.busAddress().empty()) << "no private bus";
    MainLoop loop;
    const auto session = LinuxSession::make(
        loop, {.systemBusAddress = x.busAddress(), .sessionBusAddress = x.busAddress(), .displayName = "-"});
    std::vector<SessionEvent> events;
    auto subscription = session->events().sink([&](SessionEvent event) { events.push_back(event); });
    EXPECT_FALSE(session->hasScreenSaver());
    // There is a value while neither service is on the bus, none once the screensaver is found,
    // and a value again after it has gone.
    EXPECT_TRUE(session->unobservedLock().has_value());

    // Held by pointer so that the test can end the service and start another. Without logind, the
    // screensaver alone decides the lock.
    auto services = std::make_unique<FakeDesktopServices>(x.busAddress(), false);
    ASSERT_TRUE(services->isReady());
    ASSERT_TRUE(loop.runUntil([&] { return session->hasScreenSaver(); }, 3));
    EXPECT_FALSE(session->unobservedLock().has_value());
    services->setScreenSaverActive(true, true);
    ASSERT_TRUE(loop.runUntil([&] { return !events.empty(); }, 3));
    EXPECT_EQ(events, std::vector<SessionEvent>{SessionEvent::screenIsLocked});
    EXPECT_TRUE(session->isScreenLocked());

    // The locker goes away while locked (it crashed or was ended): the lock is over.
    services.reset();
    // The fake sent no ActiveChanged before it ended, so this unlock has to come from the loss of
    // its name.
    ASSERT_TRUE(loop.runUntil([&] { return events.size() == 2; }, 3));
    EXPECT_EQ(events.back(), SessionEvent::screenIsUnlocked);
    EXPECT_TRUE(session->unobservedLock().has_value());

    // A restarted one is followed again.
    services = std::make_unique<FakeDesktopServices>(x.busAddress(), false);
    // The new instance starts inactive, so finding it must add no event; the next one is the
    // third.
    ASSERT_TRUE(loop.runUntil([&] { return session->hasScreenSaver(); }, 3));
    services->setScreenSaverActive(true, true);
    ASSERT_TRUE(loop.runUntil([&] { return events.size() == 3; }, 3));
    EXPECT_EQ(events.back(), SessionEvent::screenIsLocked);
}

// The first answers come after the session is made: a lock that is on by then is announced.
TEST(LinuxSession, ALockOnAtTheStartIsAnnouncedOnceTheServicesAnswer) {
    TESSALY_START_X(x, {.compositor = false, .sessionBus = true});
    ASSERT_FALSE(x.busAddress().empty()) << "no private bus";
    FakeDesktopServices services(x.busAddress());
    ASSERT_TRUE(services.isReady());
    // Set before the session exists and not announced, so the event below can only come from the
    // session's own first read.
    services.setLockedHint(true, false);
    MainLoop loop;
    const auto session = LinuxSession::make(
        loop, {.systemBusAddress = x.busAddress(), .sessionBusAddress = x.busAddress(), .displayName = "-"});
    std::vector<SessionEvent> events;
    auto subscription = session->events().sink([&](SessionEvent event) { events.push_back(event); });
    ASSERT_TRUE(loop.runUntil([&] { return !events.empty(); }, 3));
    EXPECT_EQ(events, std::vector<SessionEvent>{SessionEvent::screenIsLocked});
    EXPECT_TRUE(session->isScreenLocked());
}

// A screensaver that has taken its name and never answers, from the start or from some moment
// on, holds the lock back no longer than a call's time limit: logind's lock and unlock are each
// followed within 3 s.
TEST(LinuxSession, AScreensaverThatNeverAnswersHoldsNoLockBack) {
    for (const bool silentFromTheStart : {true, false}) {
        SCOPED_TRACE(silentFromTheStart ? "silent from the start" : "silent once found");
        TESSALY_START_X(x, {.compositor = false, .sessionBus = true});
        ASSERT_FALSE(x.busAddress().empty()) << "no private bus";
        FakeDesktopServices services(x.busAddress());
        ASSERT_TRUE(services.isReady());
        services.setScreenSaverSilent(silentFromTheStart);
        MainLoop loop;
        const auto session = LinuxSession::make(
            loop, {.systemBusAddress = x.busAddress(), .sessionBusAddress = x.busAddress(), .displayName = "-"});
        std::vector<SessionEvent> events;
        auto subscription = session->events().sink([&](SessionEvent event) { events.push_back(event); });
        // A screensaver that is silent from the start never answers, so only the other round waits
        // for it to be found.
        ASSERT_TRUE(loop.runUntil([&] { return session->hasLogind() && (silentFromTheStart || session->hasScreenSaver()); }, 3));
        services.setScreenSaverSilent(true);

        services.setLockedHint(true, true);
        ASSERT_TRUE(loop.runUntil([&] { return !events.empty(); }, 3)) << "the lock was not followed";
        EXPECT_EQ(events, std::vector<SessionEvent>{SessionEvent::screenIsLocked});
        services.setLockedHint(false, true);
        ASSERT_TRUE(loop.runUntil([&] { return events.size() == 2; }, 3)) << "the unlock was not followed";
        EXPECT_EQ(events.back(), SessionEvent::screenIsUnlocked);
    }
}

// Nothing has taken the services' names on this bus. The loop never runs, so these are the answers
// of a session that was only just made.
TEST(LinuxSession, WithoutServicesTheScreenIsUnlocked) {
    TESSALY_START_X(x, {.compositor = false, .sessionBus = true});
    MainLoop loop;
    const auto session = LinuxSession::make(
        loop, {.systemBusAddress = x.busAddress(), .sessionBusAddress = x.busAddress(), .displayName = "-"});
    EXPECT_FALSE(session->hasLogind());
    EXPECT_FALSE(session->hasScreenSaver());
    EXPECT_FALSE(session->isScreenLocked());
    EXPECT_FALSE(session->areScreensAsleep());
}

TEST(LinuxSession, DisplaySleepIsTheDpmsState) {
    TESSALY_START_X(x, {.compositor = false});
    testing::TestConnection connection(x.display());
    MainLoop loop;
    const auto session = LinuxSession::make(loop, {.displayName = x.display(), .displayPollInterval = 0.1});
    int event = 0, error = 0;
    // A server can have the extension and still report that its display cannot do DPMS, so both
    // are asked.
    if (!DPMSQueryExtension(connection.get(), &event, &error) || !DPMSCapable(connection.get())) {
        // A display without power management never sleeps (Xvfb has none).
        EXPECT_FALSE(session->areScreensAsleep());
        return;
    }
    std::vector<SessionEvent> events;
    auto subscription = session->events().sink([&](SessionEvent e) { events.push_back(e); });
    EXPECT_FALSE(session->areScreensAsleep());
    // Forcing a level is an X error while DPMS is disabled, so it is enabled first.
    DPMSEnable(connection.get());
    DPMSForceLevel(connection.get(), DPMSModeOff);
    // The session has its own connection to the display; without this the requests could still sit
    // in this connection's buffer when the state is read.
    XSync(connection.get(), False);
    // The loop has not run since the change, so this answer cannot wait for a poll; the event
    // below does need the loop.
    EXPECT_TRUE(session->areScreensAsleep());
    ASSERT_TRUE(loop.runUntil([&] { return !events.empty(); }, 3));
    EXPECT_EQ(events.front(), SessionEvent::screensDidSleep);
    DPMSForceLevel(connection.get(), DPMSModeOn);
    XSync(connection.get(), False);
    ASSERT_TRUE(loop.runUntil([&] { return events.size() == 2; }, 3));
    EXPECT_EQ(events.back(), SessionEvent::screensDidWake);
}

} // namespace
} // namespace tessaly::platform
