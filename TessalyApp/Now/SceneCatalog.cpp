/*
 * Reads the scene folders once, keeps the resulting list and answers lookups from it. The
 * constructor builds the list first and then derives the wallpapers from it, one per scene in the
 * same order. Questions for files and pictures go to static functions that work from their
 * arguments alone, which lets the installed resolvers run without referring to the catalogue. A
 * lookup that finds nothing gives an empty optional or a null pointer, not an exception.
 */
#include "TessalyApp/Now/SceneCatalog.hpp"

#include "Platform/Windowing/Screen.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace tessaly {

namespace {

// Gives nothing unless the path is a regular file that opens. The error-code form of the check
// keeps a failed lookup from throwing, and an empty file gives an empty string, which is left to
// the decoder.
std::optional<std::string> readManifest(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

// A relative name whose every part stays where it is: no root, no "..", nothing empty.
bool staysInside(const std::string& name) {
    if (name.empty()) return false;
    const std::filesystem::path path(name);
    // Joining paths with / drops the left side when the right side is absolute, so a rooted name
    // would ignore the scenes folder altogether.
    if (path.has_root_path()) return false;
    // Parts are compared whole: "a..b" passes, "a/../b" does not.
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

} // namespace

// Members are initialised in the order of their declaration, so mFolder must stay declared before
// mAll, which is read from it.
SceneCatalog::SceneCatalog(std::optional<std::filesystem::path> folder, platform::UserDefaults defaults)
    : mFolder(std::move(folder)), mAll(scenes(mFolder)), mStore(std::move(defaults)) {
    mBundled.reserve(mAll.size());
    for (const auto& scene : mAll) mBundled.push_back(wallpaper(scene));
}

std::shared_ptr<SceneCatalog> SceneCatalog::makeForApplication(const std::filesystem::path& resources,
                                                               platform::UserDefaults defaults) {
    std::optional<std::filesystem::path> folder;
    std::error_code error;
    // Without a "Scenes" directory the folder stays unset, and the catalogue is made all the same,
    // with no scenes.
    if (!resources.empty() && std::filesystem::is_directory(resources / "Scenes", error)) folder = resources / "Scenes";
    return std::make_shared<SceneCatalog>(std::move(folder), std::move(defaults));
}

const SceneDescriptor* SceneCatalog::manifest(std::string_view id) const {
    // The pointer handed out leads into mAll, which is filled at construction and not changed
    // afterwards, so it is good for as long as the catalogue lives.
    const auto found = std::ranges::find(mAll, id, [](const Scene& scene) { return std::string_view(scene.manifest.id); });
    return found == mAll.end() ? nullptr : &found->manifest;
}

std::vector<SceneCatalog::Scene> SceneCatalog::scenes(const std::optional<std::filesystem::path>& folder) {
    std::vector<Scene> result;
    if (!folder) return result;
    std::error_code error;
    std::filesystem::directory_iterator entries(*folder, error);
    if (error) return result;
    // Directory iteration promises no order, so the names are gathered and sorted before anything
    // is read. By bytes, "Zoo" comes before "apple".
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    for (const auto& name : names) {
        const auto sceneFolder = *folder / name;
        const auto text = readManifest(sceneFolder / std::string(WallpaperSource::sceneManifest));
        // Stray files in the folder drop out here too: a manifest path below a plain file is no
        // regular file.
        if (!text) continue;
        SceneDescriptor descriptor;
        try {
            descriptor = SceneDescriptor::fromJson(*text);
        } catch (const std::exception&) {
            // A manifest that does not decode costs just its own scene; the others are still
            // listed.
            continue;
        }
        // A native scene is described by its own code; the file only names it.
        if (const auto* type = NativeScenes::typeFor(descriptor.id)) descriptor = type->descriptor();
        result.push_back({.manifest = std::move(descriptor), .folder = sceneFolder});
    }
    return result;
}

// Files each scene under night and without presets. The source URL is the scene's folder, not a
// file in it.
Wallpaper SceneCatalog::wallpaper(const Scene& scene) {
    return {.id = scene.manifest.id,
            .title = scene.manifest.title,
            .collection = std::string(collection),
            .light = Wallpaper::Light::night,
            .presets = {},
            .source = {.url = scene.folder, .kind = WallpaperSource::Kind::scene}};
}

std::optional<std::filesystem::path> SceneCatalog::asset(const std::string& sceneID,
                                                         const std::string& fileName) const {
    return asset(mFolder, sceneID, fileName);
}

std::optional<std::filesystem::path> SceneCatalog::asset(const std::optional<std::filesystem::path>& folder,
                                                         const std::string& sceneID, const std::string& fileName) {
    // A file name may lead into subfolders, such as "images/a.png"; a scene id may not, which the
    // next check enforces.
    if (!folder || !staysInside(sceneID) || !staysInside(fileName)) return std::nullopt;
    if (std::filesystem::path(sceneID).has_parent_path()) return std::nullopt; // one folder per scene
    // The id serves as the folder name here, while scenes() lists a folder whatever id its
    // manifest gives. A scene's files are therefore found only when its folder is named after its
    // id.
    auto candidate = *folder / sceneID / fileName;
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) return std::nullopt;
    return candidate;
}

std::optional<std::filesystem::path> SceneCatalog::picture(const std::string& key,
                                                           const std::vector<Wallpaper>& builtIn) {
    const auto found = std::ranges::find(builtIn, key, &Wallpaper::id);
    if (found == builtIn.end() || found->source.kind != WallpaperSource::Kind::image) return std::nullopt;
    std::error_code error;
    if (!std::filesystem::exists(found->source.url, error)) return std::nullopt;
    return found->source.url;
}

std::function<std::optional<std::filesystem::path>(const std::string&)>
SceneCatalog::pictureResolver(std::weak_ptr<platform::WindowServer> server, std::weak_ptr<LockScreenMirror> mirror,
                              BuiltIn builtIn) {
    return [server = std::move(server), mirror = std::move(mirror),
            builtIn = std::move(builtIn)](const std::string& key) -> std::optional<std::filesystem::path> {
        // Asks for the built-in list at each lookup instead of keeping a copy. With no list
        // function there is no picture.
        const auto builtInPicture = [&](const std::string& id) {
            return builtIn ? picture(id, builtIn()) : std::nullopt;
        };
        if (key != "desktop") return builtInPicture(key);
        const auto windowServer = server.lock();
        // Without a window server or a screen the answer is nothing at all; the fallback picture
        // comes into play only once a screen is known.
        if (!windowServer) return std::nullopt;
        const auto screen = ScenePictures::desktopScreen(*windowServer);
        if (!screen) return std::nullopt;
        std::optional<std::filesystem::path> found;
        if (const auto url = windowServer->desktopImageURL(*screen)) found = std::filesystem::path(*url);
        const auto shown = mirror.lock();
        if (found && shown && shown->isOurs(found)) {
            // The mirror's frame is on the desktop: the user's own picture of this screen is
            // the one the mirror saved for it.
            found.reset();
            // A local copy of the map, which keeps the iterator below valid until the URL has been
            // taken from it.
            const auto saved = shown->savedPictures();
            const auto own =
                saved.find(Displays::key({screen->displayID, screen->uuid, screen->localizedName}));
            // With no saved picture for this screen, found stays empty and the fallback below is
            // used, so the mirror's own frame is not handed to a scene.
            if (own != saved.end()) found = own->second.url;
        }
        std::error_code error;
        // Only a missing answer or a folder leads to the fallback. A path that does not exist is
        // no directory and is returned as it stands.
        if (!found || std::filesystem::is_directory(*found, error))
            return builtInPicture(std::string(fallbackPicture));
        return found;
    };
}

void SceneCatalog::installPictureResolver(std::weak_ptr<platform::WindowServer> server,
                                          std::weak_ptr<LockScreenMirror> mirror, BuiltIn builtIn) const {
    // Captures a copy of the folder instead of this, because the hook is process-wide and can
    // outlast the catalogue.
    SceneAssets::setResolve([folder = mFolder](const std::string& sceneID, const std::string& fileName) {
        return asset(folder, sceneID, fileName);
    });
    ScenePictures::setResolve(pictureResolver(std::move(server), std::move(mirror), std::move(builtIn)));
}

} // namespace tessaly
