/*
 * Finds the program's resource folder from the path of its executable. executablePath() feeds
 * folder(), which checks the directory and caches it; stringsFolder() and loadMainStringTable()
 * build on that, so they also throw when the folder is missing. isInstalled() applies the same
 * path rule but answers false instead of throwing.
 */
#include "TessalyApp/AppResources.hpp"

#include "TessalyApp/L.hpp"

#include <mutex>
#include <system_error>

namespace tessaly {

AppResourcesError::AppResourcesError(std::filesystem::path missing)
    : std::runtime_error("the resource folder " + missing.string() +
                         " is missing: the installation is incomplete (reinstall tessaly, or build the "
                         "TessalyResources target)"),
      folder(std::move(missing)) {}

namespace AppResources {

const std::filesystem::path& executablePath() {
    static const std::filesystem::path path = [] {
        std::error_code error;
        auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path() : resolved;
    }();
    return path;
}

std::filesystem::path folder(const std::filesystem::path& executable) {
    // Works on the text of the path alone: /usr/bin/tessaly becomes /usr/share/tessaly, whether or
    // not that folder exists.
    return (executable.parent_path() / ".." / "share" / "tessaly").lexically_normal();
}

const std::filesystem::path& folder() {
    // A throw leaves the static uninitialised, so the next call looks again; only a folder that
    // was found is kept.
    static const std::filesystem::path resources = [] {
        auto candidate = folder(executablePath());
        std::error_code error;
        if (!std::filesystem::is_directory(candidate, error)) throw AppResourcesError(candidate);
        return candidate;
    }();
    return resources;
}

std::filesystem::path stringsFolder() { return folder() / "Strings"; }

void loadMainStringTable() { setMainStringTable(platform::StringTable::load(stringsFolder())); }

bool isInstalled(const std::filesystem::path& executable) {
    // The folder name decides here, because a build tree has share/tessaly in the same relative
    // place and would pass the directory check below.
    if (executable.empty() || executable.parent_path().filename() != "bin") return false;
    std::error_code error;
    return std::filesystem::is_directory(folder(executable), error);
}

bool isInstalled() { return isInstalled(executablePath()); }

} // namespace AppResources

} // namespace tessaly
