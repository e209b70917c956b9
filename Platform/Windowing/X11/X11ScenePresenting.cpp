// A window whose picture is one opaque scene frame over all of it (a scene wallpaper, the sky, a
// full-screen preview): each new frame goes to the window as it is, without drawing the window
// again. The frame's pixels are put into a pixmap of the frame's own size through shared memory,
// and the X server stretches that pixmap over the window with the Render extension (bilinear), so
// a frame rendered at a reduced size is scaled where the pixels are shown, not on our main thread.

#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"

#include "Platform/Windowing/SceneCover.hpp"

#include <X11/extensions/Xrender.h>

namespace tessaly::platform {

// The pixmap a window's scene frames go into, its pictures and the images they are put from.
struct SceneTarget {
    // A shared-memory image a frame is copied into; the server reads it when it gets to the put.
    struct SharedImage {
        XImage* image = nullptr;
        XShmSegmentInfo shm{};
        bool attached = false;
        // The request that last read the image: it is written again only once the server is past it.
        unsigned long lastPut = 0;
    };

    Display* display = nullptr;
    int width = 0, height = 0;
    Pixmap pixmap = 0;
    GC gc = nullptr;
    Picture source = 0;
    Picture destination = 0;
    ::Window window = 0;
    int windowWidth = 0, windowHeight = 0;
    // Two images taken in turn: a frame is copied into one while the server may still be reading
    // the last frame out of the other, so a frame waits for the server only when it is two behind.
    SharedImage images[2];
    int next = 0;

    ~SceneTarget() {
        if (!display) return;
        if (destination) XRenderFreePicture(display, destination);
        if (source) XRenderFreePicture(display, source);
        if (gc) XFreeGC(display, gc);
        if (pixmap) XFreePixmap(display, pixmap);
        bool detached = false;
        for (auto& shared : images)
            if (shared.attached) {
                XShmDetach(display, &shared.shm);
                detached = true;
            }
        if (detached) XSync(display, False);
        for (auto& shared : images) {
            if (!shared.image) continue;
            if (shared.attached) {
                shmdt(shared.shm.shmaddr);
                shared.image->data = nullptr;
            }
            XDestroyImage(shared.image);
        }
    }

