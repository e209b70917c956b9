#include "TessalyEngine/Overlay/WindowTracker.hpp"

#include "Platform/Windowing/WindowServer.hpp"

namespace tessaly::WindowTracker {

namespace {

constexpr double kMinimumAlpha = 0.05;
constexpr double kMinimumWidth = 80;
constexpr double kMinimumHeight = 40;

bool isListed(const platform::WindowInfo& entry, std::int32_t excludedProcessID) {
    if (entry.layer != 0) return false; // also when the entry gives no layer
    if (entry.ownerPID && *entry.ownerPID == excludedProcessID) return false;
    if (entry.alpha && !(*entry.alpha > kMinimumAlpha)) return false;
    if (!entry.number || !entry.bounds) return false;
    return entry.bounds->width >= kMinimumWidth && entry.bounds->height >= kMinimumHeight;
}

} // namespace

std::vector<Window> onScreenWindows(const platform::WindowServer& server,
                                    std::int32_t excludedProcessID) {
    const auto entries = server.windowList({.onScreenOnly = true, .excludeDesktopElements = true});
    if (!entries) return {};
    std::vector<Window> windows;
    for (const auto& entry : *entries) {
        if (!isListed(entry, excludedProcessID)) continue;
        windows.push_back({static_cast<std::uint32_t>(*entry.number), *entry.bounds});
    }
    return windows;
}

} // namespace tessaly::WindowTracker
