#include "Platform/System/LinuxSession.hpp"

#include "Platform/Foundation/DBusConnection.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/X11/X11Connection.hpp"

#include <systemd/sd-bus.h>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <unistd.h>

#include <cstdlib>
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

} // namespace

struct LinuxSession::Impl {
    std::shared_ptr<DBusConnection> system;
    std::shared_ptr<DBusConnection> session;
    std::string sessionPath; // our logind session's object
    // Service name to the object path that answered GetActive; absent while the service is not
    // there (it may appear, go and come back at any time).
    std::map<std::string, std::string> screenSaverPaths;
    std::vector<sd_bus_slot*> slots;
    Display* display = nullptr;
    bool lastLocked = false;
    bool lastAsleep = false;
    bool lastActive = true;
    std::shared_ptr<Timer> displayTimer;

    ~Impl() {
        for (auto* slot : slots)
            if (slot) sd_bus_slot_unref(slot);
        if (displayTimer) displayTimer->invalidate();
        if (display) {
            x11::forgetConnection(display);
            XCloseDisplay(display);
        }
    }

    std::optional<bool> logindBool(const char* property) const {
        if (!system || sessionPath.empty()) return std::nullopt;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int value = 0;
        const int result = sd_bus_get_property_trivial(system->bus(), kLogind, sessionPath.c_str(),
                                                       kSessionInterface, property, &error, 'b', &value);
        sd_bus_error_free(&error);
        if (result < 0) return std::nullopt;
        return value != 0;
    }

    static std::optional<bool> getActive(sd_bus* bus, const char* name, const std::string& path) {
        // Never started by the bus for asking: a screensaver that is not running is not locking.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        int active = 0;
        int result = sd_bus_message_new_method_call(bus, &call, name, path.c_str(), name, "GetActive");
        if (result >= 0) result = sd_bus_message_set_auto_start(call, 0);
        if (result >= 0) result = sd_bus_call(bus, call, 2'000'000, &error, &reply);
        if (result >= 0) result = sd_bus_message_read(reply, "b", &active);
        sd_bus_error_free(&error);
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        if (result < 0) return std::nullopt;
        return active != 0;
    }

    // Finds the object path a screensaver answers on now; forgets it when it answers on none.
    void resolveScreenSaver(const ScreenSaverService& service) {
        screenSaverPaths.erase(service.name);
        if (!session) return;
        for (const char* path : service.paths)
            if (getActive(session->bus(), service.name, path)) {
                screenSaverPaths[service.name] = path;
                return;
            }
    }

    std::optional<bool> screenSaverActive() const {
        if (!session || screenSaverPaths.empty()) return std::nullopt;
        std::optional<bool> result;
        for (const auto& [name, path] : screenSaverPaths)
            if (const auto active = getActive(session->bus(), name.c_str(), path)) {
                if (*active) return true;
                result = false;
            }
        return result;
    }

    // Our logind session: the one of this process, else the one the environment names.
    void resolveLogindSession() {
        sessionPath.clear();
        if (!system) return;
        sd_bus* bus = system->bus();
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const char* path = nullptr;
        if (sd_bus_call_method(bus, kLogind, kLogindPath, kManager, "GetSessionByPID", &error, &reply, "u",
                               std::uint32_t(::getpid())) >= 0 &&
            sd_bus_message_read(reply, "o", &path) >= 0 && path)
            sessionPath = path;
        sd_bus_error_free(&error);
        reply = sd_bus_message_unref(reply);
        const char* id = std::getenv("XDG_SESSION_ID");
        if (sessionPath.empty() && id && *id &&
            sd_bus_call_method(bus, kLogind, kLogindPath, kManager, "GetSession", &error, &reply, "s", id) >= 0 &&
            sd_bus_message_read(reply, "o", &path) >= 0 && path)
            sessionPath = path;
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }

