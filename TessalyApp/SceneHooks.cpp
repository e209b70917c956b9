/*
 * Gives the engine's scenes their way to files on disk, through two lookup functions that
 * install() registers. One lookup joins a scene id and file name below the resource folder; the
 * other turns a picture key into a path. Both can run long after install() has returned, so they
 * keep their own copy of the folder and only weak references to the window server and the mirror,
 * which are locked afresh at each request.
 */
#include "TessalyApp/SceneHooks.hpp"

#include "Platform/Windowing/Screen.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"

namespace tessaly::SceneHooks {
namespace {

// Refusing a leading "." covers "." and ".." along with hidden names; a dot further in, as in
// "rain.png", passes.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos;
}

} // namespace

std::optional<std::filesystem::path> asset(const std::filesystem::path& resources,
                                           const std::string& sceneID,
                                           const std::string& fileName) {
    // An empty folder has to stop here: joined with "Scenes" it would give a relative path, looked
    // up in the working directory.
    if (resources.empty() || !isPlainName(sceneID) || !isPlainName(fileName)) return std::nullopt;
    auto path = resources / "Scenes" / sceneID / fileName;
    std::error_code error;
    // With the error code passed in, a failed lookup reads as "not a file" instead of throwing
    // into the scene.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path;
}

std::function<std::optional<std::filesystem::path>(const std::string&)>
pictureResolver(std::weak_ptr<platform::WindowServer> server,
                std::weak_ptr<LockScreenMirror> mirror) {
    return [desktop = ScenePictures::desktopResolver(server), server,
            mirror](const std::string& key) -> std::optional<std::filesystem::path> {
        if (key != "desktop") return WallpaperCatalog::picture(key);
        auto picture = desktop(key);
        const auto shown = mirror.lock();
        // The resolver's answer stands, even when it is none, unless a living mirror recognises
        // the picture as its own.
        if (!picture || !shown || !shown->isOurs(picture)) return picture;
        // The mirror's frame is on the desktop: the user's own picture is the one it saved.
        const auto saved = shown->savedPictures();
        if (const auto windowServer = server.lock()) {
            auto screen = windowServer->mainScreen();
            // Without a main screen the first listed one stands in; with no screens at all the
            // answer is none.
            if (!screen && !windowServer->screens().empty())
                screen = windowServer->screens().front();
            if (screen) {
                const auto found = saved.find(
                    Displays::key({screen->displayID, screen->uuid, screen->localizedName}));
                if (found != saved.end()) return found->second.url;
            }
        }
        // With nothing saved for this screen the answer is none, not the mirror's own frame.
        return std::nullopt;
    };
}

void install(std::filesystem::path resources, std::weak_ptr<platform::WindowServer> server,
             std::weak_ptr<LockScreenMirror> mirror) {
    SceneAssets::setResolve([resources = std::move(resources)](const std::string& sceneID,
                                                               const std::string& fileName) {
        return asset(resources, sceneID, fileName);
    });
    ScenePictures::setResolve(pictureResolver(std::move(server), std::move(mirror)));
}

} // namespace tessaly::SceneHooks
