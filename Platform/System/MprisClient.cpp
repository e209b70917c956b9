/*
 * Runs blocking D-Bus calls away from the caller's thread. MprisClient::call hands a job to the
 * worker, which supplies the PlayerBus it opened; the job makes the call, and a second callback
 * brings the outcome back on the loop. Failures travel as text, and success is the empty optional.
 */
#include "Platform/System/MprisClient.hpp"

#include "Platform/Foundation/PeerWorker.hpp"

#include <gio/gio.h>

#include <utility>

namespace tessaly::platform {
namespace {

// How long a player has to answer.
constexpr double kPlayerCallLimit = 3.0;

// The worker's own connection to the session bus.
struct PlayerBus {
    GDBusConnection* connection = nullptr;

    // Takes over the reference to a connection that must not be null; the destructor gives it
    // back, so copying is ruled out.
    explicit PlayerBus(GDBusConnection* opened) : connection(opened) {}
    PlayerBus(const PlayerBus&) = delete;
    PlayerBus& operator=(const PlayerBus&) = delete;
    ~PlayerBus() { g_object_unref(connection); }

    static std::unique_ptr<PlayerBus> open(double) {
        // Connects by address because g_bus_get_sync would hand out the connection shared by the
        // whole process.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!address) return nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!connection) return nullptr;
        // A bus that goes away ends this connection, never the process.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        return std::make_unique<PlayerBus>(connection);
    }

    // No value when it was done; otherwise why not.
    std::optional<std::string> call(const std::string& busName, const std::string& method,
                                    const std::optional<std::string>& argument, double limit) {
        GError* error = nullptr;
        // The new variant is floating and the call consumes it, so it is not released here; null
        // sends no arguments.
        GVariant* parameters = argument ? g_variant_new("(s)", argument->c_str()) : nullptr;
        // The limit is in seconds and GLib wants milliseconds, so 3.0 becomes 3000. With
        // NO_AUTO_START a player that is not running gives an error instead of being launched.
        GVariant* result = g_dbus_connection_call_sync(
            connection, busName.c_str(), "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", method.c_str(),
            parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, int(limit * 1000), nullptr, &error);
        if (!result) {
            std::string why = error ? error->message : "no answer";
            g_clear_error(&error);
            return why;
        }
        g_variant_unref(result);
        return std::nullopt;
    }
};

} // namespace

struct MprisClient::Impl {
    MainLoopHandle loop;
    PeerWorker<PlayerBus> worker{"mpris calls", kPlayerCallLimit, &PlayerBus::open};
};

MprisClient::MprisClient(MainLoopHandle loop) : mImpl(std::make_unique<Impl>()) { mImpl->loop = std::move(loop); }

// Defined here because unique_ptr needs the complete Impl to delete it.
MprisClient::~MprisClient() = default;

void MprisClient::call(const std::string& busName, const std::string& method, const std::optional<std::string>& argument,
                       std::function<void(std::optional<std::string>)> done) {
    // The job copies its strings, as the caller's references may be gone when it runs. Its answer
    // is nested: an empty outer optional means there is no usable bus, an empty inner one that the
    // call was done.
    mImpl->worker.call(
        [busName, method, argument](PlayerBus& bus, double limit) -> std::optional<std::optional<std::string>> {
            auto failure = bus.call(busName, method, argument, limit);
            // A closed connection is opened anew for the next call.
            if (g_dbus_connection_is_closed(bus.connection)) return std::nullopt;
            return failure;
        },
        mImpl->loop,
        [done = std::move(done)](std::optional<std::optional<std::string>> answer) {
            if (!done) return;
            done(answer ? *answer : std::optional<std::string>("the session bus could not be reached"));
        });
}

} // namespace tessaly::platform
