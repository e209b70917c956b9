#include "Platform/System/DesktopNotifier.hpp"

#include "Platform/Foundation/DBusConnection.hpp"

#include <systemd/sd-bus.h>

namespace tessaly::platform {

namespace {

constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

} // namespace

DesktopNotifier::DesktopNotifier(MainLoop& loop, std::string applicationName, std::string iconName)
    : mLoop(&loop), mApplicationName(std::move(applicationName)), mIconName(std::move(iconName)) {}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::post(const std::string& summary, const std::string& body) {
    if (!mBusTried) {
        mBusTried = true;
        mBus = DBusConnection::open(*mLoop, DBusConnection::Bus::session);
    }
    if (!mBus) return false;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(mBus->bus(), &call, kNotificationsService, kNotificationsPath, kNotificationsService, "Notify") < 0) return false;
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout): a
    // new notice with no actions or hints, kept as long as the server keeps its notices.
    const bool built = sd_bus_message_append(call, "susss", mApplicationName.c_str(), 0u, mIconName.c_str(),
                                             summary.c_str(), body.c_str()) >= 0 &&
                       sd_bus_message_append(call, "as", 0) >= 0 && sd_bus_message_append(call, "a{sv}", 0) >= 0 &&
                       sd_bus_message_append(call, "i", -1) >= 0;
    // The answer (the notice's id, or an error where no server runs) is not waited for.
    const bool sent = built && sd_bus_call_async(mBus->bus(), nullptr, call, nullptr, nullptr, 0) >= 0;
    sd_bus_message_unref(call);
    if (sent) mBus->processSoon();
    return sent;
}

} // namespace tessaly::platform
