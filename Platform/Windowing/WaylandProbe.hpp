#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// What a Wayland compositor offers, read once from its registry over a short-lived connection of
// our own: the names of the interfaces it advertises. Tells the desktops that can stack our
// windows in their background and overlay layers (those offering zwlr_layer_shell_v1: KDE Plasma,
// sway and the other wlroots compositors) from those that cannot (GNOME's mutter, weston).
struct WaylandProbe {
    static constexpr std::string_view kLayerShell = "zwlr_layer_shell_v1";

    std::vector<std::string> interfaces;

    bool offers(std::string_view interface) const;
    bool offersLayerShell() const { return offers(kLayerShell); }

    // Connects to `display` (a socket name or path as WAYLAND_DISPLAY takes it; empty: the
    // session's WAYLAND_DISPLAY) and reads the registry's globals. No value when no compositor
    // answers there. Any thread.
    [[nodiscard]] static std::optional<WaylandProbe> read(const std::string& display = {});
};

} // namespace tessaly::platform
