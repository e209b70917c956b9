#include "Platform/System/LinuxSession.hpp"

#include "Platform/Foundation/DBusConnection.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/X11/X11Connection.hpp"

#include <systemd/sd-bus.h>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

namespace tessaly::platform {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kBus = "org.freedesktop.DBus";
// How long a reading waits for a service's answer before taking it as no answer.
constexpr double kCallTimeout = 2;

// The screensaver services that say whether the screen is locked: the freedesktop one (KDE,
// xfce4-screensaver, light-locker and most lockers) and the desktops' own. Each answers GetActive
// and announces ActiveChanged on its interface, at one of its object paths.
struct ScreenSaverService {
    const char* name;
    std::vector<const char*> paths;
};

const std::vector<ScreenSaverService>& screenSavers() {
    static const std::vector<ScreenSaverService> services{
        {kScreenSaver, {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}},
        {"org.gnome.ScreenSaver", {"/org/gnome/ScreenSaver"}},
        {"org.cinnamon.ScreenSaver", {"/org/cinnamon/ScreenSaver"}},
        {"org.mate.ScreenSaver", {"/org/mate/ScreenSaver"}},
        {"org.xfce.ScreenSaver", {"/org/xfce/ScreenSaver"}},
    };
    return services;
}

const Log& log() {
    static const Log instance("quaystone.tessaly", "session");
    return instance;
}

// A reply that carries an answer (not an error, nor a call that could not be sent).
bool isAnswer(sd_bus_message* reply) { return reply && !sd_bus_message_is_method_error(reply, nullptr); }

} // namespace

// Calls in flight that end together: `then` runs once the last of them has been answered. A
// reading being filled holds one count of its own, so it cannot end before it is sealed with
// done().
struct LinuxSession::Reading {
    int remaining = 1;
    std::function<void()> then;
    void done() {
        if (--remaining == 0 && then) then();
    }
};

struct LinuxSession::Impl {
    std::shared_ptr<DBusConnection> system;
    std::shared_ptr<DBusConnection> session;
    std::string sessionPath; // our logind session's object
    // What logind said last of our session.
    std::optional<bool> lockedHint;
    std::optional<bool> active;
    // Service name to the object path that answered GetActive; absent while the service is not
    // there (it may appear, go and come back at any time).
    std::map<std::string, std::string> screenSaverPaths;
    // What each of them said last.
    std::map<std::string, bool> screenSaverActive;
    // The matches, and the calls waiting for their answers; dropped before the connections.
    std::vector<DBusSlot> matches;
    std::map<std::uint64_t, DBusSlot> calls;
    std::uint64_t nextCall = 0;
    int readingsInFlight = 0;
    double lastReadingStart = -1e300;
    ScheduledWork askedReading; // the reading a reader's question starts
    Display* display = nullptr;
    bool lastLocked = false;
    bool lastAsleep = false;
    bool lastActive = true;
    std::shared_ptr<Timer> displayTimer;

    ~Impl() {
        askedReading.cancel();
        calls.clear();
        matches.clear();
        if (displayTimer) displayTimer->invalidate();
        if (display) {
            x11::forgetConnection(display);
            XCloseDisplay(display);
        }
    }

    // Sends `call` (when it could be made) and hands the reply to `handler` when it comes, or an
    // error once kCallTimeout has passed; nothing waits for it. A call that cannot be sent is
    // handed null at once.
    void send(DBusConnection* connection, sd_bus_message* call, std::function<void(sd_bus_message*)> handler) {
        auto shared = std::make_shared<std::function<void(sd_bus_message*)>>(std::move(handler));
        DBusSlot slot;
        const auto id = nextCall++;
        if (connection && call)
            slot = connection->callAsync(
                call,
                [this, id, shared](sd_bus_message* reply) {
                    calls.erase(id);
                    (*shared)(reply);
                },
                kCallTimeout);
        sd_bus_message_unref(call);
        if (slot) calls.emplace(id, std::move(slot));
        else (*shared)(nullptr);
    }

    static sd_bus_message* methodCall(DBusConnection* connection, const char* service, const char* path,
                                      const char* interface, const char* member) {
        sd_bus_message* call = nullptr;
        if (!connection ||
            sd_bus_message_new_method_call(connection->bus(), &call, service, path, interface, member) < 0)
            return nullptr;
        return call;
    }

