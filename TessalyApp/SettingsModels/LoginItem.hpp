#pragma once

#include "Platform/System/AutostartLoginItem.hpp"

#include <memory>
#include <string>

namespace tessaly {

// What "open at login" stands on: the system's login-item service, or a stand-in in tests.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual platform::LoginItemStatus status() const = 0;
    // Both throw the system's error when they fail.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

// Opening the application at login, and the small state the settings show for it.
namespace LoginItem {

struct State {
    enum class Kind { unavailable, on, off, needsApproval };
    Kind kind = Kind::off;
    std::string reason; // why it cannot be offered (unavailable only)
    bool operator==(const State&) const = default;

    static State unavailable(std::string reason) { return {.kind = Kind::unavailable, .reason = std::move(reason)}; }
    static State on() { return {.kind = Kind::on}; }
    static State off() { return {.kind = Kind::off}; }
    static State needsApproval() { return {.kind = Kind::needsApproval}; }
};

// The application's own service: an XDG autostart entry that runs this executable.
LoginItemService& service();
// Whether this executable is an installed one (not a development build in a build tree).
bool isBundled();

State state(platform::LoginItemStatus status);
// Turns opening at login on or off and reports the outcome.
State set(bool on, LoginItemService& service, bool bundled);

} // namespace LoginItem

} // namespace tessaly
