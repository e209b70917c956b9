#pragma once

#include "Platform/Observation/Published.hpp"
#include "TessalyApp/Wallpaper/Wallpaper.hpp"

#include <vector>

namespace tessaly {

// The gallery's list of wallpapers (built in and remote). The gallery fills it; until it does the
// list is empty. Main thread only.
class WallpaperLibrary final {
public:
    static WallpaperLibrary& shared();

    const std::vector<Wallpaper>& wallpapers() const { return mWallpapers; }
    void setWallpapers(std::vector<Wallpaper> list) { mWallpapers = std::move(list); }
    platform::Publisher<std::vector<Wallpaper>> wallpapersPublisher() const { return mWallpapers.publisher(); }

private:
    platform::Published<std::vector<Wallpaper>> mWallpapers;
};

} // namespace tessaly
