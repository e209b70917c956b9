#pragma once

#include <cstdint>
#include <string>

namespace tessaly::platform {

// How an application takes part in the Dock and in activation: `regular` ones have a Dock icon
// and menus, `accessory` ones (menu-bar applications) only windows, `prohibited` ones nothing.
enum class ActivationPolicy { regular, accessory, prohibited };

// An application running in the session, as the workspace reports it.
struct RunningApplication {
    std::int32_t processIdentifier = 0;
    std::string bundleIdentifier;
    std::string localizedName;
    bool isHidden = false;
    bool isActive = false;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;

    bool operator==(const RunningApplication&) const = default;
};

} // namespace tessaly::platform
