#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Wallpaper/WallpaperPage.hpp"

namespace tessaly {

// The Wallpaper section of the settings window: the gallery page, with the preview dialog of the
// desk's `previewing` wallpaper and the card of the refresh notice's outcome laid over it.
struct WallpaperSection {
    WallpaperPage page;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
