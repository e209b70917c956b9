/*
 * Stacks the gallery page and at most one overlay, chosen from what the desk and the notice hold.
 * body observes both, reads them once, and hands the values to a geometry reader, whose size
 * becomes the area the preview dialog fits itself to.
 */
#include "TessalyApp/Wallpaper/WallpaperSection.hpp"

#include "Platform/UI/GeometryReader.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/GallerySyncNotice.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperPreviewDialog.hpp"

namespace tessaly {

using namespace platform;

AnyView WallpaperSection::body(ViewContext& cx) const {
    if (page.desk) cx.observe(*page.desk);
    if (page.notice) cx.observe(*page.notice);
    const auto previewing = page.desk ? page.desk->previewing() : std::nullopt;
    const auto outcome = page.notice ? page.notice->outcome() : std::nullopt;
    // The reader's closure is given its own copies, so it does not depend on this section still
    // existing when it is called with a size.
    const auto copy = page;
    return GeometryReader([copy, previewing, outcome](Size size) {
        std::vector<AnyView> layers{AnyView(copy)};
        // A preview wins over a refresh outcome. The outcome is not cleared here, so its card can
        // appear once the preview closes, if the notice still holds it.
        if (previewing)
            layers.push_back(AnyView(WallpaperPreviewDialog{.item = *previewing, .settings = copy.settings, .desk = copy.desk,
                                                            .wallpaper = copy.wallpaper, .library = copy.library,
                                                            .thumbnails = copy.thumbnails,
                                                            .available = size, .preview = copy.preview, .pictureDecoder = copy.pictureDecoder,
                                                            .sceneOptions = copy.sceneOptions, .tilt = copy.tilt})
                                 .id("preview"));
        else if (outcome)
            layers.push_back(AnyView(GallerySyncDialog{.outcome = *outcome,
                                                       .dark = copy.settings && copy.settings->darkAppearance()})
                                 .id("notice"));
        return ZStack(std::move(layers));
    });
}

} // namespace tessaly