    // A boolean property of our logind session.
    void readLogind(const char* property, std::optional<bool>& into, const std::shared_ptr<Reading>& reading) {
        if (!system || sessionPath.empty()) {
            into.reset();
            return;
        }
        sd_bus_message* call =
            methodCall(system.get(), kLogind, sessionPath.c_str(), "org.freedesktop.DBus.Properties", "Get");
        if (call && sd_bus_message_append(call, "ss", kSessionInterface, property) < 0) call = sd_bus_message_unref(call);
        ++reading->remaining;
        send(system.get(), call, [&into, reading](sd_bus_message* reply) {
            int value = 0;
            if (isAnswer(reply) && sd_bus_message_read(reply, "v", "b", &value) >= 0) into = value != 0;
            else into.reset();
            reading->done();
        });
    }

    // A screensaver's GetActive on one path; never started by the bus for asking: a screensaver
    // that is not running is not locking.
    void getActive(const std::string& name, const std::string& path, std::function<void(std::optional<bool>)> then) {
        sd_bus_message* call = methodCall(session.get(), name.c_str(), path.c_str(), name.c_str(), "GetActive");
        if (call) sd_bus_message_set_auto_start(call, 0);
        send(session.get(), call, [then = std::move(then)](sd_bus_message* reply) {
            int value = 0;
            if (isAnswer(reply) && sd_bus_message_read(reply, "b", &value) >= 0) then(value != 0);
            else then(std::nullopt);
        });
    }

    // Asks every source of the lock again; `reading` ends once all have answered.
    void read(const std::shared_ptr<Reading>& reading) {
        readLogind("LockedHint", lockedHint, reading);
        readLogind("Active", active, reading);
        for (const auto& [name, path] : screenSaverPaths) {
            ++reading->remaining;
            getActive(name, path, [this, reading, name = name](std::optional<bool> value) {
                // A service forgotten meanwhile (it went away) says nothing any more.
                if (value && screenSaverPaths.contains(name)) screenSaverActive[name] = *value;
                else screenSaverActive.erase(name);
                reading->done();
            });
        }
    }

    // Finds the object path a screensaver answers on now (the first of its paths that answers
    // GetActive); forgets it when it answers on none.
    void resolveScreenSaver(const ScreenSaverService& service, std::shared_ptr<Reading> reading, std::size_t index = 0) {
        if (index == 0) {
            screenSaverPaths.erase(service.name);
            screenSaverActive.erase(service.name);
            ++reading->remaining;
        }
        if (!session || index >= service.paths.size()) {
            reading->done();
            return;
        }
        getActive(service.name, service.paths[index], [this, &service, reading, index](std::optional<bool> value) {
            if (!value) {
                resolveScreenSaver(service, reading, index + 1);
                return;
            }
            screenSaverPaths[service.name] = service.paths[index];
            screenSaverActive[service.name] = *value;
            reading->done();
        });
    }

    // Our logind session: the one of this process, else the one the environment names; then
    // what it says of the lock.
    void resolveLogindSession(std::shared_ptr<Reading> reading) {
        sessionPath.clear();
        lockedHint.reset();
        active.reset();
        if (!system) return;
        ++reading->remaining;
        sd_bus_message* call = methodCall(system.get(), kLogind, kLogindPath, kManager, "GetSessionByPID");
        if (call && sd_bus_message_append(call, "u", std::uint32_t(::getpid())) < 0) call = sd_bus_message_unref(call);
        send(system.get(), call, [this, reading](sd_bus_message* reply) {
            const char* id = std::getenv("XDG_SESSION_ID");
            if (!tookSessionPath(reply) && id && *id) {
                sd_bus_message* byId = methodCall(system.get(), kLogind, kLogindPath, kManager, "GetSession");
                if (byId && sd_bus_message_append(byId, "s", id) < 0) byId = sd_bus_message_unref(byId);
                send(system.get(), byId, [this, reading](sd_bus_message* reply) {
                    tookSessionPath(reply);
                    readLogindState(reading);
                });
                return;
            }
            readLogindState(reading);
        });
    }

    bool tookSessionPath(sd_bus_message* reply) {
        const char* path = nullptr;
        if (!isAnswer(reply) || sd_bus_message_read(reply, "o", &path) < 0 || !path) return false;
        sessionPath = path;
        return true;
    }

