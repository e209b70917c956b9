#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {
struct SystemWallpaperHost;
}

namespace tessaly {

// Makes sure the system's plug-in registry knows this application's own copy of the wallpaper
// plug-in, and tells whether another copy (say, of a second installation) is registered too.
// Runs the registry tool synchronously on the calling thread (the main thread).
namespace WallpaperExtensionRegistration {

enum class State {
    ready,       // the own copy exists and no other is registered (or none exists but one is)
    otherCopies, // the own copy exists and a copy at another path is registered
    missing,     // there is no own copy and none is registered
};

// Lists the registered copies, registers the own one when it is not among them, lists again and
// judges. A tool that cannot be run reads as one that lists nothing.
State ensureRegistered(const platform::SystemWallpaperHost& host, std::string_view provider);

// The own copy, when something exists at its path.
std::optional<std::filesystem::path> ownExtension(const platform::SystemWallpaperHost& host);

// The registered copies in a listing: per line, the path after the first tab (else space)
// followed by "/", trimmed, kept only when its last component is `fileName`.
std::vector<std::string> registered(std::string_view listing, std::string_view fileName);

State state(const std::vector<std::string>& registered, const std::optional<std::string>& own);

} // namespace WallpaperExtensionRegistration

} // namespace tessaly
