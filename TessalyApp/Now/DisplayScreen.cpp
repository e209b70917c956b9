/*
 * Draws one display's miniature as a dark card with a single layer on top, chosen by what the
 * display shows. Wallpaper pictures come from the running scene's still first and the thumbnail
 * cache second, and the view observes the source that may bring a picture later. When no picture
 * or sky clock is at hand, the content stays empty and only the card is seen.
 */
#include "TessalyApp/Now/DisplayScreen.hpp"

#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "TessalyApp/Now/SystemWallpaperView.hpp"
#include "TessalyApp/Sky/SkyStandIn.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"

namespace tessaly {

using namespace platform;

namespace {

constexpr int kMiniaturePixels = 360;

AnyView filling(const std::shared_ptr<const Bitmap>& picture) {
    return Image(picture)
        .resizable()
        .scaledToFill()
        .frame({.minWidth = 0, .maxWidth = kInfinity, .minHeight = 0, .maxHeight = kInfinity})
        .clipped();
}

} // namespace

AnyView DisplayScreen::body(ViewContext& cx) const {
    AnyView content;
    switch (shows.which) {
    case DesktopShows::Case::wallpaper: {
        // The wallpaper case has to come with `picked` set, as it is dereferenced here without a
        // test.
        const auto& wallpaper = *shows.picked;
        std::shared_ptr<const Bitmap> picture;
        if (sources.still && wallpaper.source.kind == WallpaperSource::Kind::scene) {
            cx.observe(*sources.still);
            picture = sources.still->image(wallpaper.id);
        }
        // Also reached by a scene whose still has no picture for this id.
        if (!picture && sources.thumbnails) {
            // Decoded on the cache's queue on screen: the dark card until it is there.
            const bool offscreen = cx.environment().isOffscreen;
            // An offscreen drawing can't wait for a redraw, so it decodes at once and has no need
            // to observe the cache.
            if (!offscreen) cx.observe(*sources.thumbnails);
            picture = DesktopLook::thumbnail(sources.thumbnails.get(), wallpaper.source, kMiniaturePixels,
                                             offscreen ? DesktopLook::Decode::now : DesktopLook::Decode::later);
        }
        if (picture) content = filling(picture);
        break;
    }
    case DesktopShows::Case::sky:
        if (sources.sky) content = SkyStandIn{sources.sky};
        break;
    case DesktopShows::Case::own: content = SystemWallpaperView{.sources = sources}; break;
    case DesktopShows::Case::off:
        content = Text(L("Off")).font(Font::system(10.5, FontWeight::semibold)).foreground(Color::white(0.55f));
        break;
    }
    return ZStack(Align::center(), {Rectangle().fill(Color::rgb(0.08f, 0.08f, 0.08f)), content});
}

} // namespace tessaly
