#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly {

namespace platform {
class WindowServer;
struct Screen;
} // namespace platform

// Pictures chosen by key for the picture scenes ("desktop" for the desktop picture, a gallery
// picture's key): a settable, process-wide resolver hook that the application installs at launch
// and the wallpaper extension before it builds a scene.
namespace ScenePictures {

// Where the picture of a key lies, or none.
using Resolver = std::function<std::optional<std::filesystem::path>(const std::string& key)>;

// Replaces the whole hook; an empty function finds nothing. Readers call whatever is installed
// when they read. Any thread.
void setResolve(Resolver resolver);
// Asks the installed hook. Any thread; the hook itself runs on the caller's thread.
std::optional<std::filesystem::path> resolve(const std::string& key);

// The screen whose desktop picture "desktop" names: the main screen, else the first one; none
// without screens. Main thread.
std::optional<platform::Screen> desktopScreen(const platform::WindowServer& server);

// The standard hook over a window server: "desktop" is the desktop picture of the main screen
// (of the first screen when there is no main one; none without screens, without a picture, or
// once the server is gone); every other key finds nothing. It reads the window server, so it is
// asked on the main thread.
Resolver desktopResolver(std::weak_ptr<platform::WindowServer> server);

// Installs the default hook, desktopResolver over the window server. The application and the
// wallpaper plug-in call this when they set up scene hosting, before they install hooks of
// their own on top.
void installDefault(std::weak_ptr<platform::WindowServer> server);

} // namespace ScenePictures
} // namespace tessaly
