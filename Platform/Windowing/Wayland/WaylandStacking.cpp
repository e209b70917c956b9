// The order of our layer surfaces within a layer, and the windows that catch the clicks beside a
// pop-up panel. The layer shell lets a client choose a surface's layer but not its place among
// the other surfaces of that layer: compositors stack them by when they were made. So a surface
// that must stand above another of ours in the same layer (a panel over the weather, the weather
// behind the windows over the sky on a desktop band that shares the BOTTOM layer) is made after
// it, or before it where the compositor puts newer surfaces below; where our order changes, the
// surfaces from the first one out of place are made again.

#include "Platform/Windowing/Wayland/WaylandWindowServerImpl.hpp"

#include "Platform/Windowing/Wayland/SwayWindowList.hpp"
#include "Platform/Windowing/WindowLevel.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

namespace tessaly::platform {

namespace {

using Impl = WaylandWindowServer::Impl;
using wayland::Role;

} // namespace

bool Impl::newerLayerSurfacesGoBelow() {
    if (!newerSurfacesBelow) {
        // sway before 1.9 inserts a new layer surface at the bottom of its layer (its scene graph
        // in 1.9 puts it on top, as labwc, Hyprland and KWin do).
        const char* socket = std::getenv("SWAYSOCK");
        newerSurfacesBelow = false;
        if (const auto version = socket && *socket ? SwayWindowList::version(socket) : std::nullopt) {
            const auto [major, minor] = *version;
            newerSurfacesBelow = major < 1 || (major == 1 && minor < 9);
            if (*newerSurfacesBelow)
                wayland::log().info("sway " + std::to_string(major) + "." + std::to_string(minor) +
                                    " stacks new layer surfaces below: the sky and wallpapers go on the bottom layer");
        }
    }
    return *newerSurfacesBelow;
}

std::uint32_t Impl::layerOf(Role role) {
    switch (role) {
    case Role::background:
        // Under KWin the BACKGROUND layer is the level of plasmashell's desktop window, which KWin
        // raises over our surfaces there whenever it is clicked (through their empty input
        // region): the sky would go until another window is clicked. BOTTOM is the lowest layer
        // KWin never raises that window over, and still below every window, panel and menu.
        // Elsewhere BOTTOM lies over a wallpaper program that started first (swaybg) on sway
        // before 1.9, where BACKGROUND would lie under it.
        if (desktopShellBeneath || newerLayerSurfacesGoBelow()) return ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM;
        return ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND;
    case Role::bottom:
        return ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM;
    case Role::overlay:
    case Role::panel:
        return ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
    default:
        return ZWLR_LAYER_SHELL_V1_LAYER_TOP;
    }
}

namespace {

// The roles whose surfaces share a layer with others of ours whose order matters.
bool isStacked(Role role) {
    return role == Role::background || role == Role::bottom || role == Role::overlay || role == Role::panel;
}

} // namespace

void Impl::stackLayerSurfaces() {
    if (!owner || !layerShell) return;
    // Our visible windows bottom to top, by output and layer.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::int64_t>> wanted;
    bool panelShown = false;
    const auto windows = owner->orderedWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const auto& window = *it;
        const auto role = roleFor(*window);
        if (!role || !isStacked(*role)) continue;
        panelShown = panelShown || *role == Role::panel;
        const auto screen = window->screen();
        const std::uint32_t output = screen && screen->displayID && outputNamed(*screen->displayID)
                                         ? *screen->displayID
                                         : 0;
        wanted[{output, layerOf(*role)}].push_back(window->windowNumber());
    }
    followPanel(panelShown);
    const bool reversed = newerLayerSurfacesGoBelow();
    // Where our desktop band shares the BOTTOM layer with bars that may start after it.
    const bool bandBelowBars =
        reversed && std::ranges::any_of(wanted, [](const auto& stack) {
            return stack.first.second == ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM && !stack.second.empty();
        });
    // And where status items are shown, for trays that do not say where their icons are.
    watchFreeAreas(bandBelowBars || !owner->mStatusItems.empty());
    const bool remakeBand = std::exchange(remakeDesktopBand, false) && bandBelowBars;
    if (remakeBand) wayland::log().info("a bar or dock came or went: the desktop band is made again below it");
    std::set<std::pair<std::uint32_t, std::uint32_t>> keys;
    for (const auto& [key, numbers] : wanted)
        keys.insert(key);
    for (const auto& [key, numbers] : layerStacks)
        keys.insert(key);
    for (const auto& key : keys) {
        // The surfaces made for this output and layer that are still there, in the order made.
        std::vector<std::int64_t> made;
        if (remakeBand && key.second == ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM) layerStacks[key].clear();
        for (const auto number : layerStacks[key]) {
            const auto found = hosted.find(number);
            if (found == hosted.end()) continue;
            const auto& entry = found->second;
            if (entry.surface && entry.layerSurface && entry.role && isStacked(*entry.role) &&
                layerOf(*entry.role) == key.second && entry.outputName == key.first)
                made.push_back(number);
        }
        auto target = wanted[key];
        if (reversed) std::reverse(target.begin(), target.end());
        std::size_t same = 0;
        while (same < made.size() && same < target.size() && made[same] == target[same])
            ++same;
        for (std::size_t index = same; index < made.size(); ++index)
            destroySurface(hosted[made[index]]);
        for (std::size_t index = same; index < target.size(); ++index) {
            auto& entry = hosted[target[index]];
            const auto window = entry.window.lock();
            if (!window) continue;
            if (entry.surface) destroySurface(entry);
            if (const auto role = roleFor(*window)) makeSurface(entry, *window, *role);
        }
        if (target.empty())
            layerStacks.erase(key);
        else
            layerStacks[key] = std::move(target);
    }
}

