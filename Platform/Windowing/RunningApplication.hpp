#pragma once

#include <cstdint>
#include <string>

namespace tessaly::platform {

// An application running in the session, as the workspace reports it.
struct RunningApplication {
    std::int32_t processIdentifier = 0;
    std::string bundleIdentifier;
    std::string localizedName;
    bool isHidden = false;
    bool isActive = false;

    bool operator==(const RunningApplication&) const = default;
};

} // namespace tessaly::platform
