/*
 * Connects to a Wayland compositor, keeps its globals and outputs in the Impl, and answers for
 * screens, applications, desktop pictures and tray items from that state. A watcher thread polls
 * the socket and posts a read to the main loop, where pump() dispatches events to the listeners.
 * connect() collects the globals before start() launches that thread, so the two do not compete
 * for the first replies. Layout points run downwards from the compositor's origin, while global
 * points run upwards from the primary output's bottom-left corner, and the helpers here convert
 * between them.
 */
#include "Platform/Windowing/Wayland/WaylandWindowServerImpl.hpp"

#include "Platform/Windowing/Wayland/PlasmaWindowList.hpp"
#include "Platform/Windowing/Wayland/WaylandClipboard.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/GpuProbe.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/ScreenCoordinates.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tessaly::platform {

namespace wayland {

const Log& log() {
    static const Log instance("quaystone.tessaly", "wayland");
    return instance;
}

} // namespace wayland

namespace {

using Impl = WaylandWindowServer::Impl;

// This process is the one application the server reports, so it is called active whether or not a
// window of it has the focus.
RunningApplication ownApplication(ActivationPolicy policy) {
    return {.processIdentifier = std::int32_t(::getpid()),
            .bundleIdentifier = "tessaly",
            .localizedName = "tessaly",
            .isActive = true,
            .activationPolicy = policy};
}

// Each output tells its mode, scale and names, then `done`; xdg-output tells where it lies in
// the compositor's layout, in logical points.
const wl_output_listener kOutputListener{
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
           std::int32_t refresh) {
            // An output may announce several modes. Without this test the last one listed would
            // win, not the one in use.
            if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
            auto* output = static_cast<Impl::Output*>(data);
            output->modeWidth = width, output->modeHeight = height;
            // A refresh of zero means the rate is unknown, so the value already held stays.
            if (refresh > 0) output->refreshMilliHertz = refresh;
        },
    .done =
        [](void* data, wl_output*) {
            auto* output = static_cast<Impl::Output*>(data);
            // Until this is set, primary() and screens() pass the output over, so a half-described
            // output never becomes the origin of the coordinates.
            output->done = true;
        },
    .scale =
        [](void* data, wl_output*, std::int32_t factor) {
            // Keeps the factor at 1 or more, since it is handed out as the backing scale and used
            // as a divisor.
            static_cast<Impl::Output*>(data)->scale = std::max(1, factor);
        },
    .name = [](void* data, wl_output*,
               const char* name) { static_cast<Impl::Output*>(data)->connector = name; },
    .description = [](void* data, wl_output*,
                      const char* text) { static_cast<Impl::Output*>(data)->description = text; },
};

// Names may come from here and from wl_output, and both write the same fields, so the later event
// wins. The done event is ignored here: wl_output's own done is what marks an output as described.
const zxdg_output_v1_listener kXdgOutputListener{
    .logical_position =
        [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
            auto* output = static_cast<Impl::Output*>(data);
            output->x = x, output->y = y;
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
            auto* output = static_cast<Impl::Output*>(data);
            output->width = width, output->height = height;
        },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void* data, zxdg_output_v1*,
               const char* name) { static_cast<Impl::Output*>(data)->connector = name; },
    .description = [](void* data, zxdg_output_v1*,
                      const char* text) { static_cast<Impl::Output*>(data)->description = text; },
};

