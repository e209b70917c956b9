// HiDPI surfaces: each surface is drawn at the scale of the outputs it shows on (wl_output's
// integer scale, through wl_surface.set_buffer_scale), or at the fractional scale the compositor
// prefers for it (wp_fractional_scale_v1), whose buffer a viewport (wp_viewporter) maps to the
// surface's size in points.

#include "Platform/Windowing/Wayland/WaylandWindowServerImpl.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

namespace {

using Impl = WaylandWindowServer::Impl;

// Surfaces remember outputs by name, not pointer. 0 stands for an output not in the list.
std::uint32_t outputNameOf(const Impl& impl, wl_output* output) {
    for (const auto& known : impl.outputs)
        if (known->output == output) return known->name;
    return 0;
}

const wl_surface_listener kSurfaceListener{
    .enter =
        [](void* data, wl_surface*, wl_output* output) {
            auto& entry = *static_cast<Impl::Hosted*>(data);
            const std::uint32_t name = outputNameOf(*entry.server, output);
            // An unknown output is not recorded, and a repeated enter neither adds a second entry
            // nor schedules a sync.
            if (name == 0 ||
                std::ranges::find(entry.enteredOutputs, name) != entry.enteredOutputs.end())
                return;
            entry.enteredOutputs.push_back(name);
            entry.dirty = true;
            entry.server->scheduleSync();
        },
    .leave =
        [](void* data, wl_surface*, wl_output* output) {
            auto& entry = *static_cast<Impl::Hosted*>(data);
            // For an unknown output this looks for 0, which enter never stores, so nothing is
            // removed.
            std::erase(entry.enteredOutputs, outputNameOf(*entry.server, output));
            entry.dirty = true;
            entry.server->scheduleSync();
        },
};

const wp_fractional_scale_v1_listener kFractionalScaleListener{
    .preferred_scale =
        [](void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
            // In 120ths.
            auto& entry = *static_cast<Impl::Hosted*>(data);
            // 180 gives 1.5 and 240 gives 2.
            entry.preferredScale = scale / 120.0;
            entry.dirty = true;
            entry.server->scheduleSync();
        },
};

} // namespace

// Called once for each new wl_surface. The listeners keep the address of `entry`, so it must not
// move while the surface lives. What an earlier surface learned is reset first, and the fractional
// scale is followed only where a viewport can map its buffer.
void Impl::watchScale(Hosted& entry) {
    entry.enteredOutputs.clear();
    entry.preferredScale = 0;
    entry.viewportSized = false;
    wl_surface_add_listener(entry.surface, &kSurfaceListener, &entry);
    if (viewporter && fractionalScaleManager) {
        entry.viewport = wp_viewporter_get_viewport(viewporter, entry.surface);
        entry.fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(
            fractionalScaleManager, entry.surface);
        wp_fractional_scale_v1_add_listener(entry.fractionalScale, &kFractionalScaleListener,
                                            &entry);
    }
}

// Called before the wl_surface is destroyed, since both objects belong to it.
void Impl::releaseScale(Hosted& entry) {
    if (entry.fractionalScale) wp_fractional_scale_v1_destroy(entry.fractionalScale);
    if (entry.viewport) wp_viewport_destroy(entry.viewport);
    entry.fractionalScale = nullptr;
    entry.viewport = nullptr;
    entry.enteredOutputs.clear();
    entry.preferredScale = 0;
}

// The compositor's preferred scale wins, but only with a viewport to apply it. Next comes the
// largest scale among the entered outputs: a window across outputs of scale 1 and 2 is drawn at 2.
// Before any enter, the output chosen for the surface decides, then the primary one, then 1.
double Impl::scaleOf(const Hosted& entry) const {
    if (entry.preferredScale > 0 && entry.viewport) return entry.preferredScale;
    int scale = 0;
    for (const auto name : entry.enteredOutputs)
        if (const Output* output = outputNamed(name)) scale = std::max(scale, output->scale);
    if (scale > 0) return scale;
    if (const Output* output = outputNamed(entry.outputName)) return output->scale;
    if (const Output* first = primary()) return first->scale;
    return 1;
}

// Says how the next buffer maps to the surface: an integer scale through the buffer scale, a
// fractional one through the viewport, sized in points.
void Impl::applyScale(Hosted& entry, double scale, const Rect& frame) {
    const bool whole = std::abs(scale - std::round(scale)) < 1e-6;
    // At 1.5, a 300 x 200 point window has a 450 x 300 buffer and a destination of 300 x 200. The
    // buffer scale returns to 1 so that an earlier whole scale does not linger.
    if (entry.viewport && !whole) {
        if (compositorVersion >= 3) wl_surface_set_buffer_scale(entry.surface, 1);
        wp_viewport_set_destination(entry.viewport, std::max(1, int(std::lround(frame.width))),
                                    std::max(1, int(std::lround(frame.height))));
        entry.viewportSized = true;
        return;
    }
    // -1, -1 unsets the destination; left in place, the old size would go on stretching later
    // buffers.
    if (entry.viewport && entry.viewportSized) {
        wp_viewport_set_destination(entry.viewport, -1, -1);
        entry.viewportSized = false;
    }
    // wl_surface has set_buffer_scale from version 3 on.
    if (compositorVersion >= 3)
        wl_surface_set_buffer_scale(entry.surface, std::max(1, int(std::lround(scale))));
}

} // namespace tessaly::platform
