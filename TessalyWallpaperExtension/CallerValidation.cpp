/*
 * Decides whether the process at the other end of an IPC connection may talk to this plug-in. The
 * check goes from the peer's credentials to its user id and then to its executable, which is
 * compared with the policy's agent; the first step that fails logs its reason and returns false.
 * The policy carries the executable lookup as a function, so the decision itself is not tied to
 * /proc.
 */
#include "TessalyWallpaperExtension/CallerValidation.hpp"

#include "Platform/Ipc/IpcConnection.hpp"
#include "TessalyWallpaperExtension/WallpaperLog.hpp"

#include <cstdlib>
#include <unistd.h>

namespace tessaly::extension::CallerValidation {

Policy defaultPolicy() {
    Policy policy{.user = ::getuid(), .executableOf = executableOf};
    // An empty variable counts as unset: `agent` stays without a value, and isAcceptable then
    // refuses the caller.
    if (auto agent = std::getenv("TESSALY_WALLPAPER_AGENT"); agent && *agent) policy.agent = agent;
    return policy;
}

std::optional<std::filesystem::path> executableOf(pid_t pid) {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

namespace {

// Follows symbolic links so that two spellings of one file compare equal; a path that cannot be
// resolved is compared as given.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    auto real = std::filesystem::canonical(path, error);
    return error ? path : real;
}

} // namespace

bool isAcceptable(const platform::IpcConnection& connection, const Policy& policy) {
    auto credentials = connection.peerCredentials();
    if (!credentials || credentials->pid <= 0) {
        wallpaperLog("  [Caller] REJECTED caller without credentials");
        return false;
    }
    if (credentials->uid != policy.user) {
        wallpaperLog("  [Caller] REJECTED caller of another user (uid " +
                     std::to_string(credentials->uid) + ")");
        return false;
    }
    // Calling an empty std::function would throw, so a policy without a lookup is handled like an
    // unreadable executable.
    auto executable = policy.executableOf ? policy.executableOf(credentials->pid) : std::nullopt;
    if (!executable) {
        wallpaperLog("  [Caller] REJECTED caller whose executable cannot be read");
        return false;
    }
    if (!policy.agent) {
        wallpaperLog("  [Caller] REJECTED caller: no wallpaper agent is configured");
        return false;
    }
    if (resolved(*executable) != resolved(*policy.agent)) {
        wallpaperLog("  [Caller] REJECTED caller that is not the wallpaper agent (" +
                     executable->string() + ")");
        return false;
    }
    return true;
}

} // namespace tessaly::extension::CallerValidation
