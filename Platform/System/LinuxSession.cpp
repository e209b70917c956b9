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

namespace tessaly::platform {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";

const Log& log() {
    static const Log instance("quaystone.tessaly", "session");
    return instance;
}

} // namespace

struct LinuxSession::Impl {
    std::shared_ptr<DBusConnection> system;
    std::shared_ptr<DBusConnection> session;
    std::string sessionPath; // our logind session's object
    std::string screenSaverPath;
    sd_bus_slot* slots[6] = {};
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

    std::optional<bool> screenSaverActive() const {
        if (!session || screenSaverPath.empty()) return std::nullopt;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int active = 0;
        int result = sd_bus_call_method(session->bus(), kScreenSaver, screenSaverPath.c_str(), kScreenSaver,
                                        "GetActive", &error, &reply, "");
        if (result >= 0) result = sd_bus_message_read(reply, "b", &active);
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        if (result < 0) return std::nullopt;
        return active != 0;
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

    // Our logind session: the one of this process, else the one the environment names.
    if (impl.system) {
        sd_bus* bus = impl.system->bus();
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const char* path = nullptr;
        if (sd_bus_call_method(bus, kLogind, kLogindPath, kManager, "GetSessionByPID", &error, &reply, "u",
                               std::uint32_t(::getpid())) >= 0 &&
            sd_bus_message_read(reply, "o", &path) >= 0 && path)
            impl.sessionPath = path;
        sd_bus_error_free(&error);
        reply = sd_bus_message_unref(reply);
        const char* id = std::getenv("XDG_SESSION_ID");
        if (impl.sessionPath.empty() && id && *id &&
            sd_bus_call_method(bus, kLogind, kLogindPath, kManager, "GetSession", &error, &reply, "s", id) >= 0 &&
            sd_bus_message_read(reply, "o", &path) >= 0 && path)
            impl.sessionPath = path;
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        if (impl.sessionPath.empty()) log().info("no logind session: the lock is read from the screensaver only");
    }
    // The screensaver answers on one of two object paths.
    if (impl.session) {
        for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
            impl.screenSaverPath = path;
            if (impl.screenSaverActive()) break;
            impl.screenSaverPath.clear();
        }
    }

    // Announcements. The handlers only look again: the state is what the services say now.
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
    int slot = 0;
    if (impl.system && !impl.sessionPath.empty()) {
        sd_bus* bus = impl.system->bus();
        const char* path = impl.sessionPath.c_str();
        sd_bus_match_signal(bus, &impl.slots[slot++], kLogind, path, "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", lockHandler, target);
        sd_bus_match_signal(bus, &impl.slots[slot++], kLogind, path, kSessionInterface, "Lock", lockHandler, target);
        sd_bus_match_signal(bus, &impl.slots[slot++], kLogind, path, kSessionInterface, "Unlock", lockHandler,
                            target);
    }
    if (impl.system)
        sd_bus_match_signal(impl.system->bus(), &impl.slots[slot++], kLogind, kLogindPath, kManager,
                            "PrepareForSleep", sleepHandler, target);
    if (impl.session)
        sd_bus_match_signal(impl.session->bus(), &impl.slots[slot++], nullptr, nullptr, kScreenSaver,
                            "ActiveChanged", lockHandler, target);
    // The target lives as long as the matches: the last slot's destroy callback frees it.
    sd_bus_slot* last = nullptr;
    for (auto* s : impl.slots)
        if (s) last = s;
    if (last)
        sd_bus_slot_set_destroy_callback(last, [](void* data) { delete static_cast<Target*>(data); });
    else
        delete target;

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

bool LinuxSession::hasScreenSaver() const { return !mImpl->screenSaverPath.empty(); }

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
