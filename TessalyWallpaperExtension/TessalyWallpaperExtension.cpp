/*
 * Runs the plug-in's start sequence in the constructor: load the kit, look up the critical
 * classes, log the result and start the store. A kit that fails to load ends the sequence early
 * with `mStoreStarted` still false.
 */
#include "TessalyWallpaperExtension/TessalyWallpaperExtension.hpp"

#include "Platform/Ipc/IpcClassRegistry.hpp"
#include "TessalyWallpaperExtension/WallpaperLog.hpp"
#include "TessalyWallpaperExtension/WallpaperStore.hpp"

#include <unistd.h>

namespace tessaly::extension {

TessalyWallpaperExtension::TessalyWallpaperExtension(const std::filesystem::path& kit,
                                                     std::shared_ptr<WallpaperStore> store) {
    if (auto error = platform::IpcClassRegistry::loadKit(kit)) {
        wallpaperLog("start: WallpaperExtensionKit could not be loaded: " + *error);
        return;
    }
    // Collects every absent class so that one log line names them all, as in "A, B".
    std::string missing;
    for (auto name : criticalClasses)
        if (!platform::IpcClassRegistry::find(name)) {
            if (!missing.empty()) missing += ", ";
            missing += name;
        }
    wallpaperLog(
        "start: pid " + std::to_string(::getpid()) + ", " +
        (missing.empty() ? std::string("runtime layout OK") : "UNSUPPORTED, missing " + missing));
    // Reached even when classes are missing; that case is only logged. `store` must not be null.
    store->start();
    mStoreStarted = true;
}

} // namespace tessaly::extension
