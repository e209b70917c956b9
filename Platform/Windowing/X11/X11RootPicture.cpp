// The desktop picture a picture setter (xsetroot, feh, Esetroot, nitrogen, and desktops drawing
// their own background) leaves on the root: the pixmap named by _XROOTPMAP_ID or
// ESETROOT_PMAP_ID, read for the screens it covers.
#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"
#include "Platform/Windowing/X11/X11Connection.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

// Removes the root pictures that processes which no longer run left in `folder` (a process's
// own go with its window server; one that was killed leaves them), and those named the way
// earlier versions named them (display and pixmap only).
void sweepLeftPictures(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("root-") || !name.ends_with(".png")) continue;
        const auto fields = std::count(name.begin(), name.end(), '-');
        bool left = fields == 2;
        if (fields == 4) {
            const long pid = std::strtol(name.c_str() + 5, nullptr, 10);
            left = pid > 0 && pid != long(::getpid()) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        }
        std::error_code ignored;
        if (left) std::filesystem::remove(it->path(), ignored);
    }
}

} // namespace

::Pixmap X11WindowServer::Impl::rootPixmap() const {
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        const auto ids = x11::cardinalProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP);
        if (!ids.empty() && ids.front() != None) return ::Pixmap(ids.front());
    }
    return None;
}

const X11WindowServer::Impl::RootPicture* X11WindowServer::Impl::rootPicture(const MonitorArea& area,
                                                                             MainLoopHandle loop,
                                                                             std::function<void()> announce,
                                                                             RootReading reading) {
    const ::Pixmap pixmap = rootPixmap();
    const std::uint32_t displayNumber = area.screen.displayID.value_or(0);
    auto& kept = rootPictures[displayNumber];
    // The last picture stands while its own pixmap is read again.
    const auto standing = [&kept]() -> const RootPicture* {
        return kept.picture && kept.publishedPixmap == kept.pixmap ? &kept : nullptr;
    };
    if (pixmap != None && kept.pixmap == pixmap && kept.x == area.x && kept.y == area.y && kept.width == area.width &&
        kept.height == area.height && reading == RootReading::asNeeded)
        return standing();
    if (pixmap == None || area.width <= 0 || area.height <= 0) {
        // The pixmap went: so does the file of the last one.
        std::error_code error;
        if (!kept.path.empty()) std::filesystem::remove(kept.path, error);
        kept = {};
        std::lock_guard lock(rootReadsWanted->mutex);
        rootReadsWanted->generations[displayNumber] = 0;
        return nullptr;
    }
    kept.pixmap = pixmap;
    kept.x = area.x, kept.y = area.y, kept.width = area.width, kept.height = area.height;
    kept.generation = ++rootPictureGeneration;
    kept.read = false;
    {
        std::lock_guard lock(rootReadsWanted->mutex);
        rootReadsWanted->generations[displayNumber] = kept.generation;
    }

    const auto folder = Paths::caches() / "tessaly" / "Desktop Picture";
    char name[96];
    std::snprintf(name, sizeof name, "root-%ld-%08x-%lx-%llu.png", long(::getpid()), unsigned(displayNumber),
                  (unsigned long)pixmap, (unsigned long long)kept.generation);
    const Area part{area.x, area.y, area.width, area.height};
    // Nothing waits for the reader: its answer is dropped (its file removed) when the loop or
    // this server has gone, or when another read of the display has been asked for meanwhile.
    if (!rootReader) rootReader = std::make_unique<SerialWorker>("tessaly.root-picture",
                                                                 SerialWorkerEnd::leaveWork);
    rootReader->async([displayName = displayName, pixmap, part, file = folder / name, folder, loop = std::move(loop),
                       impl = this, alive = std::weak_ptr<bool>(lifetime), wanted = rootReadsWanted, displayNumber,
                       generation = kept.generation, sweep = kept.generation == 1, announce = std::move(announce)] {
        if (sweep) sweepLeftPictures(folder);
        // Superseded while it waited: the newer read answers for the display.
        if (!wanted->isWanted(displayNumber, generation)) return;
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
        const bool queued = loop.async([impl, alive, displayNumber, generation, pixmap, path, shared = std::move(shared),
                                        announce] {
            std::error_code error;
            if (alive.expired()) {
                if (!path.empty()) std::filesystem::remove(path, error);
                return;
            }
            auto& kept = impl->rootPictures[displayNumber];
            if (kept.generation != generation || kept.read) {
                if (!path.empty()) std::filesystem::remove(path, error);
                return;
            }
            // Published: the file it replaces is named by nothing any more.
            if (!kept.path.empty() && kept.path != path) std::filesystem::remove(kept.path, error);
            kept.read = true;
            kept.publishedPixmap = pixmap;
            kept.picture = shared;
            kept.path = path;
            if (shared) impl->rootPictureUnsaid = true;
            // Said once for a change of the root, when every read it started is there.
            for (const auto& [number, other] : impl->rootPictures)
                if (other.generation != 0 && !other.read) return;
            if (std::exchange(impl->rootPictureUnsaid, false)) announce();
        });
        if (!queued && !path.empty()) {
            std::error_code error;
            std::filesystem::remove(path, error);
        }
    });
    return standing();
}

void X11WindowServer::Impl::forgetRootPictures() {
    std::error_code error;
    for (const auto& [number, kept] : rootPictures)
        if (!kept.path.empty()) std::filesystem::remove(kept.path, error);
    rootPictures.clear();
}

} // namespace tessaly::platform
