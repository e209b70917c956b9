#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"

#include "Platform/Gpu/GpuProbe.hpp"
#include "Platform/Windowing/DamageRects.hpp"
#include "Platform/Windowing/LayerTreeFingerprint.hpp"

namespace tessaly::platform {

namespace {

// What another rectangle costs to send, in pixels: a request costs the X server about a
// microsecond, about as long as copying this many pixels, which the compositing manager then
// draws again on screen too. (Xvfb with xcompmgr alone takes fewer, larger rectangles for less,
// at several thousand pixels each, but on a real server the pixels cost more.) At most
// kMaximumPuts rectangles go out for a frame; more are joined with their nearest neighbours.
constexpr long kRectCost = 512;
constexpr std::size_t kMaximumPuts = 1024;

// The same measure for pixels that are drawn already and only go out: what a put costs the X
// server and the compositing manager (the request, its damage added to the window's region, and
// each box of that region composited again), in pixels sent. Measured on Xvfb with xcompmgr for
// a frame of settled snow: 465 puts of 339,000 pixels cost more server time than one put of the
// whole screen (about 17 us a put against 5 ns a pixel).
constexpr long kPutCost = 4096;

// The contents of the one layer that fills a window, when the window shows nothing else: GPU
// and CPU frames are sent as they are, without drawing them again.
const LayerContents* soleContents(const Window& window) {
    if (window.backgroundColor().a > 0 || window.presentationAlphaValue() < 1) return nullptr;
    const auto& root = *window.contentLayer();
    if (root.sublayers().size() != 1 || !std::holds_alternative<std::monostate>(root.contents()) ||
        root.presentationBackgroundColor() || root.gradient())
        return nullptr;
    const auto& layer = *root.sublayers().front();
    if (layer.isHidden() || layer.presentationOpacity() < 1 || layer.presentationRotation() != 0 ||
        !layer.sublayers().empty() || layer.presentationBackgroundColor() || layer.gradient() ||
        layer.fadeState() || layer.presentationFrame() != root.presentationBounds())
        return nullptr;
    return &layer.contents();
}

template <typename T>
std::shared_ptr<T> soleLayerOf(const Window& window) {
    const auto* contents = soleContents(window);
    const auto* layer = contents ? std::get_if<std::shared_ptr<T>>(contents) : nullptr;
    return layer ? *layer : nullptr;
}

// Frames presented between two sends add up their damage (no value: any pixel may have
// changed).
void addPendingFrame(X11WindowServer::Impl::Hosted& entry, const std::optional<std::vector<PixelRect>>* damage) {
    addFrameDamage(entry.frameDamage, entry.framePending, damage);
    entry.framePending = true;
}

// A bitmap as premultiplied BGRA (the X server's ARGB32 on this byte order).
void toBgra(Bitmap& bitmap) {
    if (bitmap.layout() == PixelLayout::bgra && bitmap.alphaMode() == AlphaMode::premultiplied) return;
    Bitmap converted(bitmap.width(), bitmap.height());
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            auto pixel = bitmap.pixel(x, y);
            if (bitmap.alphaMode() == AlphaMode::straight) pixel = premultiplied(pixel);
            converted.setPixel(x, y, pixel);
        }
    bitmap = std::move(converted);
}

} // namespace

// ---- Images and surfaces ----------------------------------------------------------------------

bool X11WindowServer::Impl::presentsThroughSurfaces() {
    if (!throughSurfaces) {
        const char* variable = std::getenv("TESSALY_X11_PRESENT");
        const std::string choice = variable ? variable : "";
        throughSurfaces = choice != "shm" && WindowSurface::isAvailable() &&
                          (choice == "egl" || !WindowSurface::isSoftware());
        x11::log().info(*throughSurfaces ? "GPU frames go through EGL window surfaces"
                                         : "GPU frames go through shared-memory images");
    }
    return *throughSurfaces;
}

