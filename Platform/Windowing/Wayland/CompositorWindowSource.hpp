#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/WindowLevel.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

// A window as the compositor describes it through its IPC.
struct CompositorWindow {
    // The compositor's own name for the window, the same for as long as it lives.
    std::string key;
    // Where the user sees it: the compositor's layout in logical points, top-left origin, with
    // the title bar and borders the compositor draws around it.
    Rect frame;
    // Shown: on a workspace some output shows, and not hidden behind a tab, in a scratchpad or by
    // a full-screen window.
    bool isOnScreen = false;
    // Its level: ordinary, or kept above or below the others, or an element of the desktop
    // shell (a panel, the desktop itself) where the compositor tells so.
    std::int32_t level = WindowLevel::kNormal;
    std::optional<std::int32_t> pid;
    std::optional<std::string> application; // the app id (the X class for X11 clients)
    std::optional<std::string> title;

    bool operator==(const CompositorWindow&) const = default;
};

// One compositor's IPC, from which its window list is read. Blocking; used by one thread.
class CompositorWindowSource {
public:
    virtual ~CompositorWindowSource() = default;
    // Opens the connection that hears of changes; false when the compositor does not answer.
    [[nodiscard]] virtual bool connect() = 0;
    // The descriptor that becomes readable when the windows may have changed (while connected).
    virtual int changeDescriptor() const = 0;
    // Reads what arrived there; false when the connection is gone.
    [[nodiscard]] virtual bool drainChanges() = 0;
    // Every window, front to back; none when the compositor does not answer or its answer makes
    // no sense.
    [[nodiscard]] virtual std::optional<std::vector<CompositorWindow>> read() = 0;
    // What the source is, for the log ("sway", "Hyprland", "KDE Plasma").
    virtual std::string name() const = 0;
};

} // namespace tessaly::platform
