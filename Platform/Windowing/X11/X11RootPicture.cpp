// The desktop picture a picture setter (xsetroot, feh, Esetroot, nitrogen, and desktops drawing
// their own background) leaves on the root: the pixmap named by _XROOTPMAP_ID or
// ESETROOT_PMAP_ID, read for the screens it covers.
#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"
#include "Platform/Windowing/X11/X11Connection.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

#include <cstdio>
#include <thread>

namespace tessaly::platform {

namespace {

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

// The part of `pixmap` under `area` (a pixmap smaller than the root is tiled); none without a
// readable one. A stale id fails quietly (the process's X error handler ignores errors).
std::optional<Bitmap> pixmapPicture(Display* display, ::Pixmap pixmap, Area area) {
    ::Window pixmapRoot = 0;
    int px = 0, py = 0;
    unsigned pw = 0, ph = 0, border = 0, depth = 0;
    XImage* image = nullptr;
    if (XGetGeometry(display, pixmap, &pixmapRoot, &px, &py, &pw, &ph, &border, &depth) && depth >= 24) {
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

} // namespace

::Pixmap X11WindowServer::Impl::rootPixmap() const {
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        const auto ids = x11::cardinalProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP);
        if (!ids.empty() && ids.front() != None) return ::Pixmap(ids.front());
    }
    return None;
}

const X11WindowServer::Impl::RootPicture* X11WindowServer::Impl::rootPicture(const MonitorArea& area, MainLoop& loop,
                                                                             std::function<void()> announce) const {
    const ::Pixmap pixmap = rootPixmap();
    const std::uint32_t displayNumber = area.screen.displayID.value_or(0);
    auto& kept = rootPictures[displayNumber];
    if (pixmap != None && kept.pixmap == pixmap && kept.x == area.x && kept.y == area.y && kept.width == area.width &&
        kept.height == area.height)
        return kept.read && kept.picture ? &kept : nullptr;
    // The pixmap changed (or went): the file of the earlier one goes.
    std::error_code error;
    if (!kept.path.empty()) std::filesystem::remove(kept.path, error);
    kept = {};
    if (pixmap == None || area.width <= 0 || area.height <= 0) return nullptr;
    kept = {.pixmap = pixmap, .x = area.x, .y = area.y, .width = area.width, .height = area.height};

    const auto folder = Paths::caches() / "tessaly" / "Desktop Picture";
    char name[64];
    std::snprintf(name, sizeof name, "root-%08x-%lx.png", unsigned(displayNumber), (unsigned long)pixmap);
    const Area part{area.x, area.y, area.width, area.height};
    // Nothing waits for the thread: its answer is dropped when the loop or this server has gone,
    // or when another pixmap has come meanwhile.
    std::thread([displayName = displayName, pixmap, part, file = folder / name, folder, loop = loop.handle(),
                 impl = const_cast<Impl*>(this), alive = std::weak_ptr<bool>(lifetime), displayNumber,
                 announce = std::move(announce)] {
        std::optional<Bitmap> picture;
        if (Display* own = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())) {
            // A server lost meanwhile leaves this connection dead; the main connection quits.
            x11::watchConnection(own);
            if (!x11::isLost(own)) picture = pixmapPicture(own, pixmap, part);
            x11::forgetConnection(own);
            XCloseDisplay(own);
        }
        std::string path;
        if (picture) {
            try {
                std::filesystem::create_directories(folder);
                writeImageFile(file, *picture, ImageFormat::png, {.fast = true});
                path = file.string();
            } catch (const std::exception& failure) {
                x11::log().error(std::string("the desktop's picture could not be kept: ") + failure.what());
            }
        }
        auto shared = picture ? std::make_shared<const Bitmap>(std::move(*picture)) : nullptr;
        loop.async([impl, alive, displayNumber, pixmap, path, shared = std::move(shared), announce] {
            if (alive.expired()) return;
            auto& kept = impl->rootPictures[displayNumber];
            std::error_code error;
            if (kept.pixmap != pixmap || kept.read) {
                if (!path.empty()) std::filesystem::remove(path, error);
                return;
            }
            kept.read = true;
            kept.picture = shared;
            kept.path = path;
            if (shared) announce();
        });
    }).detach();
    return nullptr;
}

} // namespace tessaly::platform