void X11WindowServer::Impl::releaseImage(Hosted& entry) {
    if (!entry.image) return;
    if (entry.shmAttached) {
        XShmDetach(display, &entry.shm);
        XSync(display, False);
        shmdt(entry.shm.shmaddr);
        entry.image->data = nullptr;
        entry.shmAttached = false;
    }
    XDestroyImage(entry.image);
    entry.image = nullptr;
}

void X11WindowServer::Impl::destroy(Hosted& entry) {
    entry.surface.reset();
    releaseSceneTarget(entry);
    releaseImage(entry);
    if (entry.gc) XFreeGC(display, entry.gc);
    if (entry.xid) dropInputContext(entry.xid);
    if (entry.xid) XDestroyWindow(display, entry.xid);
    entry.gc = nullptr;
    entry.xid = 0;
}

bool X11WindowServer::Impl::ensureImage(Hosted& entry, int width, int height) {
    if (entry.image && entry.image->width == width && entry.image->height == height) return true;
    releaseImage(entry);
    if (sharedMemory) {
        entry.image = XShmCreateImage(display, visual, 32, ZPixmap, nullptr, &entry.shm,
                                      unsigned(width), unsigned(height));
        if (entry.image) {
            entry.shm.shmid = shmget(IPC_PRIVATE, std::size_t(entry.image->bytes_per_line) * height,
                                     IPC_CREAT | 0600);
            void* address = entry.shm.shmid >= 0 ? shmat(entry.shm.shmid, nullptr, 0) : (void*)-1;
            if (address != (void*)-1) {
                entry.shm.shmaddr = entry.image->data = static_cast<char*>(address);
                entry.shm.readOnly = False;
                const unsigned before = x11::gErrors;
                XShmAttach(display, &entry.shm);
                XSync(display, False);
                shmctl(entry.shm.shmid, IPC_RMID, nullptr);
                if (x11::gErrors == before) {
                    entry.shmAttached = true;
                    return true;
                }
                shmdt(address);
            } else if (entry.shm.shmid >= 0) {
                shmctl(entry.shm.shmid, IPC_RMID, nullptr);
            }
            entry.image->data = nullptr;
            XDestroyImage(entry.image);
            entry.image = nullptr;
        }
        x11::log().notice("shared-memory images are not available; sending plain images");
        sharedMemory = false;
    }
    const std::size_t bytes = std::size_t(width) * height * 4;
    auto* data = static_cast<char*>(std::calloc(bytes, 1));
    if (!data) return false;
    entry.image = XCreateImage(display, visual, 32, ZPixmap, 0, data, unsigned(width),
                               unsigned(height), 32, width * 4);
    if (!entry.image) std::free(data);
    return entry.image != nullptr;
}

// ---- Presenting ------------------------------------------------------------------------------

