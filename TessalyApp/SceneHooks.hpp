#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {
class WindowServer;
}

namespace tessaly {

class LockScreenMirror;

// The application's answers to the scenes' questions for files: a native scene's own files lie
// in "Scenes/<scene id>/<file>" of the resource folder, and the picture "desktop" is the main
// screen's desktop picture (the user's own, saved one while the lock-screen mirror shows its
// frames there); the scenes' other pictures are the gallery's built-in pictures of those ids.
namespace SceneHooks {

// The scene's file in `resources`/Scenes/<id>/<file> when it exists. An id or file name that is
// empty, holds "/" or begins with "." finds nothing, so no name leaves the scene's folder.
std::optional<std::filesystem::path> asset(const std::filesystem::path& resources,
                                           const std::string& sceneID, const std::string& fileName);

// "desktop": the main screen's desktop picture, seen through the mirror's frames to the picture
// it saved; every other key: the built-in gallery picture of that id.
std::function<std::optional<std::filesystem::path>(const std::string&)>
pictureResolver(std::weak_ptr<platform::WindowServer> server,
                std::weak_ptr<LockScreenMirror> mirror);

// Installs both hooks process-wide; with an empty `resources` scenes find none of their files.
void install(std::filesystem::path resources, std::weak_ptr<platform::WindowServer> server,
             std::weak_ptr<LockScreenMirror> mirror);

} // namespace SceneHooks
} // namespace tessaly
