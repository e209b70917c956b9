#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "TessalyApp/Wallpaper/Wallpaper.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"
#include "TessalyEngine/Scenes/SceneOptionStore.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {
class WindowServer;
}

namespace tessaly {

class LockScreenMirror;

// The interactive scenes the application ships: one folder per scene under the resource folder
// "Scenes", each with its "scene.json". Lists them with their descriptors (a native scene's own
// descriptor wherever the file names a native id), offers them to the gallery as wallpapers of
// the collection "interactive", owns the one option store every window writes scene options
// through, and answers the engine's questions for a scene's files and pictures. Everything is
// read once, when the catalogue is made. Main thread only.
class SceneCatalog final {
public:
    struct Scene {
        SceneDescriptor manifest;
        std::filesystem::path folder;
    };
    // The built-in wallpapers a picture key is looked up in (the gallery's own items).
    using BuiltIn = std::function<std::vector<Wallpaper>()>;

    static constexpr std::string_view optionsDidChange = "tessaly.scene.optionsDidChange";
    static constexpr std::string_view collection = "interactive";
    // The built-in picture a scene shows when the desktop has no usable picture.
    static constexpr std::string_view fallbackPicture = "desk-2am";

    // `folder` is the "Scenes" folder (none: an empty catalogue); `defaults` holds scene options.
    SceneCatalog(std::optional<std::filesystem::path> folder, platform::UserDefaults defaults);
    // Over the "Scenes" folder of the application's resource folder `resources` (none when it
    // has none) and `defaults`.
    static std::shared_ptr<SceneCatalog> makeForApplication(const std::filesystem::path& resources,
                                                            platform::UserDefaults defaults);

    const std::optional<std::filesystem::path>& folder() const { return mFolder; }
    const std::vector<Scene>& all() const { return mAll; }
    // One wallpaper per scene, in the order of all().
    const std::vector<Wallpaper>& bundled() const { return mBundled; }
    SceneOptionStore& store() const { return mStore; }

    // The descriptor of the first listed scene with that id; none when no scene has it.
    const SceneDescriptor* manifest(std::string_view id) const;

    // Every readable scene of the folder, in folder-name order (byte order); folders without a
    // readable, decodable "scene.json" are left out. Nothing is de-duplicated.
    static std::vector<Scene> scenes(const std::optional<std::filesystem::path>& folder);
    static Wallpaper wallpaper(const Scene& scene);

    // The scene's own file "<folder>/<scene id>/<file name>" when it exists. A scene id or file
    // name that is empty, absolute, or climbs with ".." finds nothing: a scene's files stay
    // inside its folder.
    std::optional<std::filesystem::path> asset(const std::string& sceneID, const std::string& fileName) const;
    static std::optional<std::filesystem::path> asset(const std::optional<std::filesystem::path>& folder,
                                                      const std::string& sceneID, const std::string& fileName);
    // The built-in picture with that id: the first item of `builtIn` with the id decides, and
    // answers only when it is a picture whose file exists.
    static std::optional<std::filesystem::path> picture(const std::string& key, const std::vector<Wallpaper>& builtIn);
    // Resolves picture keys: "desktop" is the main (else first) screen's desktop picture, seen
    // through the lock-screen mirror's frames to the main screen's own saved picture, and the
    // built-in "desk-2am" when there is none or it is a folder; other keys are built-in pictures.
    static std::function<std::optional<std::filesystem::path>(const std::string&)>
    pictureResolver(std::weak_ptr<platform::WindowServer> server, std::weak_ptr<LockScreenMirror> mirror,
                    BuiltIn builtIn);
    // Installs the asset resolver and the picture resolver as the engine's process-wide hooks.
    void installPictureResolver(std::weak_ptr<platform::WindowServer> server,
                                std::weak_ptr<LockScreenMirror> mirror, BuiltIn builtIn) const;

private:
    std::optional<std::filesystem::path> mFolder;
    std::vector<Scene> mAll;
    std::vector<Wallpaper> mBundled;
    mutable SceneOptionStore mStore;
};

} // namespace tessaly