// GPU layers announce their frames; anything else is looked at while the window shows.
bool X11WindowServer::Impl::watchContents(X11WindowServer& server, Hosted& entry, Window& window) {
    const auto announcing = LayerTreeFingerprint::of(window);
    const std::uint64_t hash = announcing.hash;
    const bool animating = announcing.animating;
    if (hash != entry.fingerprint || animating) entry.dirty = true;
    entry.fingerprint = hash;
    entry.structure = announcing.structure;
    entry.animating = animating;
    entry.liveFrames = !announcing.drawables.empty() || !announcing.pixels.empty();
    entry.needsPolling = announcing.polls || animating;
    std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(server.shared_from_this());
    const std::int64_t number = window.windowNumber();
    // Each frame presented marks the window's frame pending with the layer's damage.
    const auto hook = [&](const auto& layers, auto& hooked, auto setHandler) {
        using LayerType = typename std::decay_t<decltype(layers)>::value_type::element_type;
        std::vector<std::weak_ptr<LayerType>> now;
        for (const auto& layer : layers) {
            now.push_back(layer);
            const bool already = std::any_of(hooked.begin(), hooked.end(),
                                             [&](const auto& held) { return held.lock() == layer; });
            if (already) continue;
            std::weak_ptr<LayerType> weakLayer = layer;
            setHandler(*layer, [weak, number, weakLayer] {
                auto self = weak.lock();
                if (!self) return;
                if (const auto found = self->mImpl->hosted.find(number); found != self->mImpl->hosted.end()) {
                    const auto presented = weakLayer.lock();
                    addPendingFrame(found->second, presented ? &presented->presentedDamage() : nullptr);
                }
                self->scheduleSync();
            });
        }
        hooked = std::move(now);
    };
    hook(announcing.drawables, entry.hooked, [](DrawableLayer& layer, std::function<void()> presented) {
        layer.setPresentHandler([presented](const std::shared_ptr<Texture>&) { presented(); });
    });
    hook(announcing.pixels, entry.hookedPixels,
         [](PixelLayer& layer, std::function<void()> presented) { layer.setPresentHandler(std::move(presented)); });
    // New contents go out at once rather than at the next look (the look remains for what
    // changes otherwise: geometry, colours, surfaces written in place).
    for (Layer* layer : announcing.contents)
        if (!layer->hasContentsHandler())
            layer->setContentsHandler([weak] {
                if (auto self = weak.lock()) self->scheduleSync();
            });
    return window.isVisible() && entry.needsPolling;
}

// Sends what changed in every window on show; true when an image went out.
bool X11WindowServer::Impl::presentChanges() {
    bool sent = false, presented = false;
    for (auto& [number, entry] : hosted) {
        const auto window = entry.window.lock();
        if (!window || !window->isVisible() || !entry.viewable || (!entry.dirty && !entry.framePending))
            continue;
        presentWindow(entry, *window, sent);
        presented = true;
        if (!compositing && entry.level && *entry.level <= WindowLevel::kDesktop) desktopPictureChanged = true;
    }
    quietPolls = presented ? 0 : quietPolls + 1;
    return sent;
}

std::optional<std::vector<PixelRect>> X11WindowServer::Impl::changedPlaces(const Hosted& entry, const Window& window,
                                                                          bool frameArrived) const {
    // A frame of a layer that presents on its own changes no picture of the tree: its window is
    // drawn whole, or it would never show.
    if (frameArrived || entry.liveFrames || entry.animating || !entry.exposed || entry.shown.width() != entry.width ||
        entry.shown.height() != entry.height || entry.structure != entry.shownStructure || scale != entry.shownScale ||
        !(window.backgroundColor() == entry.shownBackground))
        return std::nullopt;
    const auto& content = *window.contentLayer();
    if (!std::holds_alternative<std::shared_ptr<const Bitmap>>(content.contents())) return std::nullopt;
    const auto places = content.contentsChangedSince(entry.shownContentsVersion);
    if (!places) return std::nullopt;
    const Rect frame = content.presentationFrame();
    std::vector<PixelRect> pixels;
    for (const Rect& place : *places) {
        const int left = std::max(0, int(std::floor((frame.x + place.x) * scale)));
        const int top = std::max(0, int(std::floor((frame.y + place.y) * scale)));
        const int right = std::min(entry.width, int(std::ceil((frame.x + place.maxX()) * scale)));
        const int bottom = std::min(entry.height, int(std::ceil((frame.y + place.maxY()) * scale)));
        if (right > left && bottom > top) pixels.push_back({left, top, right - left, bottom - top});
    }
    return pixels;
}