// A client that leaves pings unanswered may be treated as hung by the compositor.
const xdg_wm_base_listener kWmBaseListener{
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

// Called both when an output appears and when the manager appears, because globals come in no
// fixed order. Whichever comes second makes the xdg output, and the early return keeps a second
// call from making another.
void watchOutput(Impl& impl, Impl::Output& output) {
    if (!impl.outputManager || output.xdgOutput) return;
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(impl.outputManager, output.output);
    // The listener keeps this address for as long as the xdg output lives, so an Output must not
    // move in memory. The list holds them by unique_ptr for that reason.
    zxdg_output_v1_add_listener(output.xdgOutput, &kXdgOutputListener, &output);
}

// Runs once for each global announced, at connect time and later on. Versions are capped at what
// this code handles and never exceed the offer, since binding above the offered version is a
// protocol error: a compositor at version 6 is bound at 4, one at version 3 at 3.
void addGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    auto& impl = *static_cast<Impl*>(data);
    const auto is = [&](const wl_interface& known) {
        return std::strcmp(interface, known.name) == 0;
    };
    if (is(wl_compositor_interface)) {
        impl.compositorVersion = std::min(version, 4u);
        impl.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, impl.compositorVersion));
    } else if (is(wl_shm_interface)) {
        impl.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (is(xdg_wm_base_interface)) {
        impl.wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(impl.wmBase, &kWmBaseListener, nullptr);
    } else if (is(zwlr_layer_shell_v1_interface)) {
        impl.layerShellVersion = std::min(version, 4u);
        impl.layerShell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
            registry, name, &zwlr_layer_shell_v1_interface, impl.layerShellVersion));
    } else if (is(zxdg_decoration_manager_v1_interface)) {
        impl.decorationManager = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
    } else if (is(zxdg_output_manager_v1_interface)) {
        impl.outputManager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        // Outputs announced before the manager have no xdg output yet and get theirs now.
        for (auto& output : impl.outputs)
            watchOutput(impl, *output);
    } else if (is(wl_data_device_manager_interface)) {
        impl.dataDeviceManager = static_cast<wl_data_device_manager*>(wl_registry_bind(
            registry, name, &wl_data_device_manager_interface, std::min(version, 3u)));
        // Tried here and again once a seat is bound, because a data device needs both and either
        // may be announced first.
        impl.bindDataDevice();
    } else if (is(zwp_primary_selection_device_manager_v1_interface)) {
        impl.primaryManager = static_cast<zwp_primary_selection_device_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_primary_selection_device_manager_v1_interface, 1));
        impl.bindPrimaryDevice();
    } else if (is(wp_viewporter_interface)) {
        impl.viewporter = static_cast<wp_viewporter*>(
            wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    } else if (is(wp_fractional_scale_manager_v1_interface)) {
        impl.fractionalScaleManager = static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
    } else if (is(wl_seat_interface)) {
        // The first seat is used and later ones are ignored. Binding needs the server as well,
        // which is why connect() makes the server before it listens to the registry.
        if (!impl.seat && impl.owner) {
            impl.bindSeat(*impl.owner,
                          static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface,
                                                                 std::min(version, 8u))));
            impl.bindDataDevice();
            impl.bindPrimaryDevice();
        }
    }
    // Globals that KWin offers and wlroots compositors do not (sway offers KDE's server-side
    // decoration and idle globals too).
    for (const char* kwin : {"org_kde_kwin_blur_manager", "org_kde_kwin_shadow_manager", "org_kde_plasma_shell",
                             "org_kde_plasma_window_management"})
        if (std::strcmp(interface, kwin) == 0) impl.desktopShellBeneath = true;
    if (interface == PlasmaWindowList::kGlobal) {
        // Read on a connection of its own, when the window list is first asked for.
        impl.plasmaWindowsOffered = version >= PlasmaWindowList::kVersion;
    } else if (is(wl_output_interface)) {
        // Allocated on its own, so the pointer given to the listeners stays good when the
        // unique_ptr moves into the list and when the list grows.
        auto output = std::make_unique<Impl::Output>();
        output->name = name;
        output->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u)));
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        watchOutput(impl, *output);
        impl.outputs.push_back(std::move(output));
        impl.outputsChanged();
    }
}

// The registry gives just a number, which is looked for among the outputs. The removal of any
// other kind of global matches nothing and is ignored.
void removeGlobal(void* data, wl_registry*, std::uint32_t name) {
    auto& impl = *static_cast<Impl*>(data);
    const auto found = std::find_if(impl.outputs.begin(), impl.outputs.end(),
                                    [&](const auto& output) { return output->name == name; });
    if (found == impl.outputs.end()) return;
    // The xdg output extends the wl_output, so it goes first, and both go before the Output their
    // listeners point to is erased.
    if ((*found)->xdgOutput) zxdg_output_v1_destroy((*found)->xdgOutput);
    wl_output_release((*found)->output);
    impl.outputs.erase(found);
    impl.outputsChanged();
}

const wl_registry_listener kRegistryListener{.global = addGlobal, .global_remove = removeGlobal};

} // namespace

// ---- Making and ending ----------------------------------------------------------------------

