#include "Platform/Windowing/Wayland/WaylandWindowServerImpl.hpp"

#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/BlurCache.hpp"
#include "Platform/Windowing/DamageRects.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/LayerTreeFingerprint.hpp"
#include "Platform/Windowing/PixelLayer.hpp"
#include "Platform/Windowing/Virtual/Compositor.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowOrder.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaly::platform {

namespace {

using Impl = WaylandWindowServer::Impl;
using wayland::Role;

} // namespace

// ---- Buffers ----------------------------------------------------------------------------------

void wayland::releaseBuffer(Impl::Buffer& buffer) {
    if (buffer.buffer) wl_buffer_destroy(buffer.buffer);
    if (buffer.data) munmap(buffer.data, buffer.size);
    buffer = {};
}

namespace {

const wl_buffer_listener kBufferListener{
    .release = [](void* data, wl_buffer*) { static_cast<Impl::Buffer*>(data)->busy = false; },
};

} // namespace

// Premultiplied ARGB is, little-endian, the bytes of our BGRA bitmaps; the anonymous shared-memory
// file is the compositor's to map too.
bool wayland::allocateBuffer(wl_shm* shm, Impl::Buffer& buffer, int width, int height) {
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    const int fd = memfd_create("tessaly-frame", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        return false;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(size));
    buffer.buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    buffer.data = data;
    buffer.size = size;
    buffer.width = width;
    buffer.height = height;
    buffer.busy = false;
    wl_buffer_add_listener(buffer.buffer, &kBufferListener, &buffer);
    return true;
}

