#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"

namespace tessaly {

WallpaperLibrary& WallpaperLibrary::shared() {
    static WallpaperLibrary library;
    return library;
}

} // namespace tessaly