std::shared_ptr<WaylandWindowServer> WaylandWindowServer::connect(MainLoop& loop,
                                                                  NotificationCenter& center,
                                                                  const std::string& displayName) {
    // A null name lets libwayland choose the display from the environment, WAYLAND_DISPLAY first.
    wl_display* display = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) return nullptr;
    auto impl = std::make_unique<Impl>();
    // From here the Impl owns the connection, so each early return below closes it through the
    // Impl's destructor as the server goes away.
    impl->display = display;
    impl->displayName = displayName;
    auto* raw = impl.get();
    // Made first, so the seat and the outputs announced with the globals have a server to go to.
    auto server = std::make_shared<WaylandWindowServer>(loop, center, std::move(impl));
    raw->registry = wl_display_get_registry(display);
    wl_registry_add_listener(raw->registry, &kRegistryListener, raw);
    // The globals, then what the outputs and the seat say of themselves.
    wl_display_roundtrip(display);
    // The binds are sent while the first trip's answers are dispatched, so what the bound objects
    // send back needs a second trip.
    wl_display_roundtrip(display);
    // Names the first required global that was not bound. The others, such as decorations,
    // viewporter and fractional scale, are optional and may stay null.
    const auto missing = [&]() -> const char* {
        if (!raw->compositor) return "wl_compositor";
        if (!raw->shm) return "wl_shm";
        if (!raw->wmBase) return "xdg_wm_base";
        if (!raw->layerShell) return "zwlr_layer_shell_v1";
        return nullptr;
    }();
    if (missing) {
        wayland::log().debug(std::string("the Wayland compositor offers no ") + missing);
        return nullptr;
    }
    // GPU frames of opaque windows go straight to their surfaces where the GPU context is made
    // on this connection (TESSALY_WAYLAND_PRESENT=shm sends them through shared memory, to
    // compare).
    // Frames the GPU drew go that way where it draws in hardware: on a CPU rasteriser the
    // surface's copy and swap cost more than reading the frame back, measured side by side with
    // the weather (TESSALY_WAYLAND_PRESENT=egl sends them through EGL all the same).
    const char* variable = std::getenv("TESSALY_WAYLAND_PRESENT");
    const std::string choice = variable ? variable : "";
    // With the variable unset on a hardware GPU both flags can become true. With "egl" on a CPU
    // rasteriser the second is true as well, although prefersCpuFrames() still answers true there.
    if (choice != "shm") raw->gpuOnConnection = WaylandEglSurface::useWaylandDisplay(display);
    raw->gpuFramesThroughEgl = choice == "egl" || hasHardwareGpu();
    // Cannot be done in the constructor: start() calls shared_from_this(), which needs the
    // shared_ptr to exist. It also comes after the round trips, so no watcher is polling during
    // them.
    server->start();
    return server;
}

WaylandWindowServer::WaylandWindowServer(MainLoop& loop, NotificationCenter& applicationCenter,
                                         std::unique_ptr<Impl> impl)
    : mLoop(&loop), mApplicationCenter(&applicationCenter),
      mWorkspaceCenter(std::make_unique<NotificationCenter>()),
      mAnimation(std::make_shared<AnimationContext>(loop)), mImpl(std::move(impl)) {
    // Gives the listeners a way from the Impl to the server. It must be set before the registry is
    // listened to, or the seat would not be bound.
    mImpl->owner = this;
}

WaylandWindowServer::~WaylandWindowServer() {
    // Listeners hold the Impl, which outlives this object's members by nothing: they must stop
    // calling out to the server first.
    mImpl->owner = nullptr;
}

