#include "Platform/System/MprisClient.hpp"

#include <gio/gio.h>

#include <thread>
#include <utility>

namespace tessaly::platform {
namespace {

constexpr int kTimeoutMilliseconds = 3000;

} // namespace

std::optional<std::string> MprisClient::call(const std::string& busName, const std::string& method,
                                             const std::optional<std::string>& argument) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::string why = error ? error->message : "no session bus";
        g_clear_error(&error);
        return why;
    }
    GVariant* parameters = argument ? g_variant_new("(s)", argument->c_str()) : nullptr;
    GVariant* result = g_dbus_connection_call_sync(
        bus, busName.c_str(), "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
        method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMilliseconds,
        nullptr, &error);
    g_object_unref(bus);
    if (!result) {
        std::string why = error ? error->message : "no answer";
        g_clear_error(&error);
        return why;
    }
    g_variant_unref(result);
    return std::nullopt;
}

void MprisClient::callAsync(MainLoopHandle loop, const std::string& busName, const std::string& method,
               const std::optional<std::string>& argument, std::function<void(std::optional<std::string>)> done) {
    // The thread holds only copies; its answer reaches the loop while the loop lives.
    std::thread([loop = std::move(loop), busName, method, argument, done = std::move(done)]() mutable {
        auto result = call(busName, method, argument);
        loop.async([done = std::move(done), result = std::move(result)] {
            if (done) done(result);
        });
    }).detach();
}

} // namespace tessaly::platform
