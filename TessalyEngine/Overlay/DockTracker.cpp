#include "TessalyEngine/Overlay/DockTracker.hpp"

#include "Platform/System/Dock.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <algorithm>
#include <string_view>

namespace tessaly::DockTracker {

namespace {

using platform::Rect;

// Room at a screen's bottom, in points, beyond which a Dock is taken to be there.
constexpr double kReservedRoom = 8;

// The number of items the Dock shows: its apps, its other items and its recent apps. Without
// readable preferences, nine items and no recent ones.
double itemCount(const platform::Dock& dock) {
    const auto defaults = dock.defaults();
    if (!defaults) return 9;
    auto count = [&](std::string_view key, double absent) {
        const auto items = defaults->arrayForKey(key);
        return items ? double(items->size()) : absent;
    };
    return count("persistent-apps", 8) + count("persistent-others", 1) + count("recent-apps", 0);
}

// Whether a window of the dock type (a panel or a dock) lies along the bottom of `frame` (top-left
// points), within `room` of its bottom edge: the room is that window's, and the window tracker
// lists it as a surface of its own.
bool barAtBottom(const platform::WindowServer& server, const Rect& frame, double room) {
    const auto windows = server.windowList({.onScreenOnly = true});
    if (!windows) return false;
    return std::any_of(windows->begin(), windows->end(), [&](const platform::WindowInfo& window) {
        if (window.layer != platform::WindowLevel::kDock || !window.bounds) return false;
        const Rect& bar = *window.bounds;
        const double middle = bar.x + bar.width / 2;
        return middle >= frame.minX() && middle < frame.maxX() && bar.maxY() > frame.maxY() - room - 1 &&
               bar.minY() < frame.maxY();
    });
}

} // namespace

bool requestAccess(platform::Dock& dock, bool prompt) {
    return dock.requestAccessibilityAccess(prompt);
}

std::optional<Rect> exactFrame(const platform::Dock& dock) {
    return dock.accessibilityFrame();
}

std::optional<Rect> estimatedFrame(const platform::WindowServer& server,
                                   const platform::Dock& dock) {
    const auto screens = server.screens();
    if (screens.empty()) return std::nullopt;
    const double primaryHeight = screens.front().frame.height;
    const auto dockScreen = std::find_if(screens.begin(), screens.end(), [](const auto& screen) {
        return screen.visibleFrame.minY() - screen.frame.minY() > kReservedRoom;
    });
    if (dockScreen == screens.end()) return std::nullopt;
    const Rect& frame = dockScreen->frame;
    const double room = dockScreen->visibleFrame.minY() - frame.minY();
    const Rect topLeft{frame.x, primaryHeight - frame.maxY(), frame.width, frame.height};
    if (barAtBottom(server, topLeft, room)) return std::nullopt;
    const double width =
        std::min((room - 12) * (itemCount(dock) + 2) * 1.05 + 24, frame.width - 40);
    return Rect{frame.midX() - width / 2, primaryHeight - frame.minY() - room, width, room};
}

std::optional<Rect> frame(const platform::WindowServer& server, const platform::Dock& dock) {
    if (auto exact = exactFrame(dock)) return exact;
    return estimatedFrame(server, dock);
}

bool dockFound(const platform::WindowServer& server) {
    const auto windows = server.windowList({.onScreenOnly = true});
    if (!windows) return false;
    const auto screens = server.screens();
    for (const auto& window : *windows) {
        if (window.layer != platform::WindowLevel::kDock || !window.bounds) continue;
        const Rect& bar = *window.bounds;
        if (bar.width <= 0 || bar.height <= 0) continue;
        // Screens share x between top-left and bottom-left coordinates: the one under the bar's
        // middle is the one it lies on.
        const double middle = bar.x + bar.width / 2;
        for (const auto& screen : screens) {
            if (middle < screen.frame.x || middle >= screen.frame.maxX()) continue;
            const double edge = bar.width >= bar.height ? screen.frame.width : screen.frame.height;
            const double length = bar.width >= bar.height ? bar.width : bar.height;
            if (length < 0.9 * edge) return true;
            break;
        }
    }
    return false;
}

} // namespace tessaly::DockTracker
