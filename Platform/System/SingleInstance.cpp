/*
 * Claims a name on the session bus and serves requests under it, or passes this launch's requests
 * to the copy that already owns it. claim() exports the object, asks for the name and, if it is
 * taken, calls sendRequest() on the owner. In the owning copy sd-bus calls the callbacks in
 * kVtable, which queue the handlers on the main loop and reply without waiting for them. Impl is
 * the data pointer those callbacks receive.
 */
#include "Platform/System/SingleInstance.hpp"

#include "Platform/Foundation/DBusConnection.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tessaly::platform {

namespace single_instance {

constexpr const char* kApplicationInterface = "org.freedesktop.Application";

const Log& instanceLog() {
    static const Log instance("quaystone.tessaly", "instance");
    return instance;
}

// Turns app.tessaly.My-App into /app/tessaly/My_App, since a D-Bus path allows no hyphen. Owner
// and caller both derive the path here, so they agree on it.
std::string objectPath(const std::string& name) {
    std::string path = "/" + name;
    for (auto& c : path)
        if (c == '.') c = '/';
        else if (c == '-') c = '_';
    return path;
}

} // namespace single_instance

struct SingleInstance::Impl {
    std::shared_ptr<DBusConnection> connection;
    Role role = Role::alone;
    Handlers handlers;
    sd_bus_slot* object = nullptr;

    ~Impl() {
        // Released while the connection still exists, as members are destroyed after this body;
        // from then on no callback receives this Impl.
        sd_bus_slot_unref(object);
        if (connection) connection->processSoon();
    }

    // The requests run at the loop's next turn, outside the bus's dispatch.
    void later(std::function<void()> work) {
        // The work is a copy of the handler, so a queued request does not refer to this Impl.
        if (work) connection->loop().async(std::move(work));
    }
};

namespace single_instance {

using Impl = SingleInstance::Impl;

int onActivate(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& impl = *static_cast<Impl*>(data);
    impl.later(impl.handlers.activate);
    return sd_bus_reply_method_return(message, "");
}

int onActivateAction(sd_bus_message* message, void* data, sd_bus_error* error) {
    auto& impl = *static_cast<Impl*>(data);
    const char* action = nullptr;
    const int result = sd_bus_message_read(message, "s", &action);
    if (result < 0) return result;
    // Copied because the string belongs to the message, which may be gone when the handler runs.
    const std::string name = action ? action : "";
    // An unknown name gets an error reply, which makes the sender's sendRequest() answer false.
    if (name != "settings" && name != "tour")
        return sd_bus_error_setf(error, "org.freedesktop.DBus.Error.InvalidArgs", "no action '%s'", name.c_str());
    if (impl.handlers.action) impl.later([handler = impl.handlers.action, name] { handler(name); });
    return sd_bus_reply_method_return(message, "");
}

int onOpen(sd_bus_message* message, void* data, sd_bus_error*) {
    // No files to open: opening is activating.
    auto& impl = *static_cast<Impl*>(data);
    impl.later(impl.handlers.activate);
    return sd_bus_reply_method_return(message, "");
}

// sd-bus checks the signatures before a callback runs, so they must match what sendRequest()
// appends: a{sv} for Activate, sava{sv} for ActivateAction.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Activate", "a{sv}", "", onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Open", "asa{sv}", "", onOpen, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ActivateAction", "sava{sv}", "", onActivateAction, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// One request to the owner of `name`, waiting at most `timeout` seconds.
bool sendRequest(sd_bus* bus, const std::string& name, const std::string& action, double timeout) {
    sd_bus_message* call = nullptr;
    const std::string path = objectPath(name);
    int result = sd_bus_message_new_method_call(bus, &call, name.c_str(), path.c_str(), kApplicationInterface,
                                                action.empty() ? "Activate" : "ActivateAction");
    if (result >= 0 && !action.empty()) result = sd_bus_message_append(call, "s", action.c_str());
    // A count of 0 appends an empty array: no parameters here, no platform data below.
    if (result >= 0 && !action.empty()) result = sd_bus_message_append(call, "av", 0);
    if (result >= 0) result = sd_bus_message_append(call, "a{sv}", 0);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (result >= 0) result = sd_bus_call(bus, call, std::uint64_t(timeout * 1e6), &error, nullptr);
    if (result < 0) instanceLog().notice("the running tessaly did not take the request: " +
                                 std::string(error.message ? error.message : std::strerror(-result)));
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
    return result >= 0;
}

} // namespace single_instance

std::unique_ptr<SingleInstance> SingleInstance::claim(MainLoop& loop, const std::string& name,
                                                      const std::vector<std::string>& actions, Handlers handlers,
                                                      const std::string& address, double timeout) {
    auto impl = std::make_unique<Impl>();
    impl->handlers = std::move(handlers);
    impl->connection = DBusConnection::open(loop, DBusConnection::Bus::session, address);
    if (!impl->connection) return std::make_unique<SingleInstance>(std::move(impl));
    sd_bus* bus = impl->connection->bus();
    const std::string path = single_instance::objectPath(name);
    // Exported before the name is requested, so a caller that finds the name also finds the
    // object. The callbacks get the raw Impl pointer, which stays valid when the unique_ptr is
    // moved.
    if (sd_bus_add_object_vtable(bus, &impl->object, path.c_str(), single_instance::kApplicationInterface, single_instance::kVtable, impl.get()) < 0) {
        impl->connection.reset();
        return std::make_unique<SingleInstance>(std::move(impl));
    }
    // Without flags there is no queueing, so a name owned by another copy gives -EEXIST. Other
    // errors leave the role at alone.
    int result = sd_bus_request_name(bus, name.c_str(), 0);
    if (result >= 0) {
        impl->role = Role::primary;
    } else if (result == -EEXIST) {
        bool taken = true;
        if (actions.empty()) taken = single_instance::sendRequest(bus, name, "", timeout);
        // Each action is a call with its own timeout, so two actions at 2 s may take nearly 4 s;
        // after the first failure the rest are not sent.
        for (const auto& action : actions) taken = taken && single_instance::sendRequest(bus, name, action, timeout);
        if (taken) {
            impl->role = Role::handedOver;
        } else {
            // The owner is stuck: run, and take the name over once it is released.
            sd_bus_request_name(bus, name.c_str(), SD_BUS_NAME_QUEUE);
            // The object is already exported, so requests are served once the name arrives, though
            // role() goes on saying alone.
            impl->role = Role::alone;
        }
    }
    impl->connection->processSoon();
    return std::make_unique<SingleInstance>(std::move(impl));
}

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::role() const { return mImpl->role; }

} // namespace tessaly::platform
