/*
 * Takes one snapshot of the window server's list, filters each entry by layer, opacity, presence
 * of number and bounds, and size, then by owner, and copies the survivors in the order received.
 */
#include "TessalyEngine/Overlay/WindowTracker.hpp"

#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <algorithm>

namespace tessaly::WindowTracker {

namespace {

constexpr double kMinimumAlpha = 0.05;
constexpr double kMinimumWidth = 80;
constexpr double kMinimumHeight = 40;

bool isLargeEnough(const platform::Rect& bounds, std::int32_t layer) {
    // A panel is a thin strip: only its length along the edge counts.
    if (layer == platform::WindowLevel::kDock)
        return bounds.width > 0 && bounds.height > 0 && std::max(bounds.width, bounds.height) >= kMinimumWidth;
    // A 200 x 30 window fails here on its height, while a dock panel of that size passes above on
    // its length of 200.
    return bounds.width >= kMinimumWidth && bounds.height >= kMinimumHeight;
}

bool isListed(const platform::WindowInfo& entry) {
    // Also left out when the entry gives no layer.
    if (entry.layer != platform::WindowLevel::kNormal && entry.layer != platform::WindowLevel::kDock) return false;
    // The negated test also rejects a NaN alpha.
    if (entry.alpha && !(*entry.alpha > kMinimumAlpha)) return false;
    if (!entry.number || !entry.bounds) return false;
    // An entry without a layer has already returned above, so the dereference holds.
    return isLargeEnough(*entry.bounds, *entry.layer);
}

} // namespace

std::vector<Window> onScreenWindows(const platform::WindowServer& server, std::int32_t ownProcessID,
                                    OwnWindows own) {
    const auto entries = server.windowList({.onScreenOnly = true, .excludeDesktopElements = true});
    if (!entries) return {};
    std::vector<Window> windows;
    for (const auto& entry : *entries) {
        if (!isListed(entry)) continue;
        const bool isOwn = entry.ownerPID && *entry.ownerPID == ownProcessID;
        // Own dock-level windows pass isListed, so they are dropped here even under `covering`.
        if (isOwn && (own == OwnWindows::leftOut || entry.layer != platform::WindowLevel::kNormal)) continue;
        // Dereferencing number and bounds relies on isListed having checked both.
        windows.push_back({static_cast<std::uint32_t>(*entry.number), *entry.bounds, isOwn});
    }
    return windows;
}

} // namespace tessaly::WindowTracker
