/*
 * Sends each message through one logger, made on the first call and shared by later ones.
 */
#include "TessalyWallpaperExtension/WallpaperLog.hpp"

#include "Platform/Foundation/Log.hpp"

namespace tessaly::extension {

void wallpaperLog(std::string_view message) {
    static const platform::Log logger("quaystone.tessaly.wallpaper", "extension");
    logger.notice(message);
}

} // namespace tessaly::extension
