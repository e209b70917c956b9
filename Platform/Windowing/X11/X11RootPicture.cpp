// The desktop picture a picture setter (xsetroot, feh, Esetroot, nitrogen, and desktops drawing
// their own background) leaves on the root: the pixmap named by _XROOTPMAP_ID or
// ESETROOT_PMAP_ID, read for the screens it covers.
#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"

#include "Platform/Foundation/Paths.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

#include <cstdio>

namespace tessaly::platform {

::Pixmap X11WindowServer::Impl::rootPixmap() const {
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        const auto ids = x11::cardinalProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP);
        if (!ids.empty() && ids.front() != None) return ::Pixmap(ids.front());
    }
    return None;
}

std::optional<Bitmap> X11WindowServer::Impl::rootPixmapPicture(const MonitorArea& area) const {
    const ::Pixmap pixmap = rootPixmap();
    if (pixmap == None || area.width <= 0 || area.height <= 0) return std::nullopt;
    // A stale id fails quietly (the connection's error handler ignores errors): no image.
    ::Window pixmapRoot = 0;
    int px = 0, py = 0;
    unsigned pw = 0, ph = 0, border = 0, depth = 0;
    XImage* image = nullptr;
    if (XGetGeometry(display, pixmap, &pixmapRoot, &px, &py, &pw, &ph, &border, &depth) && depth >= 24) {
        // The part of the pixmap under the monitor (a pixmap smaller than the root is tiled).
        const int x = area.x % int(std::max(pw, 1u)), y = area.y % int(std::max(ph, 1u));
        const int width = std::min(area.width, int(pw) - x), height = std::min(area.height, int(ph) - y);
        if (width > 0 && height > 0)
            image = XGetImage(display, pixmap, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    }
    if (!image) return std::nullopt;
    Bitmap picture(area.width, area.height);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture.row(y).data());
        for (int x = 0; x < picture.width(); ++x)
            row[x] = std::uint32_t(XGetPixel(image, x % image->width, y % image->height)) | 0xFF000000u;
    }
    XDestroyImage(image);
    return picture;
}

std::optional<std::string> X11WindowServer::Impl::rootPictureFile(const MonitorArea& area) const {
    const ::Pixmap pixmap = rootPixmap();
    const std::uint32_t displayNumber = area.screen.displayID.value_or(0);
    auto& kept = rootPictureFiles[displayNumber];
    std::error_code error;
    if (pixmap != None && kept.pixmap == pixmap && std::filesystem::exists(kept.path, error)) return kept.path;
    // The pixmap changed (or went): the file of the earlier one goes.
    if (!kept.path.empty()) std::filesystem::remove(kept.path, error);
    kept = {};
    const auto picture = rootPixmapPicture(area);
    if (!picture) return std::nullopt;
    const auto folder = Paths::caches() / "tessaly" / "Desktop Picture";
    char name[64];
    std::snprintf(name, sizeof name, "root-%08x-%lx.png", unsigned(displayNumber), (unsigned long)pixmap);
    try {
        std::filesystem::create_directories(folder);
        writeImageFile(folder / name, *picture, ImageFormat::png, {.fast = true});
    } catch (const std::exception& failure) {
        x11::log().error(std::string("the desktop's picture could not be kept: ") + failure.what());
        return std::nullopt;
    }
    kept = {pixmap, (folder / name).string()};
    return kept.path;
}

} // namespace tessaly::platform