    // Makes one image of the frame's size in a segment the server attaches; false when it cannot.
    bool makeImage(SharedImage& shared, Visual* opaque) {
        shared.image = XShmCreateImage(display, opaque, 24, ZPixmap, nullptr, &shared.shm, unsigned(width),
                                       unsigned(height));
        if (!shared.image || shared.image->bits_per_pixel != 32) return false;
        shared.shm.shmid = shmget(IPC_PRIVATE, std::size_t(shared.image->bytes_per_line) * std::size_t(height),
                                  IPC_CREAT | 0600);
        if (shared.shm.shmid < 0) return false;
        void* address = shmat(shared.shm.shmid, nullptr, 0);
        if (address == (void*)-1) {
            shmctl(shared.shm.shmid, IPC_RMID, nullptr);
            return false;
        }
        shared.shm.shmaddr = shared.image->data = static_cast<char*>(address);
        shared.shm.readOnly = True;
        const unsigned before = x11::gErrors;
        XShmAttach(display, &shared.shm);
        XSync(display, False);
        shmctl(shared.shm.shmid, IPC_RMID, nullptr);
        if (x11::gErrors != before) {
            shmdt(address);
            shared.image->data = nullptr;
            return false;
        }
        shared.attached = true;
        return true;
    }
};

namespace {

XFixed fixed(double value) { return XDoubleToFixed(value); }

} // namespace

void X11WindowServer::Impl::releaseSceneTarget(Hosted& entry) {
    entry.sceneTarget.reset();
}

bool X11WindowServer::Impl::presentSceneFrame(Hosted& entry, Window& window) {
    if (window.presentationAlphaValue() < 1 || entry.width <= 0 || entry.height <= 0) return false;
    const Rect bounds = window.presentationFrame();
    const auto cover = SceneCover::of(*window.contentLayer(), {bounds.width, bounds.height});
    if (!cover) {
        releaseSceneTarget(entry);
        return false;
    }
    if (!renderExtension) {
        // TESSALY_X11_SCENE_PRESENT=window draws such windows whole like any other (to compare).
        const char* choice = std::getenv("TESSALY_X11_SCENE_PRESENT");
        int event = 0, error = 0;
        renderExtension = !(choice && std::string(choice) == "window") &&
                          XRenderQueryExtension(display, &event, &error) && sharedMemory &&
                          DefaultDepth(display, screenNumber) == 24;
        if (!*renderExtension)
            x11::log().notice("scene frames are drawn with their windows (no Render, shared memory or "
                              "24-bit default depth, or TESSALY_X11_SCENE_PRESENT=window)");
    }
    if (!*renderExtension) return false;

    SharedSurface& surface = *cover;
    const int width = surface.width(), height = surface.height();
    if (width <= 0 || height <= 0) return false;
    auto& target = entry.sceneTarget;
    if (target && (target->width != width || target->height != height || target->window != entry.xid ||
                   target->windowWidth != entry.width || target->windowHeight != entry.height))
        target.reset();
    if (!target) {
        auto made = std::make_shared<SceneTarget>();
        made->display = display;
        made->width = width;
        made->height = height;
        made->window = entry.xid;
        made->windowWidth = entry.width;
        made->windowHeight = entry.height;
        Visual* opaque = DefaultVisual(display, screenNumber);
        for (auto& shared : made->images)
            if (!made->makeImage(shared, opaque)) return false;
        const unsigned before = x11::gErrors;
        made->pixmap = XCreatePixmap(display, entry.xid, unsigned(width), unsigned(height), 24);
        made->gc = XCreateGC(display, made->pixmap, 0, nullptr);
        XRenderPictureAttributes attributes{};
        attributes.repeat = RepeatPad;
        made->source = XRenderCreatePicture(display, made->pixmap,
                                            XRenderFindStandardFormat(display, PictStandardRGB24), CPRepeat,
                                            &attributes);
        made->destination =
            XRenderCreatePicture(display, entry.xid, XRenderFindVisualFormat(display, visual), 0, nullptr);
        if (width != entry.width || height != entry.height) {
            // Render maps each window pixel back to the frame.
            XTransform transform{{{fixed(double(width) / entry.width), 0, 0},
                                  {0, fixed(double(height) / entry.height), 0},
                                  {0, 0, fixed(1)}}};
            XRenderSetPictureTransform(display, made->source, &transform);
            XRenderSetPictureFilter(display, made->source, FilterBilinear, nullptr, 0);
        }
        XSync(display, False);
        if (x11::gErrors != before) return false;
        target = std::move(made);
    }

    auto& shared = target->images[target->next];
    target->next = 1 - target->next;
    // The server may still be reading the frame before last out of this image.
    if (LastKnownRequestProcessed(display) < shared.lastPut) XSync(display, False);
    surface.lock(SharedSurface::LockMode::readOnly);
    const std::size_t rowBytes = std::size_t(width) * 4;
    const std::size_t stride = std::size_t(shared.image->bytes_per_line);
    if (stride == surface.bytesPerRow()) {
        std::memcpy(shared.image->data, surface.baseAddress(), stride * std::size_t(height));
    } else {
        for (int y = 0; y < height; ++y)
            std::memcpy(shared.image->data + stride * std::size_t(y),
                        surface.baseAddress() + surface.bytesPerRow() * std::size_t(y), rowBytes);
    }
    surface.unlock(SharedSurface::LockMode::readOnly);
    // The completion event the server sends once it has read the image moves the last request
    // known processed past this put, so the image is taken again without a round trip.
    XShmPutImage(display, target->pixmap, target->gc, shared.image, 0, 0, 0, 0, unsigned(width),
                 unsigned(height), True);
    shared.lastPut = NextRequest(display);
    XRenderComposite(display, PictOpSrc, target->source, None, target->destination, 0, 0, 0, 0, 0, 0,
                     unsigned(entry.width), unsigned(entry.height));
    ++statistics.frames;
    ++statistics.sceneFrames;
    ++statistics.puts;
    statistics.pixelsPut += std::uint64_t(width) * std::uint64_t(height);
    // What shows is no longer what the window's own drawing last sent.
    entry.exposed = true;
    entry.shown = Bitmap{};
    return true;
}

} // namespace tessaly::platform