    bool locked() const {
        const bool hint = logindBool("LockedHint").value_or(false);
        const bool saver = screenSaverActive().value_or(false);
        if (system) system->processSoon();
        if (session) session->processSoon();
        return hint || saver;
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

namespace {

// The callbacks' user data: the session, weakly.
struct Target {
    std::weak_ptr<LinuxSession> session;
};

} // namespace

void LinuxSession::start() {
    auto& impl = *mImpl;
    impl.system = DBusConnection::open(*mLoop, DBusConnection::Bus::system, mOptions.systemBusAddress);
    impl.session = DBusConnection::open(*mLoop, DBusConnection::Bus::session, mOptions.sessionBusAddress);

    impl.resolveLogindSession();
    for (const auto& service : screenSavers())
        impl.resolveScreenSaver(service);

    // Announcements. The handlers only look again: the state is what the services say now.
    // Matches name no object path, so a service that starts, stops or restarts after us is
    // heard as well as one that was there first.
    std::weak_ptr<LinuxSession> weak = weak_from_this();
    auto* target = new Target{weak};
    static const auto lockHandler = [](sd_bus_message*, void* data, sd_bus_error*) -> int {
        if (auto self = static_cast<Target*>(data)->session.lock()) self->lockMayHaveChanged();
        return 0;
    };
    static const auto sleepHandler = [](sd_bus_message* message, void* data, sd_bus_error*) -> int {
        int start = 0;
        if (sd_bus_message_read(message, "b", &start) < 0 || !start) return 0;
        if (auto self = static_cast<Target*>(data)->session.lock()) self->mEvents.send(SessionEvent::willSleep);
        return 0;
    };
    // A service came, went or changed hands: find its object again, then look at the lock.
    static const auto ownerHandler = [](sd_bus_message* message, void* data, sd_bus_error*) -> int {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0 || !name) return 0;
        if (auto self = static_cast<Target*>(data)->session.lock()) self->serviceChanged(name);
        return 0;
    };
    auto add = [&](sd_bus* bus, const char* sender, const char* path, const char* interface, const char* member,
                   sd_bus_message_handler_t handler) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal(bus, &slot, sender, path, interface, member, handler, target) >= 0 && slot)
            impl.slots.push_back(slot);
    };
    // Only the owner changes of the names we read, not the bus's whole traffic of names.
    auto watchOwner = [&](sd_bus* bus, const char* name) {
        const std::string rule = std::string("type='signal',sender='") + kBus +
                                 "',path='/org/freedesktop/DBus',interface='" + kBus +
                                 "',member='NameOwnerChanged',arg0='" + name + "'";
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_match(bus, &slot, rule.c_str(), ownerHandler, target) >= 0 && slot)
            impl.slots.push_back(slot);
    };
    if (impl.system) {
        sd_bus* bus = impl.system->bus();
        add(bus, kLogind, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", lockHandler);
        add(bus, kLogind, nullptr, kSessionInterface, "Lock", lockHandler);
        add(bus, kLogind, nullptr, kSessionInterface, "Unlock", lockHandler);
        add(bus, kLogind, kLogindPath, kManager, "PrepareForSleep", sleepHandler);
        watchOwner(bus, kLogind);
    }
    if (impl.session) {
        sd_bus* bus = impl.session->bus();
        for (const auto& service : screenSavers())
            add(bus, nullptr, nullptr, service.name, "ActiveChanged", lockHandler);
        for (const auto& service : screenSavers())
            watchOwner(bus, service.name);
    }
    // The target lives as long as the matches: the last slot's destroy callback frees it.
    if (!impl.slots.empty())
        sd_bus_slot_set_destroy_callback(impl.slots.back(), [](void* data) { delete static_cast<Target*>(data); });
    else
        delete target;
    reportObservable();

    impl.lastLocked = impl.locked();
    impl.lastActive = impl.logindBool("Active").value_or(true);

    // Display sleep.
    if (mOptions.displayName != "-") {
        const char* name = mOptions.displayName.empty() ? nullptr : mOptions.displayName.c_str();
        if (name || std::getenv("DISPLAY")) impl.display = XOpenDisplay(name);
        x11::watchConnection(impl.display);
    }
    if (impl.display) {
        impl.lastAsleep = impl.asleep();
        impl.displayTimer = mLoop->scheduleTimer(
            mOptions.displayPollInterval, true,
            [weak](Timer&) {
                if (auto self = weak.lock()) self->displaysMayHaveChanged();
            },
            mOptions.displayPollInterval / 4);
    }
}

bool LinuxSession::isScreenLocked() const { return mImpl->locked(); }

bool LinuxSession::areScreensAsleep() const { return mImpl->asleep(); }

bool LinuxSession::hasLogind() const { return mImpl->system && !mImpl->sessionPath.empty(); }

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
    const auto keep = shared_from_this();
    auto& impl = *mImpl;
    bool known = false;
    if (name == kLogind) {
        impl.resolveLogindSession();
        known = true;
    }
    for (const auto& service : screenSavers())
        if (name == service.name) {
            impl.resolveScreenSaver(service);
            known = true;
        }
    if (!known) return;
    reportObservable();
    lockMayHaveChanged();
}

void LinuxSession::lockMayHaveChanged() {
    const auto keep = shared_from_this();
    auto& impl = *mImpl;
    const bool locked = impl.locked();
    if (locked != impl.lastLocked) {
        impl.lastLocked = locked;
        mEvents.send(locked ? SessionEvent::screenIsLocked : SessionEvent::screenIsUnlocked);
    }
    const bool active = impl.logindBool("Active").value_or(true);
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
