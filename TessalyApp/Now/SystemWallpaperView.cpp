#include "TessalyApp/Now/SystemWallpaperView.hpp"

#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"

namespace tessaly {

using namespace platform;

AnyView SystemWallpaperView::body(ViewContext& cx) const {
    DesktopLook::followSystemPicture(cx, sources);
    const auto server = sources.server.lock();
    // On screen the picture decodes on the cache's queue, and a desktop may read its own picture
    // on a thread too (the root pixmap of X11): the gradient until it is there, then a rebuild.
    const bool offscreen = cx.environment().isOffscreen;
    if (!offscreen && sources.thumbnails) cx.observe(*sources.thumbnails);
    const auto decode = offscreen ? DesktopLook::Decode::now : DesktopLook::Decode::later;
    const auto picture = server ? DesktopLook::systemPicture(*server, sources.thumbnails.get(), decode) : nullptr;
    return picture ? Image(picture)
                         .resizable()
                         .scaledToFill()
                         .frame({.minWidth = 0, .maxWidth = kInfinity, .minHeight = 0, .maxHeight = kInfinity})
                         .clipped()
                   : AnyView(Rectangle().fill(LinearGradientStyle{
                         .stops = {{.location = 0, .color = Color::rgb8(27, 31, 58)},
                                   {.location = 1, .color = Color::rgb8(80, 64, 106)}}}));
}

} // namespace tessaly
