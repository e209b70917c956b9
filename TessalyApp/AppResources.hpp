#pragma once

#include <filesystem>
#include <stdexcept>

namespace tessaly {

// The resource folder is missing or unusable: the installation is broken.
struct AppResourcesError : std::runtime_error {
    std::filesystem::path folder;
    explicit AppResourcesError(std::filesystem::path folder);
};

// The application's own resources (the icon, wallpapers, scenes, sounds, string tables) live in
// one folder found from the executable: "<folder of the executable>/../share/tessaly". That holds
// in the build tree (build/TessalyApp/tessaly -> build/share/tessaly) and under an install prefix
// (bin/tessaly -> share/tessaly) alike.
namespace AppResources {

// The running program's own file.
const std::filesystem::path& executablePath();
// The resource folder, found once. Throws AppResourcesError when it does not exist.
const std::filesystem::path& folder();
// The resource folder belonging to another executable path (what folder() computes).
std::filesystem::path folder(const std::filesystem::path& executable);
// The folder of the string tables ("<resources>/Strings", one "<language>.json" each).
std::filesystem::path stringsFolder();
// Loads the main string table from the resource folder and hands it to L.
void loadMainStringTable();
// Whether this program runs from an install prefix ("<prefix>/bin/tessaly" beside
// "<prefix>/share/tessaly"), not from a build tree. Opening at login, usage reports, the updater
// and the uninstaller all mean this by an installed (packaged) tessaly.
bool isInstalled();
bool isInstalled(const std::filesystem::path& executable);

} // namespace AppResources

} // namespace tessaly
