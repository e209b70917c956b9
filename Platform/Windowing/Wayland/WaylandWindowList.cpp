/*
 * Answers window list queries from a compositor window source that is looked up once and kept in
 * the Impl. Bounds are shifted so the primary output's corner is the origin, then the list is cut
 * down relative to one window. No source or a failed read gives nullopt, while an unlisted
 * reference window gives an empty list.
 */
#include "Platform/Windowing/Wayland/WaylandWindowServerImpl.hpp"

#include "Platform/Windowing/Wayland/PlasmaWindowList.hpp"

#include <algorithm>

namespace tessaly::platform {

std::optional<std::vector<WindowInfo>>
WaylandWindowServer::windowList(const WindowListOptions& options) const {
    auto& impl = *mImpl;
    // Set before the lookup, so a lookup that finds nothing is not repeated on later calls.
    if (!impl.compositorWindowsLooked) {
        impl.compositorWindowsLooked = true;
        impl.compositorWindows =
            impl.plasmaWindowsOffered
                ? std::make_unique<CompositorWindowList>(std::make_unique<PlasmaWindowList>(impl.displayName))
                : CompositorWindowList::fromEnvironment();
    }
    if (!impl.compositorWindows) return std::nullopt;
    auto read = impl.compositorWindows->windows();
    if (!read) return std::nullopt;
    // From the compositor's layout to global top-left points, whose origin is the primary
    // output's top-left.
    const Impl::Output* first = impl.primary();
    const double left = first ? first->x : 0, top = first ? first->y : 0;
    std::vector<WindowInfo> list;
    for (auto& info : *read) {
        if (options.onScreenOnly && !info.isOnScreen) continue;
        // With the primary output at x 1920, a window at layout x 2000 lands at 80.
        if (info.bounds) info.bounds = Rect{info.bounds->x - left, info.bounds->y - top,
                                            info.bounds->width, info.bounds->height};
        list.push_back(std::move(info));
    }
    if (options.relation == WindowListOptions::Relation::all) return list;
    const auto at = std::find_if(list.begin(), list.end(), [&](const WindowInfo& info) {
        return info.number == options.relativeToWindow;
    });
    if (at == list.end()) return std::vector<WindowInfo>{};
    switch (options.relation) {
    // The order is taken as front to back: for 5, 7, 9 relative to 7, above leaves 5 and below
    // leaves 9.
    case WindowListOptions::Relation::aboveWindow: list.erase(at, list.end()); break;
    case WindowListOptions::Relation::belowWindow: list.erase(list.begin(), at + 1); break;
    case WindowListOptions::Relation::includingWindow: return std::vector<WindowInfo>{*at};
    case WindowListOptions::Relation::all: break;
    }
    return list;
}

} // namespace tessaly::platform