void X11WindowServer::Impl::presentWindow(Hosted& entry, Window& window, bool& sent) {
    const bool frameArrived = entry.framePending;
    // Only a GPU frame with damage, and nothing else changed: the damage is what to send.
    auto damage = entry.dirty ? std::nullopt : std::move(entry.frameDamage);
    entry.dirty = false;
    entry.framePending = false;
    entry.frameDamage.reset();
    if (presentSceneFrame(entry, window)) return;
    // Sends a rectangle of the image (first copied from `frame` when there is one).
    const auto put = [&](const Bitmap* frame, int top, int bottom, int left, int right) {
        const std::size_t stride = std::size_t(entry.image->bytes_per_line);
        for (int y = top; frame && y < bottom; ++y)
            std::memcpy(entry.image->data + stride * y + std::size_t(left) * 4,
                        frame->row(y).data() + std::size_t(left) * 4, std::size_t(right - left) * 4);
        if (entry.shmAttached)
            XShmPutImage(display, entry.xid, entry.gc, entry.image, left, top, left, top,
                         unsigned(right - left), unsigned(bottom - top), False);
        else
            XPutImage(display, entry.xid, entry.gc, entry.image, left, top, left, top,
                      unsigned(right - left), unsigned(bottom - top));
        ++statistics.puts;
        statistics.pixelsPut += std::uint64_t(right - left) * std::uint64_t(bottom - top);
        sent = true;
    };
    Bitmap frame;
    const auto drawable = soleLayerOf<DrawableLayer>(window);
    const auto pixels = drawable ? nullptr : soleLayerOf<PixelLayer>(window);
    const auto texture = drawable ? drawable->presentedTexture() : nullptr;
    const bool sameSize = texture && texture->width() == entry.width && texture->height() == entry.height &&
                          drawable->pixelFormat() == PixelFormat::bgra8Unorm;
    if (sameSize && presentsThroughSurfaces()) {
        if (!entry.surfaceTried) {
            entry.surfaceTried = true;
            entry.surface = WindowSurface::make(entry.xid, XVisualIDFromVisual(visual));
            if (!entry.surface)
                x11::log().notice("no EGL window surface for a 32-bit window: its GPU frames go through "
                                  "shared-memory images");
        }
        if (entry.surface && entry.surface->present(*texture, entry.exposed ? damage : std::nullopt)) {
            entry.exposed = true;
            // What shows is no longer what was last put.
            entry.shown = Bitmap{};
            releaseImage(entry);
            ++statistics.frames;
            ++statistics.surfaceFrames;
            return;
        }
    }
    if (sameSize && damage && entry.exposed && entry.image && entry.image->width == entry.width &&
        entry.image->height == entry.height) {
        // The image holds the pixels on show, and outside the damage they are this frame's
        // already: read the damaged rectangles straight into it and send only those.
        ++statistics.frames;
        texture->getRects(entry.image->data, std::size_t(entry.image->bytes_per_line), *damage);
        for (const auto& rect : *damage) {
            statistics.pixelsRead += std::uint64_t(rect.width) * std::uint64_t(rect.height);
            put(nullptr, rect.y, rect.y + rect.height, rect.x, rect.x + rect.width);
        }
        // A frame without damage is compared with nothing then, and sent whole.
        if (!entry.shown.isEmpty()) entry.scratch = std::move(entry.shown);
        entry.shown = Bitmap{};
        return;
    }
    if (pixels && pixels->width() == entry.width && pixels->height() == entry.height && damage &&
        entry.exposed && entry.image && entry.image->width == entry.width && entry.image->height == entry.height) {
        // The image holds the pixels on show: copy in only what the frames changed, and send
        // that in fewer, larger rectangles (around it, the image holds this frame already).
        ++statistics.frames;
        ++statistics.pixelFrames;
        const Bitmap& picture = pixels->pixels();
        const std::size_t stride = std::size_t(entry.image->bytes_per_line);
        for (const auto& rect : *damage) {
            statistics.pixelsDamaged += std::uint64_t(rect.width) * std::uint64_t(rect.height);
            for (int y = rect.y; y < rect.y + rect.height; ++y)
                std::memcpy(entry.image->data + stride * std::size_t(y) + std::size_t(rect.x) * 4,
                            picture.row(y).data() + std::size_t(rect.x) * 4, std::size_t(rect.width) * 4);
        }
        for (const auto& rect : putsForDamage(*damage))
            put(nullptr, rect.y, rect.y + rect.height, rect.x, rect.x + rect.width);
        if (!entry.shown.isEmpty()) entry.scratch = std::move(entry.shown);
        entry.shown = Bitmap{};
        return;
    }
    if (sameSize) {
        // Straight into the pixels of the frame before last: no allocation per frame.
        if (entry.scratch.width() != entry.width || entry.scratch.height() != entry.height)
            entry.scratch = Bitmap(entry.width, entry.height);
        frame = std::move(entry.scratch);
        texture->getBytes(frame.bytes().data(), frame.bytesPerRow(),
                          GpuRegion::make2D(0, 0, entry.width, entry.height), 0);
        statistics.pixelsRead += std::uint64_t(entry.width) * std::uint64_t(entry.height);
    } else if (drawable || pixels) {
        frame = drawable ? drawable->readBack() : pixels->readBack();
        if (drawable) statistics.pixelsRead += std::uint64_t(frame.width()) * std::uint64_t(frame.height());
        if (frame.width() != entry.width || frame.height() != entry.height) {
            // A frame of another size (an idle overlay's 1 x 1 clear one) is stretched.
            Bitmap scaled(entry.width, entry.height);
            if (!frame.isEmpty()) {
                toBgra(frame);
                Canvas canvas(scaled);
                canvas.drawBitmap(frame, Rect{0, 0, double(entry.width), double(entry.height)});
            }
            frame = std::move(scaled);
        }
        toBgra(frame);
    } else if (const Bitmap* picture = Compositor::opaquePictureFilling(window, entry.width, entry.height, scale);
               picture && picture->layout() == PixelLayout::bgra && picture->alphaMode() == AlphaMode::premultiplied) {
        // A picture that alone makes up the window (a video frame at the window's size) goes
        // straight into the image and out whole: nothing is cleared, drawn or compared.
        if (!ensureImage(entry, entry.width, entry.height)) return;
        ++statistics.frames;
        put(picture, 0, entry.height, 0, entry.width);
        entry.exposed = true;
        // What shows is no longer what was last drawn: the next drawn frame goes out whole.
        if (!entry.shown.isEmpty()) entry.scratch = std::move(entry.shown);
        entry.shown = Bitmap{};
        return;
    } else if (const auto places = changedPlaces(entry, window, frameArrived);
               places && ensureImage(entry, entry.width, entry.height)) {
        // The picture on show is this one outside the places its content changed: draw and send
        // only those.
        entry.shownContentsVersion = window.contentLayer()->contentsVersion();
        if (places->empty()) return;
        ++statistics.frames;
        const auto rects = joinDamage(*places, kRectCost, kMaximumPuts);
        // The window is drawn once, clipped to all the places together.
        Path clip;
        for (const auto& rect : rects) {
            clip.addRect({double(rect.x), double(rect.y), double(rect.width), double(rect.height)});
            statistics.pixelsDrawn += std::uint64_t(rect.width) * std::uint64_t(rect.height);
        }
        Canvas canvas(entry.shown, &blurs);
        canvas.clip(clip);
        canvas.clearRect({0, 0, double(entry.width), double(entry.height)});
        Compositor::drawWindowAtScale(canvas, window, scale);
        for (const auto& rect : rects) put(&entry.shown, rect.y, rect.y + rect.height, rect.x, rect.x + rect.width);
        return;
    } else {
        // Into the pixels of the frame before last, cleared: a window redrawn at a video's rate
        // maps and faults in no new picture each frame.
        if (entry.scratch.width() == entry.width && entry.scratch.height() == entry.height) {
            frame = std::move(entry.scratch);
            std::memset(frame.bytes().data(), 0, frame.bytes().size());
        } else {
            frame = Bitmap(entry.width, entry.height);
        }
        Canvas canvas(frame, &blurs);
        Compositor::drawWindowAtScale(canvas, window, scale);
        statistics.pixelsDrawn += std::uint64_t(frame.width()) * std::uint64_t(frame.height());
    }
    if (!ensureImage(entry, frame.width(), frame.height())) return;
    ++statistics.frames;
    // Only the rows that changed, in bands, each cut to the columns that changed.
    const bool full = entry.shown.width() != frame.width() || entry.shown.height() != frame.height() ||
                      entry.exposed == false;
    const int width = frame.width();
    if (full) {
        put(&frame, 0, frame.height(), 0, width);
        entry.exposed = true;
    } else {
        constexpr int kGap = 8; // rows of no change that still join two bands
        int bandTop = -1, bandBottom = -1, left = width, right = 0;
        auto flush = [&] {
            if (bandTop >= 0 && right > left) put(&frame, bandTop, bandBottom, left, right);
            bandTop = -1, left = width, right = 0;
        };
        for (int y = 0; y < frame.height(); ++y) {
            const auto* now = reinterpret_cast<const std::uint32_t*>(frame.row(y).data());
            const auto* before = reinterpret_cast<const std::uint32_t*>(entry.shown.row(y).data());
            if (std::memcmp(now, before, std::size_t(width) * 4) == 0) continue;
            if (bandTop >= 0 && y - bandBottom > kGap) flush();
            int first = 0;
            while (first < width && now[first] == before[first]) ++first;
            int last = width;
            while (last > first && now[last - 1] == before[last - 1]) --last;
            if (bandTop < 0) bandTop = y;
            bandBottom = y + 1;
            left = std::min(left, first);
            right = std::max(right, last);
        }
        flush();
    }
    entry.scratch = std::move(entry.shown);
    entry.shown = std::move(frame);
    entry.shownStructure = entry.structure;
    entry.shownContentsVersion = window.contentLayer()->contentsVersion();
    entry.shownScale = scale;
    entry.shownBackground = window.backgroundColor();
}