namespace {

using wayland::allocateBuffer;
using wayland::releaseBuffer;

// A bitmap as premultiplied BGRA.
void toBgra(Bitmap& bitmap) {
    if (bitmap.layout() == PixelLayout::bgra && bitmap.alphaMode() == AlphaMode::premultiplied)
        return;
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

const LayerContents* wayland::soleContents(const Window& window) {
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

namespace {

// The window's picture at `width` x `height` pixels (its points times `scale`), its shadows and glass
// kept in `blurs`.
Bitmap drawWindow(Window& window, int width, int height, double scale, BlurCache& blurs) {
    const auto drawable = wayland::soleLayerOf<DrawableLayer>(window);
    const auto pixels = drawable ? nullptr : wayland::soleLayerOf<PixelLayer>(window);
    if (drawable || pixels) {
        Bitmap frame = drawable ? drawable->readBack() : pixels->readBack();
        toBgra(frame);
        if (frame.width() == width && frame.height() == height) return frame;
        // A frame of another size (an idle overlay's 1 x 1 clear one) is stretched.
        Bitmap scaled(width, height);
        if (!frame.isEmpty()) {
            Canvas canvas(scaled);
            canvas.drawBitmap(frame, Rect{0, 0, double(width), double(height)});
        }
        return scaled;
    }
    Bitmap frame(width, height);
    Canvas canvas(frame, &blurs);
    Compositor::drawWindowAtScale(canvas, window, scale);
    return frame;
}

// A layer of the window presented a frame: its damage (none given: any pixel may have changed) is
// added to that of the frames not sent yet.
void addPendingFrame(Impl::Hosted& entry, const std::optional<std::vector<PixelRect>>* damage) {
    addFrameDamage(entry.frameDamage, entry.framePending, damage);
    entry.framePending = true;
}

// The rectangle of pixels that differ between two frames of one size; none when none does.
std::optional<PixelRect> changedRect(const Bitmap& before, const Bitmap& now) {
    const int width = now.width();
    int top = -1, bottom = -1, left = width, right = 0;
    for (int y = 0; y < now.height(); ++y) {
        const auto* a = reinterpret_cast<const std::uint32_t*>(before.row(y).data());
        const auto* b = reinterpret_cast<const std::uint32_t*>(now.row(y).data());
        if (std::memcmp(a, b, std::size_t(width) * 4) == 0) continue;
        int first = 0;
        while (first < width && a[first] == b[first])
            ++first;
        int last = width;
        while (last > first && a[last - 1] == b[last - 1])
            --last;
        if (top < 0) top = y;
        bottom = y + 1;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) return std::nullopt;
    return PixelRect{left, top, right - left, bottom - top};
}

// ---- Roles ------------------------------------------------------------------------------------

const zwlr_layer_surface_v1_listener kLayerSurfaceListener{
    .configure =
        [](void* data, zwlr_layer_surface_v1* surface, std::uint32_t serial, std::uint32_t,
           std::uint32_t) {
            auto& entry = *static_cast<Impl::Hosted*>(data);
            zwlr_layer_surface_v1_ack_configure(surface, serial);
            entry.configured = true;
            entry.dirty = true;
            // The first frame may go now (a window whose contents are not looked at again
            // would otherwise wait for something else to sync).
            if (entry.server) entry.server->scheduleSync();
        },
    .closed =
        [](void* data, zwlr_layer_surface_v1*) {
            // The output went: the surface is made again on another one at the next sync.
            auto& entry = *static_cast<Impl::Hosted*>(data);
            entry.configured = false;
            entry.outputName = ~0u;
            entry.dirty = true;
        },
};

const xdg_surface_listener kXdgSurfaceListener{
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
            auto& entry = *static_cast<Impl::Hosted*>(data);
            xdg_surface_ack_configure(surface, serial);
            entry.configured = true;
            entry.dirty = true;
            if (entry.server) entry.server->scheduleSync();
            const auto window = entry.window.lock();
            if (!window || entry.configuredWidth <= 0 || entry.configuredHeight <= 0) return;
            // The compositor chose the size (a tiling layout, a maximised or resized window):
            // the window takes it, its top edge staying where it is.
            const Rect frame = window->frame();
            if (std::lround(frame.width) != entry.configuredWidth ||
                std::lround(frame.height) != entry.configuredHeight)
                window->setFrame({frame.x, frame.maxY() - entry.configuredHeight,
                                  double(entry.configuredWidth), double(entry.configuredHeight)});
        },
};

const xdg_toplevel_listener kToplevelListener{
    .configure =
        [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
            auto& entry = *static_cast<Impl::Hosted*>(data);
            entry.configuredWidth = width;
            entry.configuredHeight = height;
        },
    .close =
        [](void* data, xdg_toplevel*) {
            // The compositor's close (a key binding, a task list): the window closes, or hides,
            // as its own close would have it.
            auto& entry = *static_cast<Impl::Hosted*>(data);
            if (const auto window = entry.window.lock()) window->performClose();
        },
};

// The compositor showed the last frame: the next may go, and the output's display links tick.
const wl_callback_listener kFrameListener{
    .done =
        [](void* data, wl_callback* callback, std::uint32_t) {
            auto& entry = *static_cast<Impl::Hosted*>(data);
            wl_callback_destroy(callback);
            entry.frameCallback = nullptr;
            entry.idleFrame = false;
            if (!entry.server) return;
            entry.server->frameShown(entry);
            if (entry.dirty || entry.framePending) entry.server->scheduleSync();
        },
};

} // namespace

std::optional<Role> Impl::roleFor(const Window& window) const {
    if (const auto special = specialRoleFor(window)) return special;
    const bool titled = window.styleMask() & WindowStyle::kTitled;
    if (titled || (window.level() == WindowLevel::kNormal && window.kind() == WindowKind::window))
        return Role::toplevel;
    // The desktop band: the sky and wallpapers at the desktop's level, the weather behind the
    // windows just above them.
    if (window.level() < WindowLevel::kNormal) {
        if (window.level() > WindowLevel::kDesktop) return Role::bottom;
        // Set aside for the desktop shell's desktop: no surface until it comes back.
        if (bandAside) return std::nullopt;
        return Role::background;
    }
    const Rect frame = window.frame();
    for (const auto& output : outputs) {
        if (!output->done) continue;
        const Rect screen = globalFrame(*output);
        if (frame.minX() <= screen.minX() && frame.minY() <= screen.minY() &&
            frame.maxX() >= screen.maxX() && frame.maxY() >= screen.maxY())
            return Role::overlay;
    }
    // A pop-up panel that takes the keyboard (the status panel): above the weather, closed by a
    // click elsewhere.
    const auto style = window.styleMask();
    if (window.kind() == WindowKind::panel && window.level() >= WindowLevel::kPopUpMenu &&
        window.level() < WindowLevel::kScreenSaver && !(style & WindowStyle::kNonactivatingPanel) &&
        !window.ignoresMouseEvents())
        return Role::panel;
    return Role::top;
}

void Impl::makeSurface(Hosted& entry, Window& window, Role role) {
    entry.role = role;
    entry.eglTried = false;
    entry.configured = false;
    entry.configuredWidth = entry.configuredHeight = 0;
    entry.dirty = true;
    entry.shown = Bitmap{};
    entry.title.reset();
    entry.inputApplied = false;
    entry.placement.reset();
    entry.sizeLimits.reset();
    entry.surface = wl_compositor_create_surface(compositor);
    wl_surface_set_user_data(entry.surface, &entry);
    watchScale(entry);
    if (role == Role::popup || role == Role::menu) {
        makeMenuSurface(entry, window, role);
        return;
    }
    if (role == Role::toplevel || role == Role::fullscreen) {
        entry.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, entry.surface);
        xdg_surface_add_listener(entry.xdgSurface, &kXdgSurfaceListener, &entry);
        entry.toplevel = xdg_surface_get_toplevel(entry.xdgSurface);
        xdg_toplevel_add_listener(entry.toplevel, &kToplevelListener, &entry);
        xdg_toplevel_set_app_id(entry.toplevel, applicationID.c_str());
        // tessaly draws the window's chrome (title strip, close button, rounded corners): the
        // compositor is asked to draw none where it would otherwise frame the window.
        if (decorationManager) {
            entry.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(decorationManager,
                                                                                  entry.toplevel);
            zxdg_toplevel_decoration_v1_set_mode(entry.decoration,
                                                 ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
        }
        entry.outputName = 0;
        if (role == Role::fullscreen) {
            // Over the whole output of the window's screen.
            const auto screen = window.screen();
            Output* output = screen && screen->displayID ? outputNamed(*screen->displayID) : nullptr;
            entry.outputName = output ? output->name : 0;
            xdg_toplevel_set_fullscreen(entry.toplevel, output ? output->output : nullptr);
        }
    } else {
        // On the output of the window's screen; the compositor's choice when there is none.
        const auto screen = window.screen();
        Output* output = screen && screen->displayID ? outputNamed(*screen->displayID) : nullptr;
        entry.outputName = output ? output->name : 0;
        const auto layer = layerOf(role);
        const char* space = role == Role::top || role == Role::panel ? "tessaly-panel"
                            : role == Role::overlay                  ? "tessaly-weather"
                            : role == Role::catcher                  ? "tessaly-catcher"
                                                                     : "tessaly-desktop";
        entry.layerSurface = zwlr_layer_shell_v1_get_layer_surface(
            layerShell, entry.surface, output ? output->output : nullptr, layer, space);
        zwlr_layer_surface_v1_add_listener(entry.layerSurface, &kLayerSurfaceListener, &entry);
        if (role == Role::top || role == Role::panel) {
            // Placed by its frame from the output's top-left corner (applyState): its margins
            // count from the output's edges, not from the bars' (a panel opened from a bar's tray
            // hangs right against the bar).
            zwlr_layer_surface_v1_set_anchor(entry.layerSurface,
                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
            zwlr_layer_surface_v1_set_exclusive_zone(entry.layerSurface, -1);
            const bool keyboard =
                window.canBecomeKey() && !(window.styleMask() & WindowStyle::kNonactivatingPanel);
            if (keyboard && layerShellVersion >= 4)
                zwlr_layer_surface_v1_set_keyboard_interactivity(
                    entry.layerSurface, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND);
        } else {
            // Over the whole output, panels included, moving nothing else aside; never the
            // keyboard.
            zwlr_layer_surface_v1_set_anchor(
                entry.layerSurface,
                ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
            zwlr_layer_surface_v1_set_exclusive_zone(entry.layerSurface, -1);
            zwlr_layer_surface_v1_set_size(entry.layerSurface, 0, 0);
        }
    }
    applyState(entry, window);
    // The first commit carries no buffer: the compositor answers with the configure that lets
    // one be attached.
    wl_surface_commit(entry.surface);
}

void Impl::destroySurface(Hosted& entry) {
    // The output's display links may have waited on this surface's frame callback: another
    // surface, or the timer, takes over at the next sync.
    if (entry.frameCallback) {
        wl_callback_destroy(entry.frameCallback);
        scheduleSync();
    }
    entry.frameCallback = nullptr;
    entry.idleFrame = false;
    entry.mapped = false;
    // The EGL surface goes before the wl_surface under it.
    releaseEglSurface(entry);
    if (entry.decoration) zxdg_toplevel_decoration_v1_destroy(entry.decoration);
    entry.decoration = nullptr;
    if (entry.popup) xdg_popup_destroy(entry.popup);
    entry.popup = nullptr;
    if (entry.toplevel) xdg_toplevel_destroy(entry.toplevel);
    if (entry.xdgSurface) xdg_surface_destroy(entry.xdgSurface);
    if (entry.layerSurface) zwlr_layer_surface_v1_destroy(entry.layerSurface);
    releaseScale(entry);
    if (entry.surface) wl_surface_destroy(entry.surface);
    for (auto& buffer : entry.buffers)
        releaseBuffer(buffer);
    // The pointer and the keyboard leave with the surface (the compositor says so too, but a
    // surface destroyed first gets no leave).
    for (const auto& [number, other] : hosted)
        if (&other == &entry) {
            if (pointerWindow == number) pointerWindow = 0;
            if (keyboardWindow == number) keyboardWindow = 0;
        }
    entry.toplevel = nullptr;
    entry.xdgSurface = nullptr;
    entry.layerSurface = nullptr;
    entry.surface = nullptr;
    entry.role.reset();
    entry.configured = false;
    entry.shown = Bitmap{};
}

Impl::Hosted* Impl::entryForSurface(wl_surface* surface) {
    if (!surface) return nullptr;
    for (auto& [number, entry] : hosted)
        if (entry.surface == surface) return &entry;
    return nullptr;
}

// Title, size limits, a top-layer surface's place and the input region, as they changed.
void Impl::applyState(Hosted& entry, Window& window) {
    if (!entry.surface) return; // a window shown without a surface (a band set aside)
    if (entry.toplevel) {
        if (entry.title != window.title()) {
            xdg_toplevel_set_title(entry.toplevel, window.title().c_str());
            entry.title = window.title();
        }
        const bool fixed = !(window.styleMask() & WindowStyle::kResizable) &&
                           entry.role != Role::fullscreen;
        const Size size =
            fixed ? Size{window.frame().width, window.frame().height} : window.minSize();
        if (entry.sizeLimits != std::pair(size, fixed)) {
            const int width = int(std::ceil(size.width)), height = int(std::ceil(size.height));
            xdg_toplevel_set_min_size(entry.toplevel, width, height);
            xdg_toplevel_set_max_size(entry.toplevel, fixed ? width : 0, fixed ? height : 0);
            entry.sizeLimits = std::pair(size, fixed);
        }
    }
    if (entry.layerSurface &&
        (entry.role == Role::top || entry.role == Role::menu || entry.role == Role::panel)) {
        const Rect frame = window.presentationFrame();
        if (entry.placement != frame) {
            const Output* output = outputNamed(entry.outputName);
            const Rect inLayout = layoutFromGlobal(frame);
            const int left = int(std::lround(inLayout.x - (output ? output->x : 0)));
            const int top = int(std::lround(inLayout.y - (output ? output->y : 0)));
            zwlr_layer_surface_v1_set_size(entry.layerSurface,
                                           std::uint32_t(std::max(1L, std::lround(frame.width))),
                                           std::uint32_t(std::max(1L, std::lround(frame.height))));
            zwlr_layer_surface_v1_set_margin(entry.layerSurface, top, 0, 0, left);
            entry.placement = frame;
            entry.dirty = true;
        }
    }
    // Where the surface takes the pointer. The sky and wallpapers take all of it: over the bare
    // desktop the pointer is theirs, and goes to the global monitors where their window ignores
    // it. Over a desktop shell's desktop (Plasma's icons and widgets) this keeps what the user
    // cannot see from acting on a click; the weather behind the windows, which leaves that
    // desktop in sight, takes none of it there.
    // A panel's catcher takes all of it but the status items' icons, whose clicks go to the
    // panel that shows them (a click on the item toggles the panel): the whole bar where the
    // tray did not say where on it the icon is.
    std::optional<std::vector<Rect>> areas;
    std::vector<Rect> holes;
    if (entry.role == Role::catcher && owner) {
        for (const auto& item : owner->mStatusItems)
            if (item->isVisible()) {
                const auto strip = trayBarStrips.find(item.get());
                const Rect icon = strip != trayBarStrips.end() ? strip->second : owner->statusItemFrame(*item);
                const Rect frame = window.frame();
                holes.push_back({icon.x - frame.x, icon.y - frame.y, icon.width, icon.height});
            }
    } else if (entry.role == Role::background) {
    } else if (entry.role == Role::bottom) {
        if (desktopShellBeneath) areas = std::vector<Rect>{};
    } else {
        if (window.ignoresMouseEvents())
            areas = std::vector<Rect>{};
        else if (window.mouseAreas())
            areas = *window.mouseAreas();
    }
    if (!holes.empty()) areas = holes;
    if (!entry.inputApplied || entry.inputAreas != areas) {
        if (!areas) {
            wl_surface_set_input_region(entry.surface, nullptr);
        } else if (!holes.empty()) {
            wl_region* region = wl_compositor_create_region(compositor);
            const double height = window.frame().height;
            wl_region_add(region, 0, 0, INT32_MAX, INT32_MAX);
            for (const auto& hole : holes)
                wl_region_subtract(region, int(std::floor(hole.x)), int(std::floor(height - hole.maxY())),
                                   int(std::ceil(hole.width)), int(std::ceil(hole.height)));
            wl_surface_set_input_region(entry.surface, region);
            wl_region_destroy(region);
        } else {
            // Mouse areas are bottom-left points in the window; the region is top-left.
            wl_region* region = wl_compositor_create_region(compositor);
            const double height = window.frame().height;
            for (const auto& area : *areas)
                wl_region_add(region, int(std::floor(area.x)),
                              int(std::floor(height - area.maxY())), int(std::ceil(area.width)),
                              int(std::ceil(area.height)));
            wl_surface_set_input_region(entry.surface, region);
            wl_region_destroy(region);
        }
        entry.inputAreas = areas;
        entry.inputApplied = true;
    }
}

// ---- Our windows ------------------------------------------------------------------------------

void WaylandWindowServer::orderWindow(Window& window, OrderPlace place, std::int64_t relativeTo,
                                      bool) {
    auto& impl = *mImpl;
    if (place == OrderPlace::out) {
        std::erase(impl.order, window.windowNumber());
        window.serverSetVisible(false);
        mCore.windowLeft(window);
        if (const auto found = impl.hosted.find(window.windowNumber());
            found != impl.hosted.end()) {
            impl.destroySurface(found->second);
            if (!impl.lost) wl_display_flush(impl.display);
        }
        window.serverSetOcclusion(false);
        impl.forgetMenuWindow(window.windowNumber());
        // What stood above it in its layer may keep its place; a panel's catchers go.
        scheduleSync();
        return;
    }
    if (window.windowNumber() <= 0) {
        const std::int64_t number = impl.nextNumber++;
        window.serverAssignNumber(number);
        Impl::Hosted entry;
        entry.window = window.weak_from_this();
        entry.server = &impl;
        impl.hosted.emplace(number, std::move(entry));
    }
    const std::int64_t number = window.windowNumber();
    impl.adoptMenuWindow(number);
    placeInOrder(impl.order, number, place, relativeTo);
    window.serverSetVisible(true);
    impl.hosted[number].dirty = true;
    window.serverSetScreen(window.screen());
    window.serverSetOcclusion(window.screen().has_value());
    sync();
}

void WaylandWindowServer::makeKey(Window& window) {
    // The compositor alone moves the keyboard; our own idea of the key window follows the
    // request, as the keyboard's arrival would.
    mCore.makeKey(window);
}

void WaylandWindowServer::windowDidChange(Window& window) {
    // Called from a window's destructor too: the window is not touched here; the next sync
    // reads every live window and lets the surfaces of gone ones go.
    for (auto& [number, entry] : mImpl->hosted)
        if (entry.window.lock().get() == &window) entry.dirty = true;
    scheduleSync();
}

void WaylandWindowServer::windowDidClose(Window&) {
    scheduleSync();
}

void WaylandWindowServer::windowMouseAreasDidChange(Window&) {
    scheduleSync();
}

bool WaylandWindowServer::beginWindowMoveResize(Window& window, std::optional<WindowEdge> edge) {
    auto& impl = *mImpl;
    const auto found = impl.hosted.find(window.windowNumber());
    if (found == impl.hosted.end() || !found->second.toplevel || !impl.seat ||
        impl.lastInputSerial == 0)
        return false;
    auto* toplevel = found->second.toplevel;
    if (!edge) {
        xdg_toplevel_move(toplevel, impl.seat, impl.lastInputSerial);
    } else {
        std::uint32_t edges = XDG_TOPLEVEL_RESIZE_EDGE_NONE;
        switch (*edge) {
        case WindowEdge::topLeft:
            edges = XDG_TOPLEVEL_RESIZE_EDGE_TOP_LEFT;
            break;
        case WindowEdge::top:
            edges = XDG_TOPLEVEL_RESIZE_EDGE_TOP;
            break;
        case WindowEdge::topRight:
            edges = XDG_TOPLEVEL_RESIZE_EDGE_TOP_RIGHT;
            break;
        case WindowEdge::right:
            edges = XDG_TOPLEVEL_RESIZE_EDGE_RIGHT;
            break;
        case WindowEdge::bottomRight:
            edges = XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM_RIGHT;
            break;
        case WindowEdge::bottom:
            edges = XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM;
            break;
        case WindowEdge::bottomLeft:
            edges = XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM_LEFT;
            break;
        case WindowEdge::left:
            edges = XDG_TOPLEVEL_RESIZE_EDGE_LEFT;
            break;
        }
        xdg_toplevel_resize(toplevel, impl.seat, impl.lastInputSerial, edges);
    }
    wl_display_flush(impl.display);
    return true;
}

std::vector<std::shared_ptr<Window>> WaylandWindowServer::orderedWindows() const {
    std::vector<std::shared_ptr<Window>> windows;
    for (const auto number : mImpl->order) {
        const auto found = mImpl->hosted.find(number);
        if (found == mImpl->hosted.end()) continue;
        if (auto window = found->second.window.lock(); window && window->isVisible())
            windows.push_back(window);
    }
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a->level() > b->level(); });
    return windows;
}

std::shared_ptr<Window> WaylandWindowServer::windowWithNumber(std::int64_t number) const {
    const auto found = mImpl->hosted.find(number);
    return found == mImpl->hosted.end() ? nullptr : found->second.window.lock();
}

std::int64_t WaylandWindowServer::windowNumberAt(Point global,
                                                 std::int64_t belowWindowNumber) const {
    bool below = belowWindowNumber == 0;
    for (const auto& window : orderedWindows()) {
        if (!below) {
            below = window->windowNumber() == belowWindowNumber;
            continue;
        }
        if (window->ignoresMouseEvents() || !window->frame().contains(global)) continue;
        return window->windowNumber();
    }
    return 0;
}

// ---- Syncing: our windows' state and contents out to their surfaces -------------------------

void WaylandWindowServer::scheduleSync() {
    if (mImpl->syncScheduled) return;
    mImpl->syncScheduled = true;
    std::weak_ptr<WaylandWindowServer> weak =
        std::static_pointer_cast<WaylandWindowServer>(shared_from_this());
    mLoop->async([weak] {
        if (auto self = weak.lock()) self->sync();
    });
}

void WaylandWindowServer::sync() {
    auto& impl = *mImpl;
    impl.syncScheduled = false;
    if (impl.lost) return;
    impl.trays.refresh();
    // Layer surfaces that share a layer are made in the order that stacks them as our windows are.
    impl.stackLayerSurfaces();
    bool anyPolling = false;
    bool changed = false;
    for (auto it = impl.hosted.begin(); it != impl.hosted.end();) {
        auto& entry = it->second;
        const std::int64_t number = it->first;
        const auto window = entry.window.lock();
        if (!window) {
            // The window is gone: so is its surface.
            impl.destroySurface(entry);
            std::erase(impl.order, number);
            it = impl.hosted.erase(it);
            continue;
        }
        ++it;
        if (!window->isVisible()) continue;
        // A window that changed what it is (the weather moving behind the windows), or whose
        // output went, gets a new surface.
        const auto role = impl.roleFor(*window);
        const auto screen = window->screen();
        const std::uint32_t wantedOutput = screen && screen->displayID ? *screen->displayID : 0;
        const bool outputMoved =
            entry.role && *entry.role != Role::toplevel && *entry.role != Role::popup &&
            entry.outputName != wantedOutput;
        if (entry.surface && (entry.role != role || outputMoved)) impl.destroySurface(entry);
        if (!entry.surface && role) impl.makeSurface(entry, *window, *role);
        impl.applyState(entry, *window);
        if (impl.watchContents(*this, number, entry, *window)) anyPolling = true;
        if (entry.dirty || entry.framePending) changed = true;
        impl.present(*this, number, entry, *window);
    }
    impl.paceOutputs();
    wl_display_flush(impl.display);
    // Windows whose contents do not announce their changes are looked at 30 times a second
    // while something changed within the last second; after a second of looks that found
    // nothing, 4 times a second (new contents announce themselves and animations keep the fast
    // pace: what waits for a slow look is geometry or a colour changed without animation).
    constexpr double kFast = 1.0 / 30, kSlow = 1.0 / 4;
    constexpr int kQuietLooks = 30;
    impl.quietPolls = changed ? 0 : impl.quietPolls + 1;
    const double interval = impl.quietPolls >= kQuietLooks ? kSlow : kFast;
    if (impl.pollTimer && (!anyPolling || interval != impl.pollInterval)) {
        impl.pollTimer->invalidate();
        impl.pollTimer.reset();
    }
    if (anyPolling && !impl.pollTimer) {
        std::weak_ptr<WaylandWindowServer> weak =
            std::static_pointer_cast<WaylandWindowServer>(shared_from_this());
        impl.pollInterval = interval;
        impl.pollTimer = mLoop->scheduleTimer(interval, true, [weak](Timer&) {
            if (auto self = weak.lock()) self->sync();
        });
    }
}

// GPU and CPU layers announce their frames; anything else is looked at while the window shows.
bool Impl::watchContents(WaylandWindowServer& server, std::int64_t number, Hosted& entry,
                         Window& window) {
    const auto reading = LayerTreeFingerprint::of(window);
    if (reading.hash != entry.fingerprint || reading.animating) entry.dirty = true;
    entry.fingerprint = reading.hash;
    entry.needsPolling = reading.polls || reading.animating;
    std::weak_ptr<WaylandWindowServer> weak =
        std::static_pointer_cast<WaylandWindowServer>(server.shared_from_this());
    const auto hook = [&](const auto& layers, auto& hooked, auto setHandler) {
        using LayerType = typename std::decay_t<decltype(layers)>::value_type::element_type;
        std::vector<std::weak_ptr<LayerType>> now;
        for (const auto& layer : layers) {
            now.push_back(layer);
            const bool already = std::any_of(hooked.begin(), hooked.end(), [&](const auto& held) {
                return held.lock() == layer;
            });
            if (already) continue;
            setHandler(*layer, [weak, number](const std::optional<std::vector<PixelRect>>* damage) {
                auto self = weak.lock();
                if (!self) return;
                if (const auto found = self->mImpl->hosted.find(number);
                    found != self->mImpl->hosted.end())
                    addPendingFrame(found->second, damage);
                self->scheduleSync();
            });
        }
        hooked = std::move(now);
    };
    using Presented = std::function<void(const std::optional<std::vector<PixelRect>>*)>;
    hook(reading.drawables, entry.hooked, [](DrawableLayer& layer, Presented presented) {
        // The handler is the layer's own: the layer is there while it runs.
        layer.setPresentHandler([presented, &layer](const std::shared_ptr<Texture>&) {
            presented(&layer.presentedDamage());
        });
    });
    hook(reading.pixels, entry.hookedPixels, [](PixelLayer& layer, Presented presented) {
        layer.setPresentHandler([presented] { presented(nullptr); });
    });
    for (Layer* layer : reading.contents)
        if (!layer->hasContentsHandler())
            layer->setContentsHandler([weak] {
                if (auto self = weak.lock()) self->scheduleSync();
            });
    return window.isVisible() && entry.needsPolling;
}

Impl::Buffer* Impl::freeBuffer(Hosted& entry, int width, int height) {
    for (auto& buffer : entry.buffers)
        if (buffer.buffer && !buffer.busy && buffer.width == width && buffer.height == height)
            return &buffer;
    for (auto& buffer : entry.buffers)
        if (!buffer.buffer ||
            (!buffer.busy && (buffer.width != width || buffer.height != height))) {
            releaseBuffer(buffer);
            return allocateBuffer(shm, buffer, width, height) ? &buffer : nullptr;
        }
    return nullptr; // both with the compositor: the frame waits for a release
}

// Sends the window's picture when it changed, at most once a frame of the compositor's.
void Impl::present(WaylandWindowServer& server, std::int64_t number, Hosted& entry,
                   Window& window) {
    // A frame waits for the compositor to show the one before (a callback asked for by an empty
    // commit waits for no frame of ours).
    if (!entry.surface || !entry.configured || (entry.frameCallback && !entry.idleFrame)) return;
    if (!entry.dirty && !entry.framePending) return;
    const double scale = scaleOf(entry);
    const Rect frame = window.presentationFrame();
    // At a whole scale the buffer is a whole number of points, as the buffer scale needs.
    const bool whole = std::abs(scale - std::round(scale)) < 1e-6;
    const int width = whole ? std::max(1, int(std::lround(frame.width))) * int(std::lround(scale))
                            : std::max(1, int(std::lround(frame.width * scale)));
    const int height = whole ? std::max(1, int(std::lround(frame.height))) * int(std::lround(scale))
                             : std::max(1, int(std::lround(frame.height * scale)));
    if (whole && (presentSceneFrame(server, entry, window, width, height, int(std::lround(scale))) ||
                  presentGpuFrame(server, entry, window, width, height, int(std::lround(scale)))))
        return;
    Buffer* buffer = freeBuffer(entry, width, height);
    if (!buffer) {
        // Both buffers are still the compositor's; a release comes with its next frame.
        std::weak_ptr<WaylandWindowServer> weak =
            std::static_pointer_cast<WaylandWindowServer>(server.shared_from_this());
        server.mLoop->after(1.0 / 120, [weak] {
            if (auto self = weak.lock()) self->sync();
        });
        return;
    }
    entry.dirty = false;
    entry.framePending = false;
    Bitmap picture = drawWindow(window, width, height, scale, blurs);
    std::optional<PixelRect> damage = PixelRect{0, 0, width, height};
    if (entry.shown.width() == width && entry.shown.height() == height && entry.scale == scale) {
        damage = changedRect(entry.shown, picture);
        if (!damage) return; // nothing new to show
    }
    // A picture of shared memory may show through where an EGL frame did not.
    if (entry.opaqueRegion) {
        wl_surface_set_opaque_region(entry.surface, nullptr);
        entry.opaqueRegion.reset();
    }
    // The buffer may hold an older frame: it gets the whole picture, the compositor only the
    // damage to redraw.
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<char*>(buffer->data) + std::size_t(y) * std::size_t(width) * 4,
                    picture.row(y).data(), std::size_t(width) * 4);
    applyScale(entry, scale, frame);
    wl_surface_attach(entry.surface, buffer->buffer, 0, 0);
    if (compositorVersion >= 4)
        wl_surface_damage_buffer(entry.surface, damage->x, damage->y, damage->width,
                                 damage->height);
    else
        wl_surface_damage(entry.surface, 0, 0, INT32_MAX, INT32_MAX);
    buffer->busy = true;
    requestFrame(entry, false);
    wl_surface_commit(entry.surface);
    entry.shown = std::move(picture);
    entry.scale = scale;
    entry.mapped = true;
    entry.eglShownFrame = nullptr;
    ++framesPresented;
    if (Log::minimumLevel() <= LogLevel::debug)
        wayland::log().debug("frame " + std::to_string(framesPresented) +
                             " presented (shm) for window " + std::to_string(number));
}

// ---- Frame pacing -------------------------------------------------------------------------------

void Impl::requestFrame(Hosted& entry, bool idle) {
    if (!entry.frameCallback) {
        entry.frameCallback = wl_surface_frame(entry.surface);
        wl_callback_add_listener(entry.frameCallback, &kFrameListener, &entry);
        entry.idleFrame = idle;
    } else if (!idle) {
        // The callback an empty commit asked for comes with this frame.
        entry.idleFrame = false;
    }
}

namespace {

// The output a surface of ours paces: a layer surface's own, or a toplevel's screen's (as the
// window knows it; display links of the window's views are made for that screen).
std::optional<std::uint32_t> pacedOutput(const Impl::Hosted& entry) {
    if (entry.layerSurface) return entry.outputName;
    if (!entry.toplevel) return std::nullopt;
    const auto window = entry.window.lock();
    const auto screen = window ? window->screen() : std::nullopt;
    if (!screen || !screen->displayID) return std::nullopt;
    return *screen->displayID;
}

} // namespace

void Impl::frameShown(Hosted& entry) {
    const auto output = pacedOutput(entry);
    if (!output) return;
    const auto found = frameClocks.find(*output);
    if (found != frameClocks.end()) found->second->frameShown();
}

void Impl::paceOutputs() {
    for (const auto& [output, clock] : frameClocks) {
        if (!clock->wantsFrames()) continue;
        // Each shown surface of ours on the output is asked for a frame callback, so the links
        // tick while any of them is on show (one may be hidden, under a full-screen window or
        // on another workspace, and get none).
        bool any = false;
        for (auto& [number, entry] : hosted) {
            if (!entry.surface || !entry.configured || !entry.mapped || pacedOutput(entry) != output)
                continue;
            any = true;
            if (entry.frameCallback) continue;
            requestFrame(entry, true);
            wl_surface_commit(entry.surface);
        }
        clock->setUsesTimer(!any);
    }
}

} // namespace tessaly::platform
