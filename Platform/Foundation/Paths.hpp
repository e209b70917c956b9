#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tessaly::platform {

// The folders the system keeps its files in, after the XDG base-directory rules: a variable that
// is unset, empty or not an absolute path is ignored and its default under $HOME is used. None of
// these functions creates a folder. Any thread.
namespace Paths {

// $HOME, or the real home when HOME is unset or not absolute.
std::filesystem::path home();

// The user's home folder as the password database records it, whatever $HOME says. Nothing is
// kept there any more; earlier versions kept the lock-screen exchange under it.
std::filesystem::path realHome();
// Tests: answers realHome() with `folder` instead of asking the password database (no value:
// ask it again).
void overrideRealHome(std::optional<std::filesystem::path> folder);

// "Application Support": $XDG_DATA_HOME, default ~/.local/share.
std::filesystem::path applicationSupport();

// "Caches": $XDG_CACHE_HOME, default ~/.cache.
std::filesystem::path caches();

// Configuration (user defaults): $XDG_CONFIG_HOME, default ~/.config.
std::filesystem::path config();

// Per-session sockets and locks: $XDG_RUNTIME_DIR; no value when it is not set, as the rules
// give it no default.
std::optional<std::filesystem::path> runtime();

// A helper program of tessaly's called `name`, looked for beside the executable (in
// `executableDirectory`), in its "../libexec/tessaly" and in the build tree's "../tools"; none
// when no runnable file of that name is there (or the directory is empty).
std::optional<std::filesystem::path> helperProgram(const std::filesystem::path& executableDirectory,
                                                   std::string_view name);

} // namespace Paths

} // namespace tessaly::platform