    void readLogindState(const std::shared_ptr<Reading>& reading) {
        readLogind("LockedHint", lockedHint, reading);
        readLogind("Active", active, reading);
        reading->done();
    }

    // The lock as last read: logind's hint or any screensaver that is active.
    bool locked() const {
        if (lockedHint.value_or(false)) return true;
        for (const auto& [name, isActive] : screenSaverActive)
            if (isActive) return true;
        return false;
    }

    bool asleep() const {
        if (!display) return false;
        int eventBase = 0, errorBase = 0;
        if (!DPMSQueryExtension(display, &eventBase, &errorBase) || !DPMSCapable(display)) return false;
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        if (!DPMSInfo(display, &level, &enabled)) return false;
        return enabled && level != DPMSModeOn;
    }
};

std::shared_ptr<LinuxSession> LinuxSession::make(MainLoop& loop) { return make(loop, Options{}); }

std::shared_ptr<LinuxSession> LinuxSession::make(MainLoop& loop, Options options) {
    auto session = std::make_shared<LinuxSession>(loop, std::move(options));
    session->start();
    return session;
}

LinuxSession::LinuxSession(MainLoop& loop, Options options)
    : mLoop(&loop), mOptions(std::move(options)), mImpl(std::make_unique<Impl>()) {}

LinuxSession::~LinuxSession() = default;

void LinuxSession::start() {
    auto& impl = *mImpl;
    impl.system = DBusConnection::open(*mLoop, DBusConnection::Bus::system, mOptions.systemBusAddress);
    impl.session = DBusConnection::open(*mLoop, DBusConnection::Bus::session, mOptions.sessionBusAddress);

    // Announcements. The handlers only look again: the state is what the services say now.
    // Matches name no object path, so a service that starts, stops or restarts after us is
    // heard as well as one that was there first. The matches are asked for before the first
    // reading, so nothing said meanwhile is missed, and live in the session's Impl, so their
    // handlers never outlive it.
    auto* self = this;
    const auto lockHandler = [self](sd_bus_message*) { self->lockMayHaveChanged(); };
    const auto sleepHandler = [self](sd_bus_message* message) {
        int start = 0;
        if (sd_bus_message_read(message, "b", &start) < 0 || !start) return;
        const auto keep = self->shared_from_this();
        self->mEvents.send(SessionEvent::willSleep);
    };
    // A service came, went or changed hands: find its object again, then look at the lock.
    const auto ownerHandler = [self](sd_bus_message* message) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0 || !name) return;
        self->serviceChanged(name);
    };
    auto add = [&](DBusConnection& connection, const char* sender, const char* path, const char* interface,
                   const char* member, DBusConnection::MessageHandler handler) {
        if (auto slot = connection.matchSignal(sender, path, interface, member, std::move(handler)))
            impl.matches.push_back(std::move(slot));
    };
    // Only the owner changes of the names we read, not the bus's whole traffic of names.
    auto watchOwner = [&](DBusConnection& connection, const char* name) {
        const std::string rule = std::string("type='signal',sender='") + kBus +
                                 "',path='/org/freedesktop/DBus',interface='" + kBus +
                                 "',member='NameOwnerChanged',arg0='" + name + "'";
        if (auto slot = connection.matchRule(rule, ownerHandler)) impl.matches.push_back(std::move(slot));
    };
    if (impl.system) {
        auto& bus = *impl.system;
        add(bus, kLogind, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", lockHandler);
        add(bus, kLogind, nullptr, kSessionInterface, "Lock", lockHandler);
        add(bus, kLogind, nullptr, kSessionInterface, "Unlock", lockHandler);
        add(bus, kLogind, kLogindPath, kManager, "PrepareForSleep", sleepHandler);
        watchOwner(bus, kLogind);
    }
    if (impl.session) {
        auto& bus = *impl.session;
        for (const auto& service : screenSavers())
            add(bus, nullptr, nullptr, service.name, "ActiveChanged", lockHandler);
        for (const auto& service : screenSavers())
            watchOwner(bus, service.name);
    }

    // The first reading: who reports the lock and what they say. A lock found then is announced,
    // as the session was not known to be locked before.
    auto reading = startReading(true);
    impl.resolveLogindSession(reading);
    for (const auto& service : screenSavers())
        impl.resolveScreenSaver(service, reading);
    reading->done();

    // Display sleep.
    if (mOptions.displayName != "-") {
        const char* name = mOptions.displayName.empty() ? nullptr : mOptions.displayName.c_str();
        if (name || std::getenv("DISPLAY")) impl.display = XOpenDisplay(name);
        x11::watchConnection(impl.display);
    }
    if (impl.display) {
        impl.lastAsleep = impl.asleep();
        std::weak_ptr<LinuxSession> weak = weak_from_this();
        impl.displayTimer = mLoop->scheduleTimer(
            mOptions.displayPollInterval, true,
            [weak](Timer&) {
                if (auto self = weak.lock()) self->displaysMayHaveChanged();
            },
            mOptions.displayPollInterval / 4);
    }
}

