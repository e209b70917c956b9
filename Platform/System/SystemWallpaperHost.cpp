/*
 * Builds the wallpaper settings by letting a non-empty environment variable win and otherwise
 * using a fixed default or, for the plug-in, a search of the disk. Environment and disk are read
 * anew on each call, and the caller gets a plain value of its own. Paths taken from the
 * environment are used as given, without a look at the disk.
 */
#include "Platform/System/SystemWallpaperHost.hpp"

#include "Platform/Foundation/Paths.hpp"

#include <cstdlib>

namespace tessaly::platform {

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> plugInBesideThisProgram(const std::string& fileName) {
    std::error_code error;
    // The link gives the running program's real path, so starting it through a symbolic link still
    // searches beside the real file.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    // For /opt/t/bin/app the folders tried are /opt/t/bin, /opt/t/libexec/tessaly and
    // /opt/t/TessalyWallpaperExtension; the first hit wins.
    for (const auto& candidate :
         {program.parent_path() / fileName,
          program.parent_path().parent_path() / "libexec" / "tessaly" / fileName,
          program.parent_path().parent_path() / "TessalyWallpaperExtension" / fileName}) {
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return std::nullopt;
}

} // namespace

SystemWallpaperHost SystemWallpaperHost::standard() {
    SystemWallpaperHost host;
    host.storeFile = environment("TESSALY_WALLPAPER_STORE").value_or("");
    host.registryTool = environment("TESSALY_PLUGIN_REGISTRY_TOOL").value_or("/usr/bin/pluginkit");
    if (auto restart = environment("TESSALY_WALLPAPER_AGENT_RESTART")) {
        host.agentRestartProgram = *restart;
    } else {
        host.agentRestartProgram = "/usr/bin/killall";
        host.agentRestartArguments = {"WallpaperAgent"};
    }
    if (auto own = environment("TESSALY_OWN_PLUGIN"))
        host.ownPlugIn = std::filesystem::path(*own);
    else
        host.ownPlugIn = plugInBesideThisProgram(host.plugInFileName);
    return host;
}

} // namespace tessaly::platform
