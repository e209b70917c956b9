#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::platform {

class DBusConnection;
class MainLoop;

// One running copy of an application per session, through a well-known name on the session bus
// and the freedesktop Application interface on its object (the name with dots as slashes,
// "/app/tessaly/Tessaly"). The first copy owns the name and hears what later launches ask for:
// Activate (a launch with no request) and ActivateAction with an action name ("settings",
// "tour"). A later launch hands its requests over and ends. The bus drops the name of a copy
// that has ended, however it ended, so a crash leaves nothing that blocks the next start.
// Main thread only.
class SingleInstance {
public:
    struct Handlers {
        std::function<void()> activate;
        std::function<void(const std::string& action)> action;
    };
    enum class Role {
        primary,     // this copy owns the name and serves the requests
        handedOver,  // another copy owns it and took the requests: this one should end
        alone,       // no session bus, or the owner did not answer: this copy runs on its own
    };

    // Claims `name` on the session bus (the bus at `address` when it is given). When another
    // copy owns it, hands `actions` over (Activate when there are none), waiting at most
    // `timeout` seconds for its answer. A copy that runs alone because the owner did not answer
    // queues for the name and serves it once the owner is gone.
    static std::unique_ptr<SingleInstance> claim(MainLoop& loop, const std::string& name,
                                                 const std::vector<std::string>& actions, Handlers handlers,
                                                 const std::string& address = {}, double timeout = 2);
    struct Impl;
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    ~SingleInstance();

    Role role() const;

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