void WaylandWindowServer::start() {
    auto& impl = *mImpl;
    // From now on output changes are passed on to the application; before this, outputsChanged()
    // ignores them.
    impl.started = true;
    impl.clipboard = std::make_shared<WaylandClipboard>(
        std::static_pointer_cast<WaylandWindowServer>(shared_from_this()), impl);
    // The clipboard replaced here is kept so that the Impl's destructor can put it back.
    impl.previousClipboard = Clipboard::install(impl.clipboard);
    // The pipe lets the destructor wake the watcher out of its endless poll. If it cannot be made,
    // both ends are -1 and the watcher polls the connection alone.
    if (pipe2(impl.wake, O_CLOEXEC | O_NONBLOCK) != 0) impl.wake[0] = impl.wake[1] = -1;
    // A weak reference, so a read still waiting in the main loop does not keep a server alive that
    // everyone else has let go.
    std::weak_ptr<WaylandWindowServer> weak =
        std::static_pointer_cast<WaylandWindowServer>(shared_from_this());
    const int connection = wl_display_get_fd(impl.display);
    // The thread uses the Impl by reference, which holds because the Impl's destructor joins it
    // before any member goes away. It never reads from the connection itself: it notices bytes and
    // leaves the reading to pump() on the main loop.
    impl.watcher = std::thread([&impl, weak, connection, loop = mLoop->handle()] {
        for (;;) {
            pollfd fds[2] = {{connection, POLLIN, 0}, {impl.wake[0], POLLIN, 0}};
            // An interrupted poll is not an error: no events are set, so the loop checks the stop
            // flag and polls again. Other failures end the thread.
            if (::poll(fds, impl.wake[0] >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return;
            std::unique_lock lock(impl.mutex);
            if (impl.stopping) return;
            const bool hungUp = fds[0].revents & (POLLHUP | POLLERR);
            if (!hungUp && !(fds[0].revents & POLLIN)) continue;
            // Set under the lock before the read is posted, so pump() cannot clear it too early
            // and leave the wait below without an end.
            impl.pumpPosted = true;
            loop.async([weak] {
                if (auto self = weak.lock()) self->pump();
            });
            // The main loop's read finds out that the connection is gone, and says so.
            if (hungUp) return;
            // Waits until the main loop has read what arrived, so a waiting byte does not post
            // read after read.
            impl.readDone.wait(lock, [&] { return !impl.pumpPosted || impl.stopping; });
            if (impl.stopping) return;
        }
    });
    // A Plasma session says so in XDG_CURRENT_DESKTOP, whichever globals KWin shows this client.
    if (const char* desktops = std::getenv("XDG_CURRENT_DESKTOP"); desktops) {
        // The value is a colon-separated list. Wrapping it in colons matches whole entries: "KDE"
        // becomes ":KDE:" and is found, while an entry that merely contains those letters is not.
        const std::string list = std::string(":") + desktops + ":";
        if (list.find(":KDE:") != std::string::npos) impl.desktopShellBeneath = true;
    }
    if (impl.desktopShellBeneath)
        wayland::log().info("a desktop shell's desktop lies beneath: the sky and wallpapers take its clicks, and a "
                            "right click sets them aside until the status item is clicked");
    wayland::log().info("on the Wayland compositor, with the layer shell");
}

void Impl::setBandAside(bool aside) {
    // Setting aside needs a desktop beneath to take the clicks, else the request is dropped.
    // Bringing back is allowed in any case, so trayClicked() can ask for it on every click.
    if (bandAside == aside || (aside && !desktopShellBeneath)) return;
    bandAside = aside;
    wayland::log().info(aside ? "a right click on the sky set it aside for the desktop beneath"
                              : "the sky set aside for the desktop beneath comes back");
    // Not on the screen meanwhile: what draws there rests (the sky holds still while occluded).
    for (const auto& [number, entry] : hosted)
        if (const auto window = entry.window.lock();
            window && window->isVisible() && window->level() <= WindowLevel::kDesktop)
            window->serverSetOcclusion(!aside && window->screen().has_value());
    scheduleSync();
}

// Takes things down in dependency order: the watcher thread, the clipboard, the surfaces and
// devices, then the outputs, the managers they were made from, the registry, and the connection
// last. Destroying a proxy after the disconnect would use freed memory.
Impl::~Impl() {
    if (watcher.joinable()) {
        {
            // The flag changes under the lock so the watcher cannot test it, miss the change and
            // then go to sleep.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        // The watcher may be sleeping in either of two places: this wakes the wait for a finished
        // read, and the byte written below wakes the poll.
        readDone.notify_all();
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(wake[1], &byte, 1);
        watcher.join();
    }
    // Puts the earlier clipboard back when ours is still the installed one. A clipboard installed
    // later by someone else is left alone.
    if (clipboard && &Clipboard::general() == clipboard.get())
        Clipboard::install(previousClipboard);
    for (auto& [number, entry] : hosted)
        destroySurface(entry);
    for (auto& [output, watch] : freeAreaWatches)
        releaseFreeAreaWatch(*watch);
    releaseDataDevice();
    releasePrimaryDevice();
    releaseSeat();
    for (auto& output : outputs) {
        if (output->xdgOutput) zxdg_output_v1_destroy(output->xdgOutput);
        wl_output_release(output->output);
    }
    if (outputManager) zxdg_output_manager_v1_destroy(outputManager);
    if (decorationManager) zxdg_decoration_manager_v1_destroy(decorationManager);
    if (viewporter) wp_viewporter_destroy(viewporter);
    if (fractionalScaleManager) wp_fractional_scale_manager_v1_destroy(fractionalScaleManager);
    if (layerShell) zwlr_layer_shell_v1_destroy(layerShell);
    if (wmBase) xdg_wm_base_destroy(wmBase);
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry) wl_registry_destroy(registry);
    frameClocks.clear();
    // A GPU context made on the connection uses it to the end of the process: the connection
    // stays open then (and is withdrawn from a context yet to be made).
    const bool keepConnection = gpuOnConnection && !WaylandEglSurface::useWaylandDisplay(nullptr);
    if (display) {
        // The destroy requests above may still sit in the client's buffer. Disconnecting does not
        // send them, and a connection that is kept open would hold them back too.
        wl_display_flush(display);
        if (!keepConnection) wl_display_disconnect(display);
    }
    for (int fd : wake)
        if (fd >= 0) ::close(fd);
}

// ---- Reading the connection -------------------------------------------------------------------

void WaylandWindowServer::pump() {
    auto& impl = *mImpl;
    // A handler may drop the last outside reference to the server. This one keeps it and the Impl
    // alive until the method returns.
    const auto keep = shared_from_this();
    // The watcher may look again from here on: an event handled below can run a loop of its own
    // (a menu held open until it is picked from), which must go on hearing the compositor.
    {
        std::lock_guard lock(impl.mutex);
        impl.pumpPosted = false;
    }
    // Lets the watcher out of its wait and back to polling.
    impl.readDone.notify_all();
    bool broken = impl.lost;
    if (!broken) {
        // libwayland refuses to prepare a read while events are queued, so the queue is emptied
        // first and the attempt repeated.
        while (wl_display_prepare_read(impl.display) != 0)
            wl_display_dispatch_pending(impl.display);
        // Sends what those handlers asked for before looking for new input.
        wl_display_flush(impl.display);
        // A zero timeout: the bytes that caused this call may have been read already by a round
        // trip or a nested loop, and the main loop must not block for more.
        pollfd fd{wl_display_get_fd(impl.display), POLLIN, 0};
        if (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
            if (wl_display_read_events(impl.display) < 0) broken = true;
        } else {
            // A prepared read has to end in a read or a cancel. Left open, it would block other
            // readers of the same connection.
            wl_display_cancel_read(impl.display);
            if (fd.revents & (POLLHUP | POLLERR)) broken = true;
        }
        // Reading just moves events into the queue; the listeners run here.
        if (!broken && wl_display_dispatch_pending(impl.display) < 0) broken = true;
        // Sends the answers the listeners made, such as the pong to a ping, without waiting for
        // the next read.
        if (!broken) wl_display_flush(impl.display);
    }
    // The exchange lets one caller through, so the loss is logged and posted once even if several
    // reads run into it.
    if (broken && !impl.lost.exchange(true)) {
        wayland::log().error("the connection to the Wayland compositor broke");
        mApplicationCenter->post(std::string(WorkspaceNotifications::kWindowServerDidDisconnect),
                                 this);
    }
}

void WaylandWindowServer::processPendingEvents() {
    auto& impl = *mImpl;
    if (impl.lost) return;
    // The first trip handles what the compositor has already sent, sync() then passes on our own
    // changes, and the second trip waits until the compositor has dealt with those.
    wl_display_roundtrip(impl.display);
    sync();
    wl_display_roundtrip(impl.display);
}

// ---- Screens ----------------------------------------------------------------------------------

Impl::Output* Impl::outputNamed(std::uint32_t name) const {
    // The pointer belongs to the list and is good until that output is removed. An output is found
    // here even before it is fully described.
    for (const auto& output : outputs)
        if (output->name == name) return output.get();
    return nullptr;
}

// Wayland names no primary output, so the first described one in order of announcement stands in.
// It is the origin of global points: when it is unplugged the next one takes over and global
// positions shift with it.
const Impl::Output* Impl::primary() const {
    for (const auto& output : outputs)
        if (output->done) return output.get();
    return nullptr;
}

namespace {

// An output's size in logical points: as xdg-output says, else its mode over its scale.
std::pair<int, int> logicalSize(const Impl::Output& output) {
    // A mode of 3840 by 2160 at scale 2 gives 1920 by 1080. The size from xdg-output goes first
    // because the whole-number scale cannot express a fractional one. Before either is known the
    // result is zero by zero.
    if (output.width > 0 && output.height > 0) return {output.width, output.height};
    return {output.modeWidth / std::max(1, output.scale),
            output.modeHeight / std::max(1, output.scale)};
}

} // namespace

// The frame starts at the bottom-left corner, which in the layout is y plus height. With a 1920 by
// 1080 primary at 0,0, a 1280 by 720 output at 1920,0 has its bottom at layout y 720, which
// becomes global y 1080 - 720 = 360.
Rect Impl::globalFrame(const Output& output) const {
    const auto [width, height] = logicalSize(output);
    const Point origin = globalFromLayout(output.x, output.y + height);
    return {origin.x, origin.y, double(width), double(height)};
}

// Measures from the primary output's corner and turns y over its height. With no described output
// there is no height to turn over, so y just changes sign.
Point Impl::globalFromLayout(double x, double y) const {
    const Output* first = primary();
    if (!first) return {x, -y};
    const double primaryHeight = logicalSize(*first).second;
    return {x - first->x, primaryHeight - (y - first->y)};
}

// The way back from globalFrame(): y is turned over the primary's height first, then the primary's
// place in the layout is added. Without a primary both the height and the offset are zero.
Rect Impl::layoutFromGlobal(const Rect& frame) const {
    const Output* first = primary();
    const double primaryHeight = first ? logicalSize(*first).second : 0;
    const Rect topLeft = ScreenCoordinates::topLeftFromBottomLeft(frame, primaryHeight);
    return {topLeft.x + (first ? first->x : 0), topLeft.y + (first ? first->y : 0), topLeft.width,
            topLeft.height};
}

std::vector<Screen> WaylandWindowServer::screens() const {
    std::vector<Screen> result;
    for (const auto& output : mImpl->outputs) {
        if (!output->done) continue;
        Screen screen;
        screen.frame = mImpl->globalFrame(*output);
        // Layer surfaces of ours stretch over the desktop's panels; where the panels are is not
        // told to clients.
        screen.visibleFrame = screen.frame;
        screen.backingScaleFactor = output->scale;
        // The rate comes in thousandths of a hertz: 59940 is 59.94 and rounds to 60. The floor of
        // 1 keeps an unknown rate from giving zero.
        screen.maximumFramesPerSecond =
            std::max(1, int(std::lround(output->refreshMilliHertz / 1000.0)));
        // This is the registry's number for the output, the same one displayBounds() and the frame
        // clocks look up.
        screen.displayID = output->name;
        screen.localizedName =
            output->description.empty() ? output->connector : output->description;
        // Judged by the connector's name, where these prefixes mark internal panels: "eDP-1"
        // counts as built in, "DP-1" and "HDMI-A-1" do not.
        screen.isBuiltIn = output->connector.starts_with("eDP") ||
                           output->connector.starts_with("LVDS") ||
                           output->connector.starts_with("DSI");
        result.push_back(std::move(screen));
    }
    return result;
}

std::optional<Screen> WaylandWindowServer::mainScreen() const {
    // The screen with the key window is the main one. Without a key window, or when it is on no
    // screen, the first described output is used, which is also the primary.
    if (auto key = mCore.keyWindow())
        if (auto screen = key->screen()) return screen;
    const auto all = screens();
    if (all.empty()) return std::nullopt;
    return all.front();
}

// Reading the ID without a check holds because screens() sets it on every screen it returns.
std::vector<std::uint32_t> WaylandWindowServer::onlineDisplayIDs() const {
    std::vector<std::uint32_t> ids;
    for (const auto& screen : screens())
        ids.push_back(*screen.displayID);
    return ids;
}

// Unlike globalFrame(), this keeps y running downwards from the primary's top-left corner: an
// output placed 300 points lower in the layout has y 300 here. An unknown or undescribed output
// gives nullopt.
std::optional<Rect> WaylandWindowServer::displayBounds(std::uint32_t displayID) const {
    const Impl::Output* first = mImpl->primary();
    for (const auto& output : mImpl->outputs)
        if (output->name == displayID && output->done && first) {
            const auto [width, height] = logicalSize(*output);
            return Rect{double(output->x - first->x), double(output->y - first->y), double(width),
                        double(height)};
        }
    return std::nullopt;
}

std::shared_ptr<DisplayLink>
WaylandWindowServer::makeDisplayLink(const Screen& screen,
                                     std::function<void(const DisplayLinkFrame&)> callback) {
    // The compositor paces the frames: a link ticks when the compositor shows a frame of a
    // surface of ours on the screen's output (see FrameClock).
    const std::uint32_t output = screen.displayID.value_or(0);
    // Links on one output share a clock, which is made at the first request with that screen's
    // rate. A screen without an ID uses the entry for 0.
    auto& clock = mImpl->frameClocks[output];
    if (!clock) {
        // The clock lives in the Impl, which the server owns, so a strong reference here would be
        // a cycle that keeps both alive.
        std::weak_ptr<WaylandWindowServer> weak =
            std::static_pointer_cast<WaylandWindowServer>(shared_from_this());
        clock = std::make_shared<wayland::FrameClock>(
            *mLoop, std::max(1, screen.maximumFramesPerSecond), [weak] {
                if (const auto self = weak.lock()) self->scheduleSync();
            });
    }
    return clock->makeLink(std::max(1, screen.maximumFramesPerSecond), std::move(callback));
}

// Outputs came, went or changed: once the compositor has described them all, the screens are
// told anew.
void WaylandWindowServer::outputsChanged() {
    // During connect() the round trips collect the outputs anyway, and no window has been told of
    // a screen yet.
    if (!mImpl->started) return;
    std::weak_ptr<WaylandWindowServer> weak =
        std::static_pointer_cast<WaylandWindowServer>(shared_from_this());
    // The delay of 50 ms gives the compositor time to send the rest of a change. The connection
    // may break or the server go away meanwhile, so both are checked again when the timer fires.
    mLoop->after(0.05, [weak] {
        auto self = weak.lock();
        if (!self || self->mImpl->lost) return;
        wl_display_roundtrip(self->mImpl->display);
        self->mApplicationCenter->post(
            std::string(WorkspaceNotifications::kApplicationDidChangeScreenParameters));
        // Every hosted window is marked for the next sync and told its screen again, since the
        // output it was on may have moved or gone.
        for (auto& [number, entry] : self->mImpl->hosted) {
            entry.dirty = true;
            if (auto window = entry.window.lock()) window->serverSetScreen(window->screen());
        }
        self->scheduleSync();
    });
}

// ---- Applications -------------------------------------------------------------------------------

std::int32_t WaylandWindowServer::processIdentifier() const {
    return std::int32_t(::getpid());
}

std::vector<RunningApplication> WaylandWindowServer::runningApplications() const {
    return {ownApplication(mPolicy)};
}

std::optional<RunningApplication> WaylandWindowServer::frontmostApplication() const {
    return ownApplication(mPolicy);
}

std::optional<RunningApplication> WaylandWindowServer::runningApplication(std::int32_t pid) const {
    if (pid == processIdentifier()) return ownApplication(mPolicy);
    return std::nullopt;
}

void WaylandWindowServer::setApplicationID(std::string applicationID) {
    // Kept as well as sent on, so it is at hand after this call. Entries without a toplevel, such
    // as layer surfaces, have no application ID to change.
    mImpl->applicationID = std::move(applicationID);
    for (auto& [number, entry] : mImpl->hosted)
        if (entry.toplevel) xdg_toplevel_set_app_id(entry.toplevel, mImpl->applicationID.c_str());
}

std::uint64_t WaylandWindowServer::framesPresented() const {
    return mImpl->framesPresented;
}

std::uint64_t WaylandWindowServer::framesPresentedThroughEgl() const {
    return mImpl->eglFramesPresented;
}

bool WaylandWindowServer::prefersCpuFrames() const {
    // Frames stay on the GPU's path when all three hold: the GPU context is on this connection,
    // EGL presenting is chosen, and the GPU is real hardware. One failing is enough to prefer the
    // CPU.
    return !mImpl->gpuOnConnection || !mImpl->gpuFramesThroughEgl || !hasHardwareGpu();
}

std::optional<std::string> WaylandWindowServer::desktopImageURL(const Screen& screen) const {
    // Wayland has no request for the desktop's picture, so this answers with what
    // setDesktopImageURL() was given in this process.
    const auto found = mImpl->desktopPictures.find(screen.localizedName);
    if (found == mImpl->desktopPictures.end()) return std::nullopt;
    return found->second;
}

bool WaylandWindowServer::setDesktopImageURL(const std::string& path, const Screen& screen) {
    // The path must be readable and the screen still connected, else nothing changes. Success
    // means the path is remembered; nothing is drawn from here.
    if (::access(path.c_str(), R_OK) != 0) return false;
    const auto all = screens();
    if (std::none_of(all.begin(), all.end(),
                     [&](const Screen& known) { return known.displayID == screen.displayID; }))
        return false;
    mImpl->desktopPictures[screen.localizedName] = path;
    return true;
}

// ---- Status items and menus ---------------------------------------------------------------------

std::shared_ptr<StatusItem> WaylandWindowServer::makeStatusItem(double length) {
    auto item = StatusItem::make(weak_from_this(), length);
    // The order of this list matters: statusItemFrame() lays the items out by it until a click
    // tells their real place.
    mStatusItems.push_back(item);
    std::weak_ptr<WaylandWindowServer> weak =
        std::static_pointer_cast<WaylandWindowServer>(shared_from_this());
    mImpl->trays.add(*mLoop, wayland::log(), item, [weak](StatusItem& target, int x, int y, bool right) {
        if (auto self = weak.lock()) self->trayClicked(target, x, y, right);
    });
    scheduleSync();
    return item;
}

namespace {

// Global bottom-left points of a rectangle of the compositor's layout (top-left points).
Rect globalFromLayoutRect(const Impl& impl, const Rect& rect) {
    // The rectangle's lower edge in the layout becomes its origin, because global rectangles start
    // at the bottom-left.
    const Point origin = impl.globalFromLayout(rect.x, rect.maxY());
    return {origin.x, origin.y, rect.width, rect.height};
}

} // namespace

void WaylandWindowServer::trayClicked(StatusItem& item, int x, int y, bool right) {
    auto& impl = *mImpl;
    // The sky or wallpaper set aside for the desktop shell's desktop comes back.
    impl.setBandAside(false);
    // Panels do not tell where the icon is. swaybar and Plasma's panel give the click's place on
    // the screen: the item's frame is around it. waybar gives the click's place inside the icon,
    // a few points from the icon's corner, which would put the item at an output's top-left
    // corner: where a bar stands along an edge, the item is at its far end, where trays sit.
    constexpr int kIconSize = 64;
    // A click at 12,9 is taken as a place inside the icon, one at 1900,12 as a place on the
    // screen. When no bar with a tray is known, even a small pair is used as a screen position.
    const bool insideIcon = x >= 0 && y >= 0 && x < kIconSize && y < kIconSize;
    if (const auto bar = insideIcon ? impl.barWithTray() : std::nullopt) {
        const Rect frame = globalFromLayoutRect(impl, bar->trayEnd);
        // The bar's whole strip is kept per item, apart from the frame at its tray end.
        impl.trayBarStrips[&item] = globalFromLayoutRect(impl, bar->strip);
        wayland::log().debug("the tray gave a place inside its icon: the status item is taken to be at the bar's end");
        impl.trays.click(item, frame, {frame.midX(), frame.midY()}, right, mLoop->now(), *this, mCore);
        return;
    }
    // This click gave a real position, so a strip remembered from an earlier click no longer
    // applies.
    impl.trayBarStrips.erase(&item);
    const Point at = impl.globalFromLayout(x, y);
    constexpr double kSide = 24;
    // A square of 24 points centred on the click, since the icon's true size is not told: a click
    // at x 1900 gives a frame from 1888 to 1912.
    const Rect frame{at.x - kSide / 2, at.y - kSide / 2, kSide, kSide};
    impl.trays.click(item, frame, at, right, mLoop->now(), *this, mCore);
}

Rect WaylandWindowServer::statusItemFrame(const StatusItem& item) const {
    if (const auto frame = mImpl->trays.frame(item)) return *frame;
    // Before the first click the panel's place is unknown: the primary screen's top-right corner.
    const auto all = screens();
    if (all.empty()) return {};
    const Rect primary = all.front().frame;
    constexpr double kSide = 24;
    // Visible items are laid out leftwards from the right edge, 24 points each. On a screen 1920
    // wide the first starts at 1896 and the second at 1872. Hidden items take no room.
    double right = primary.maxX();
    for (const auto& other : mStatusItems) {
        if (!other->isVisible()) continue;
        right -= kSide;
        if (other.get() == &item) break;
    }
    return {right, primary.maxY() - kSide, kSide, kSide};
}

void WaylandWindowServer::statusItemClicked(StatusItem& item) {
    auto* button = item.button();
    if (!button) return;
    // A menu goes before the button's action: an item with both opens the menu and the action does
    // not run.
    if (item.menu()) {
        popUpMenuBeside(item.menu(), statusItemFrame(item));
        return;
    }
    if (button->action()) {
        // The action may remove the item or replace its own handler, so the item is held and the
        // handler copied before the call.
        const auto keep = item.shared_from_this();
        const auto action = button->action();
        action(*button);
    }
}

} // namespace tessaly::platform