std::vector<PixelRect> X11WindowServer::putsForDamage(std::span<const PixelRect> damage) {
    auto puts = joinDamage(damage, kPutCost, kMaximumPuts);
    if (puts.size() < 2) return puts;
    // Spread over most of the window (snow from top to bottom), the damage goes out cheaper as
    // one box around it all: one request, and one box for the compositing manager to draw.
    long cost = 0;
    int left = puts.front().x, top = puts.front().y, right = left, bottom = top;
    for (const auto& rect : puts) {
        cost += long(rect.width) * long(rect.height) + kPutCost;
        left = std::min(left, rect.x), top = std::min(top, rect.y);
        right = std::max(right, rect.x + rect.width), bottom = std::max(bottom, rect.y + rect.height);
    }
    if (long(right - left) * long(bottom - top) + kPutCost <= cost) return {{left, top, right - left, bottom - top}};
    return puts;
}

long X11WindowServer::putCost() {
    return kPutCost;
}

bool X11WindowServer::prefersCpuFrames() const {
    return !hasHardwareGpu();
}

// Looks at windows whose contents do not announce their changes, 30 times a second while any shows
// and something changed within the last second; after a second of looks that found nothing, 4
// times a second (new contents announce themselves and animations keep the fast pace: what waits
// for a slow look is geometry or a colour changed without animation).
void X11WindowServer::Impl::updatePolling(X11WindowServer& server, bool anyPolling) {
    constexpr double kFast = 1.0 / 30, kSlow = 1.0 / 4;
    constexpr int kQuietLooks = 30;
    const double interval = quietPolls >= kQuietLooks ? kSlow : kFast;
    if (pollTimer && (!anyPolling || interval != pollInterval)) {
        pollTimer->invalidate();
        pollTimer.reset();
    }
    if (anyPolling && !pollTimer) {
        std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(server.shared_from_this());
        pollInterval = interval;
        pollTimer = server.mLoop->scheduleTimer(interval, true, [weak](Timer&) {
            if (auto self = weak.lock()) self->sync();
        });
    }
}

} // namespace tessaly::platform
