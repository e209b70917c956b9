#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {
struct SystemWallpaperHost;
namespace ProgramAnswer {
class CallSequence;
}
} // namespace tessaly::platform

namespace tessaly {

// Makes sure the system's plug-in registry knows this application's own copy of the wallpaper
// plug-in, and tells whether another copy (say, of a second installation) is registered too.
// The registry tool is asked as any helper program is (ProgramAnswer): never waited for on the
// main thread, each call within the queue's time limit.
namespace WallpaperExtensionRegistration {

enum class State {
    ready,       // the own copy exists and no other is registered (or none exists but one is)
    otherCopies, // the own copy exists and a copy at another path is registered
    missing,     // there is no own copy and none is registered
};

// Lists the registered copies, registers the own one when it is not among them, lists again and
// judges, all on a turn of `tools`; `done` gets the judgement on the queue's loop. A tool that
// cannot be run, fails or runs out of time reads as one that lists nothing. Main thread.
void ensureRegistered(platform::ProgramAnswer::CallSequence& tools, const platform::SystemWallpaperHost& host,
                      std::string_view provider, std::function<void(State)> done);

// The own copy, when something exists at its path.
std::optional<std::filesystem::path> ownExtension(const platform::SystemWallpaperHost& host);

// The registered copies in a listing: per line, the path after the first tab (else space)
// followed by "/", trimmed, kept only when its last component is `fileName`.
std::vector<std::string> registered(std::string_view listing, std::string_view fileName);

State state(const std::vector<std::string>& registered, const std::optional<std::string>& own);

} // namespace WallpaperExtensionRegistration

} // namespace tessaly
