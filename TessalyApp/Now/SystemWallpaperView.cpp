#include "TessalyApp/Now/SystemWallpaperView.hpp"

#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/Windowing/WindowServer.hpp"

namespace tessaly {

using namespace platform;

AnyView SystemWallpaperView::body(ViewContext& cx) const {
    DesktopLook::followSystemPicture(cx, sources);
    const auto server = sources.server.lock();
    if (const auto picture = server ? DesktopLook::systemPicture(*server, sources.thumbnails.get()) : nullptr)
        return Image(picture)
            .resizable()
            .scaledToFill()
            .frame({.minWidth = 0, .maxWidth = kInfinity, .minHeight = 0, .maxHeight = kInfinity})
            .clipped();
    return Rectangle().fill(LinearGradientStyle{
        .stops = {{.location = 0, .color = Color::rgb8(27, 31, 58)}, {.location = 1, .color = Color::rgb8(80, 64, 106)}}});
}

} // namespace tessaly