std::shared_ptr<LinuxSession::Reading> LinuxSession::startReading(bool confirms) const {
    auto& impl = *mImpl;
    ++impl.readingsInFlight;
    impl.lastReadingStart = mLoop->now();
    auto reading = std::make_shared<Reading>();
    auto* self = const_cast<LinuxSession*>(this);
    reading->then = [self, confirms] {
        --self->mImpl->readingsInFlight;
        if (!confirms) return;
        self->reportObservable();
        self->confirmLock();
    };
    return reading;
}

bool LinuxSession::isScreenLocked() const {
    auto& impl = *mImpl;
    // The lock as last read, read again for the next reader: one reading at a time, and at most
    // one every kReadingInterval however often readers ask.
    if (!impl.askedReading || impl.askedReading.isFinished()) {
        const double wait = std::max(0.0, impl.lastReadingStart + kReadingInterval - mLoop->now());
        impl.askedReading = mLoop->after(wait, [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self || self->mImpl->readingsInFlight > 0) return;
            auto reading = self->startReading(false);
            self->mImpl->read(reading);
            reading->done();
        });
    }
    return impl.locked();
}

bool LinuxSession::areScreensAsleep() const { return mImpl->asleep(); }

bool LinuxSession::hasLogind() const {
    return mImpl->system && !mImpl->sessionPath.empty() && mImpl->lockedHint.has_value();
}

bool LinuxSession::hasScreenSaver() const { return !mImpl->screenSaverPaths.empty(); }

std::optional<std::string> LinuxSession::unobservedLock() const {
    if (hasLogind() || hasScreenSaver()) return std::nullopt;
    if (!mImpl->system && !mImpl->session) return std::string("no D-Bus: the screen lock cannot be seen");
    return std::string("neither logind nor a screensaver service reports the screen lock");
}

void LinuxSession::reportObservable() {
    const auto problem = unobservedLock();
    if (problem == mReportedProblem) return;
    mReportedProblem = problem;
    if (problem) {
        log().notice(*problem + "; the lock is followed once one appears");
        return;
    }
    std::string sources;
    if (hasLogind()) sources = "logind";
    for (const auto& [name, path] : mImpl->screenSaverPaths)
        sources += (sources.empty() ? "" : ", ") + name;
    log().info("the screen lock is read from " + sources);
}

void LinuxSession::serviceChanged(const std::string& name) {
    auto& impl = *mImpl;
    auto reading = startReading(true);
    if (name == kLogind) impl.resolveLogindSession(reading);
    for (const auto& service : screenSavers())
        if (name == service.name) impl.resolveScreenSaver(service, reading);
    reading->done();
}

void LinuxSession::lockMayHaveChanged() {
    auto reading = startReading(true);
    mImpl->read(reading);
    reading->done();
}

void LinuxSession::confirmLock() {
    const auto keep = shared_from_this();
    auto& impl = *mImpl;
    const bool locked = impl.locked();
    if (locked != impl.lastLocked) {
        impl.lastLocked = locked;
        mEvents.send(locked ? SessionEvent::screenIsLocked : SessionEvent::screenIsUnlocked);
    }
    const bool active = impl.active.value_or(true);
    if (active != impl.lastActive) {
        impl.lastActive = active;
        if (active) mEvents.send(SessionEvent::sessionDidBecomeActive);
    }
}

void LinuxSession::displaysMayHaveChanged() {
    const auto keep = shared_from_this();
    const bool asleep = mImpl->asleep();
    if (asleep == mImpl->lastAsleep) return;
    mImpl->lastAsleep = asleep;
    mEvents.send(asleep ? SessionEvent::screensDidSleep : SessionEvent::screensDidWake);
}

} // namespace tessaly::platform
