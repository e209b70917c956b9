#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace tessaly::platform {
class IpcConnection;
}

namespace tessaly::extension {

// The caller check: only the configured wallpaper agent, running as this process's user, may
// connect. It fails closed: a peer whose identity cannot be established is refused.
namespace CallerValidation {

struct Policy {
    // The wallpaper agent's executable; none refuses every caller.
    std::optional<std::filesystem::path> agent;
    uid_t user = 0;
    // The executable of a process; none when it cannot be read.
    std::function<std::optional<std::filesystem::path>(pid_t pid)> executableOf;
};

// This process's user, the agent named by "TESSALY_WALLPAPER_AGENT", executables read from /proc.
Policy defaultPolicy();
std::optional<std::filesystem::path> executableOf(pid_t pid);

bool isAcceptable(const platform::IpcConnection& connection, const Policy& policy);

} // namespace CallerValidation

} // namespace tessaly::extension