namespace {

const zwlr_layer_surface_v1_listener kFreeAreaListener{
    .configure =
        [](void* data, zwlr_layer_surface_v1* surface, std::uint32_t serial, std::uint32_t width,
           std::uint32_t height) {
            auto& watch = *static_cast<Impl::FreeAreaWatch*>(data);
            zwlr_layer_surface_v1_ack_configure(surface, serial);
            const std::pair size{width, height};
            if (!watch.size) {
                // The first size: the pixel goes out, clear and taking no input, so the surface
                // maps and stays among those the compositor arranges.
                if (!watch.pixel.buffer && !wayland::allocateBuffer(watch.server->shm, watch.pixel, 1, 1)) return;
                wl_region* none = wl_compositor_create_region(watch.server->compositor);
                wl_surface_set_input_region(watch.surface, none);
                wl_region_destroy(none);
                wl_surface_attach(watch.surface, watch.pixel.buffer, 0, 0);
                wl_surface_damage(watch.surface, 0, 0, 1, 1);
            } else if (*watch.size != size) {
                watch.server->remakeDesktopBand = true;
                watch.server->scheduleSync();
            }
            const bool resized = watch.size != size;
            watch.size = size;
            wl_surface_commit(watch.surface);
            if (resized) watch.server->probeFreeAreaOrigin(watch);
        },
    .closed =
        [](void* data, zwlr_layer_surface_v1*) {
            auto& watch = *static_cast<Impl::FreeAreaWatch*>(data);
            watch.closed = true;
            watch.server->scheduleSync();
        },
};

} // namespace

