#include "Platform/Windowing/WaylandProbe.hpp"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>

namespace tessaly::platform {

namespace {

void addGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    static_cast<WaylandProbe*>(data)->interfaces.emplace_back(interface);
}

void removeGlobal(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener kListener{.global = addGlobal, .global_remove = removeGlobal};

} // namespace

bool WaylandProbe::offers(std::string_view interface) const {
    return std::ranges::find(interfaces, interface) != interfaces.end();
}

std::optional<WaylandProbe> WaylandProbe::read(const std::string& display) {
    if (display.empty()) {
        // wl_display_connect(nullptr) would fall back to "wayland-0": a session that names no
        // compositor has none to ask.
        const char* named = std::getenv("WAYLAND_DISPLAY");
        if (!named || !*named) return std::nullopt;
    }
    wl_display* connection = wl_display_connect(display.empty() ? nullptr : display.c_str());
    if (!connection) return std::nullopt;
    WaylandProbe probe;
    wl_registry* registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &kListener, &probe);
    // One round trip delivers every global the compositor has.
    const bool answered = wl_display_roundtrip(connection) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    if (!answered) return std::nullopt;
    return probe;
}

} // namespace tessaly::platform
