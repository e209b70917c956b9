#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

// Where the system keeps its wallpaper choice and how its wallpaper plug-ins are registered and
// reloaded: the store file (a dictionary property list the wallpaper agent reads), the plug-in
// registry tool, and the program that ends the wallpaper agent so that a fresh one reads the
// store. They belong to the desktop, not to us, so each is configuration: standard() takes the
// environment's overrides and falls back to the usual places.
struct SystemWallpaperHost {
    std::filesystem::path storeFile;
    std::filesystem::path registryTool;
    std::filesystem::path agentRestartProgram;
    std::vector<std::string> agentRestartArguments;
    // The file name of a wallpaper plug-in program as the registry lists it.
    std::string plugInFileName = "TessalyWallpaper";
    // This application's own copy of the plug-in, when it exists.
    std::optional<std::filesystem::path> ownPlugIn;

    // Overrides: TESSALY_WALLPAPER_STORE, TESSALY_PLUGIN_REGISTRY_TOOL,
    // TESSALY_WALLPAPER_AGENT_RESTART (a program, run without arguments) and TESSALY_OWN_PLUGIN.
    // Defaults: no store file (a Linux desktop keeps no such store; the wallpaper route through
    // the plug-in then stays unused), "/usr/bin/pluginkit", "/usr/bin/killall WallpaperAgent", and the plug-in
    // program beside this program (or in the build tree's plug-in folder).
    static SystemWallpaperHost standard();
};

} // namespace tessaly::platform