void Impl::watchFreeAreas(bool wanted) {
    for (auto it = freeAreaWatches.begin(); it != freeAreaWatches.end();) {
        const auto* output = outputNamed(it->first);
        if (wanted && output && output->done && !it->second->closed) {
            ++it;
            continue;
        }
        releaseFreeAreaWatch(*it->second);
        it = freeAreaWatches.erase(it);
    }
    if (!wanted || !layerShell) return;
    for (const auto& output : outputs) {
        if (!output->done || freeAreaWatches.contains(output->name)) continue;
        auto watch = std::make_unique<FreeAreaWatch>();
        watch->server = this;
        watch->surface = wl_compositor_create_surface(compositor);
        watch->layerSurface = zwlr_layer_shell_v1_get_layer_surface(
            layerShell, watch->surface, output->output, ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "tessaly-free-area");
        zwlr_layer_surface_v1_add_listener(watch->layerSurface, &kFreeAreaListener, watch.get());
        zwlr_layer_surface_v1_set_anchor(watch->layerSurface,
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_size(watch->layerSurface, 0, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(watch->layerSurface, 0);
        wl_surface_commit(watch->surface);
        freeAreaWatches.emplace(output->name, std::move(watch));
    }
}

namespace {

const xdg_popup_listener kProbeListener{
    .configure =
        [](void* data, xdg_popup*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t) {
            // Where the output's top-left corner lies from the watch's surface.
            static_cast<Impl::FreeAreaWatch*>(data)->origin = std::pair{-x, -y};
        },
    .popup_done = [](void*, xdg_popup*) {},
};

const xdg_surface_listener kProbeSurfaceListener{
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
            // The popup's place came with this configure: it is not shown.
            xdg_surface_ack_configure(surface, serial);
            Impl::releaseFreeAreaProbe(*static_cast<Impl::FreeAreaWatch*>(data));
        },
};

} // namespace

void Impl::probeFreeAreaOrigin(FreeAreaWatch& watch) {
    releaseFreeAreaProbe(watch);
    if (!wmBase || !watch.layerSurface) return;
    xdg_positioner* positioner = xdg_wm_base_create_positioner(wmBase);
    xdg_positioner_set_size(positioner, 1, 1);
    xdg_positioner_set_anchor_rect(positioner, 0, 0, 1, 1);
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    constexpr std::int32_t kFarOff = -1'000'000;
    xdg_positioner_set_offset(positioner, kFarOff, kFarOff);
    xdg_positioner_set_constraint_adjustment(positioner, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                                                             XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
    watch.probeSurface = wl_compositor_create_surface(compositor);
    watch.probeXdgSurface = xdg_wm_base_get_xdg_surface(wmBase, watch.probeSurface);
    xdg_surface_add_listener(watch.probeXdgSurface, &kProbeSurfaceListener, &watch);
    watch.probe = xdg_surface_get_popup(watch.probeXdgSurface, nullptr, positioner);
    xdg_popup_add_listener(watch.probe, &kProbeListener, &watch);
    zwlr_layer_surface_v1_get_popup(watch.layerSurface, watch.probe);
    xdg_positioner_destroy(positioner);
    // The first commit, without a buffer, asks for the configure that tells the place.
    wl_surface_commit(watch.probeSurface);
}

void Impl::releaseFreeAreaProbe(FreeAreaWatch& watch) {
    if (watch.probe) xdg_popup_destroy(watch.probe);
    if (watch.probeXdgSurface) xdg_surface_destroy(watch.probeXdgSurface);
    if (watch.probeSurface) wl_surface_destroy(watch.probeSurface);
    watch.probe = nullptr;
    watch.probeXdgSurface = nullptr;
    watch.probeSurface = nullptr;
}

std::optional<Impl::Bar> Impl::barWithTray() const {
    for (const auto& output : outputs) {
        const auto found = freeAreaWatches.find(output->name);
        if (!output->done || found == freeAreaWatches.end()) continue;
        const auto& watch = *found->second;
        if (!watch.size || !watch.origin) continue;
        const double width = globalFrame(*output).width, height = globalFrame(*output).height;
        const double left = watch.origin->first, top = watch.origin->second;
        const double right = width - left - watch.size->first, bottom = height - top - watch.size->second;
        const double x = output->x, y = output->y;
        // Trays sit at a bar's right end (a side bar's bottom end), a square as thick as the bar.
        const auto horizontal = [&](double stripTop, double thickness) {
            return Bar{.strip = {x, stripTop, width, thickness},
                       .trayEnd = {x + width - thickness, stripTop, thickness, thickness}};
        };
        const auto vertical = [&](double stripLeft, double thickness) {
            return Bar{.strip = {stripLeft, y, thickness, height},
                       .trayEnd = {stripLeft, y + height - thickness, thickness, thickness}};
        };
        if (top >= 1) return horizontal(y, top);
        if (bottom >= 1) return horizontal(y + height - bottom, bottom);
        if (left >= 1) return vertical(x, left);
        if (right >= 1) return vertical(x + width - right, right);
    }
    return std::nullopt;
}

void Impl::releaseFreeAreaWatch(FreeAreaWatch& watch) {
    releaseFreeAreaProbe(watch);
    if (watch.layerSurface) zwlr_layer_surface_v1_destroy(watch.layerSurface);
    if (watch.surface) wl_surface_destroy(watch.surface);
    wayland::releaseBuffer(watch.pixel);
    watch.layerSurface = nullptr;
    watch.surface = nullptr;
}

void Impl::followPanel(bool panelShown) {
    if (panelShown == !panelCatchers.empty() || panelCatchersScheduled || !owner) return;
    // Made or closed on the loop's next turn: ordering windows in syncs them.
    panelCatchersScheduled = true;
    std::weak_ptr<WaylandWindowServer> weak = std::static_pointer_cast<WaylandWindowServer>(owner->shared_from_this());
    owner->mLoop->async([weak] {
        const auto self = weak.lock();
        if (!self) return;
        auto& impl = *self->mImpl;
        impl.panelCatchersScheduled = false;
        bool shown = false;
        for (const auto& window : self->orderedWindows())
            if (impl.roleFor(*window) == Role::panel) shown = true;
        if (shown && impl.panelCatchers.empty()) {
            impl.addingPanelCatchers = true;
            for (const auto& screen : self->screens()) {
                // Clear, and ignoring the mouse as far as our windows go: a click on it is a click
                // in another application, which the global monitors hear (the panel closes).
                auto catcher = std::make_shared<Window>(self, screen.frame);
                catcher->setOpaque(false);
                catcher->setBackgroundColor(Color::clear());
                catcher->setHasShadow(false);
                catcher->setIgnoresMouseEvents(true);
                catcher->setReleasedWhenClosed(false);
                catcher->setLevel(WindowLevel::kPopUpMenu - 1);
                catcher->orderFrontRegardless();
                impl.panelCatchers.push_back(std::move(catcher));
            }
            impl.addingPanelCatchers = false;
        } else if (!shown && !impl.panelCatchers.empty()) {
            const auto catchers = std::move(impl.panelCatchers);
            impl.panelCatchers.clear();
            for (const auto& catcher : catchers)
                catcher->close();
            impl.panelCatcherNumbers.clear();
        }
    });
}

} // namespace tessaly::platform
