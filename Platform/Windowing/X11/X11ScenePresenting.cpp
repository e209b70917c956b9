// A window whose picture is one opaque scene frame over all of it (a scene wallpaper, the sky, a
// full-screen preview): each new frame goes to the window as it is, without drawing the window
// again, and a frame rendered at a reduced size is scaled where it is shown, not with Cairo on
// our main thread.
//
// Where the GPU context is on the X display (by default on a hardware GPU), a frame the GPU left
// in its texture (its surface copies on lock) is stretched over the window on the GPU and swapped
// into an EGL window surface: never read back to the CPU, copied once more or scaled by the X
// server. Our windows are 32-bit, for which a software rasteriser's X servers
// offer no EGL config, so the surface is made on an opaque child window of the default visual
// that covers ours and takes no input. Otherwise the frame's pixels are put into a pixmap of the
// frame's own size through shared memory, and the X server stretches that pixmap over the window
// with the Render extension (bilinear). Where the frame's layer tells where it differs from the
// frame last put (its contents changes), only those places are put into the pixmap and drawn
// over the window, so the server copies and the compositing manager redraws just them.

#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"

#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/SceneCover.hpp"

#include <X11/extensions/Xrender.h>

#include <cmath>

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
    // The layer whose frame the pixmap holds, and the version of its contents that frame was.
    std::weak_ptr<const Layer> shownLayer;
    std::uint64_t shownVersion = 0;
    // The surface it was put from, and how often that had been written then.
    const SharedSurface* shownSurface = nullptr;
    std::uint32_t shownSeed = 0;
    // The child window that GPU frames are swapped into, and its EGL surface (the other way).
    ::Window child = 0;
    std::unique_ptr<WindowSurface> surface;

    ~SceneTarget() {
        if (!display) return;
        // The surface goes first: its swaps draw into the child.
        surface.reset();
        if (child) XDestroyWindow(display, child);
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
        // Errors of requests sent earlier come in first: only the attach's own are counted.
        XSync(display, False);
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

// Where the frame `layer` shows now differs from its frame at `version`, in the frame's pixels
// (`width` x `height`), widened to whole pixels; none when that is not known.
std::optional<std::vector<PixelRect>> frameChangedSince(const Layer& layer, std::uint64_t version,
                                                        int width, int height) {
    const auto places = layer.contentsChangedSince(version);
    const Rect frame = layer.presentationFrame();
    if (!places || !(frame.width > 0) || !(frame.height > 0)) return std::nullopt;
    const double across = width / frame.width, down = height / frame.height;
    std::vector<PixelRect> pixels;
    for (const Rect& place : *places) {
        const int left = std::max(0, int(std::floor(place.x * across)));
        const int top = std::max(0, int(std::floor(place.y * down)));
        const int right = std::min(width, int(std::ceil(place.maxX() * across)));
        const int bottom = std::min(height, int(std::ceil(place.maxY() * down)));
        if (right > left && bottom > top) pixels.push_back({left, top, right - left, bottom - top});
    }
    return pixels;
}

// The window pixels (`windowWidth` x `windowHeight`) that show `place` of a frame of `width` x
// `height` stretched over the window. Stretched, each window pixel blends the frame pixels around
// the point it maps to: a frame pixel reaches the window pixels that map within one pixel of it.
PixelRect windowPixelsShowing(const PixelRect& place, int width, int height, int windowWidth,
                              int windowHeight) {
    if (width == windowWidth && height == windowHeight) return place;
    const double across = double(windowWidth) / width, down = double(windowHeight) / height;
    const int left = std::max(0, int(std::floor((place.x - 1) * across)));
    const int top = std::max(0, int(std::floor((place.y - 1) * down)));
    const int right = std::min(windowWidth, int(std::ceil((place.x + place.width + 1) * across)));
    const int bottom = std::min(windowHeight, int(std::ceil((place.y + place.height + 1) * down)));
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

} // namespace

// What shows is no longer what the window's own drawing last sent. The window's image and the
// pictures kept to compare its frames (each of the window's full size) are let go while scene
// frames go straight to it: the first frame drawn whole again is sent whole anyway.
void X11WindowServer::Impl::forgetWindowPicture(Hosted& entry) {
    entry.exposed = true;
    entry.shown = Bitmap{};
    entry.scratch = Bitmap{};
    releaseImage(entry);
}

void X11WindowServer::Impl::releaseSceneTarget(Hosted& entry) {
    entry.sceneTarget.reset();
}

bool X11WindowServer::Impl::presentsScenesThroughSurfaces() {
    if (!sceneSurfaces) {
        // On a CPU rasteriser the surface's blit waits behind the next frame's rendering and its
        // swap sends the whole window over the socket, while the shared-memory way reads the
        // frame back as the next one renders: measured side by side, the shared-memory images
        // present as many frames or more for the same CPU there. TESSALY_X11_SCENE_PRESENT=egl
        // uses surfaces wherever they can be had, =shm never.
        const char* choice = std::getenv("TESSALY_X11_SCENE_PRESENT");
        const std::string chosen = choice ? choice : "";
        sceneSurfaces = WindowSurface::isAvailable() &&
                        (chosen == "egl" ||
                         (chosen != "shm" && chosen != "window" && !WindowSurface::isSoftware()));
        x11::log().info(*sceneSurfaces ? "scene frames go through EGL window surfaces"
                                       : "scene frames go through shared-memory images");
    }
    return *sceneSurfaces;
}

bool X11WindowServer::Impl::presentSceneThroughSurface(Hosted& entry, const Texture& texture) {
    auto& target = entry.sceneTarget;
    if (target && (!target->child || target->window != entry.xid ||
                   target->windowWidth != entry.width || target->windowHeight != entry.height))
        target.reset();
    if (!target) {
        auto made = std::make_shared<SceneTarget>();
        made->display = display;
        made->window = entry.xid;
        made->windowWidth = entry.width;
        made->windowHeight = entry.height;
        Visual* opaque = DefaultVisual(display, screenNumber);
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = None; // what the window showed stays until the first swap
        attributes.border_pixel = 0;
        attributes.colormap = DefaultColormap(display, screenNumber);
        // Errors of requests sent earlier (about windows of others that went away, say) come in
        // first: counted after this, they would take the child for broken and the surfaces
        // would be given up for good.
        XSync(display, False);
        const unsigned before = x11::gErrors;
        made->child =
            XCreateWindow(display, entry.xid, 0, 0, unsigned(entry.width), unsigned(entry.height),
                          0, DefaultDepth(display, screenNumber), InputOutput, opaque,
                          CWBackPixmap | CWBorderPixel | CWColormap, &attributes);
        // Pointer and keys go to our window underneath, as if the child were not there.
        XShapeCombineRectangles(display, made->child, ShapeInput, 0, 0, nullptr, 0, ShapeSet,
                                Unsorted);
        XMapWindow(display, made->child);
        // The GPU's own connection makes the surface: the window must be on the server first.
        XSync(display, False);
        if (x11::gErrors == before)
            made->surface = WindowSurface::make(made->child, XVisualIDFromVisual(opaque));
        if (!made->surface) {
            x11::log().notice(
                "no EGL window surface for scene frames: they go through shared-memory images");
            sceneSurfaces = false;
            return false;
        }
        target = std::move(made);
    }
    if (!target->surface->presentStretched(texture)) {
        target.reset();
        return false;
    }
    ++statistics.frames;
    ++statistics.sceneFrames;
    ++statistics.surfaceFrames;
    return true;
}

bool X11WindowServer::Impl::presentSceneFrame(Hosted& entry, Window& window) {
    // Drawn otherwise, the window no longer shows what the pixmap holds.
    if (window.presentationAlphaValue() < 1 || entry.width <= 0 || entry.height <= 0) {
        releaseSceneTarget(entry);
        return false;
    }
    const Rect bounds = window.presentationFrame();
    const auto found = SceneCover::find(*window.contentLayer(), {bounds.width, bounds.height});
    const auto& cover = found.surface;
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
    const auto texture = surface.frameTexture();
    if (texture && presentsScenesThroughSurfaces() && presentSceneThroughSurface(entry, *texture)) {
        forgetWindowPicture(entry);
        return true;
    }
    auto& target = entry.sceneTarget;
    if (target && (target->child || target->width != width || target->height != height ||
                   target->window != entry.xid || target->windowWidth != entry.width ||
                   target->windowHeight != entry.height))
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

    // What differs from the frame the pixmap holds: the frame's layer tells, when it is the same
    // layer as that frame's and the pixmap was not made for this frame.
    std::optional<std::vector<PixelRect>> changed;
    const auto shownLayer = target->shownLayer.lock();
    // A surface written in place, without new contents, may differ anywhere.
    const bool writtenInPlace = found.layer && found.layer->contentsVersion() == target->shownVersion &&
                                (&surface != target->shownSurface || surface.seed() != target->shownSeed);
    if (found.layer && shownLayer.get() == found.layer && !writtenInPlace)
        changed = frameChangedSince(*found.layer, target->shownVersion, width, height);
    const PixelRect whole{.x = 0, .y = 0, .width = width, .height = height};
    const std::vector<PixelRect> puts = changed ? putsForDamage(*changed) : std::vector{whole};
    if (found.layer) {
        target->shownLayer = found.layer->weak_from_this();
        target->shownVersion = found.layer->contentsVersion();
    } else {
        target->shownLayer.reset();
    }
    target->shownSurface = &surface;
    target->shownSeed = surface.seed();
    // The window shows what the pixmap held unless something covered it since.
    const bool windowShowsPixmap = entry.exposed;
    if (puts.empty() && windowShowsPixmap) {
        ++statistics.frames;
        ++statistics.sceneFrames;
        forgetWindowPicture(entry);
        return true;
    }

    auto& shared = target->images[target->next];
    target->next = 1 - target->next;
    // The server may still be reading the frame before last out of this image.
    if (LastKnownRequestProcessed(display) < shared.lastPut) XSync(display, False);
    const std::size_t stride = std::size_t(shared.image->bytes_per_line);
    std::uint64_t pixels = 0;
    for (const auto& put : puts) pixels += std::uint64_t(put.width) * std::uint64_t(put.height);
    if (texture && surface.isCopyPending() && texture->width() == width &&
        texture->height() == height) {
        // A frame the GPU left in its texture is read from there straight into the image: read
        // into the surface first, it would be copied once more on its way. The surface still
        // gets the frame whenever something locks it. (A frame read back as it completed, on a
        // CPU rasteriser, is taken from the surface.)
        texture->getRects(shared.image->data, stride, puts);
        statistics.pixelsRead += pixels;
    } else {
        surface.lock(SharedSurface::LockMode::readOnly);
        if (changed || stride != surface.bytesPerRow()) {
            for (const auto& put : puts)
                for (int y = put.y; y < put.y + put.height; ++y)
                    std::memcpy(shared.image->data + stride * std::size_t(y) + std::size_t(put.x) * 4,
                                surface.baseAddress() + surface.bytesPerRow() * std::size_t(y) +
                                    std::size_t(put.x) * 4,
                                std::size_t(put.width) * 4);
        } else {
            std::memcpy(shared.image->data, surface.baseAddress(), stride * std::size_t(height));
        }
        surface.unlock(SharedSurface::LockMode::readOnly);
    }
    // The completion event the server sends once it has read the image moves the last request
    // known processed past the last put, so the image is taken again without a round trip.
    for (std::size_t i = 0; i < puts.size(); ++i) {
        const auto& put = puts[i];
        XShmPutImage(display, target->pixmap, target->gc, shared.image, put.x, put.y, put.x, put.y,
                     unsigned(put.width), unsigned(put.height), i + 1 == puts.size());
    }
    if (!puts.empty()) shared.lastPut = NextRequest(display);
    if (changed && windowShowsPixmap) {
        for (const auto& put : puts) {
            const auto shows = windowPixelsShowing(put, width, height, entry.width, entry.height);
            if (shows.width > 0 && shows.height > 0)
                XRenderComposite(display, PictOpSrc, target->source, None, target->destination,
                                 shows.x, shows.y, 0, 0, shows.x, shows.y, unsigned(shows.width),
                                 unsigned(shows.height));
        }
    } else {
        XRenderComposite(display, PictOpSrc, target->source, None, target->destination, 0, 0, 0, 0,
                         0, 0, unsigned(entry.width), unsigned(entry.height));
    }
    ++statistics.frames;
    ++statistics.sceneFrames;
    statistics.puts += puts.size();
    statistics.pixelsPut += pixels;
    forgetWindowPicture(entry);
    return true;
}

} // namespace tessaly::platform
