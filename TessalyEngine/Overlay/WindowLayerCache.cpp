#include "TessalyEngine/Overlay/WindowLayerCache.hpp"

namespace tessaly {

void WindowLayerCache::set(bool isDesktop, std::int64_t window, double now) {
    if (!(now - filled < lifetime) || desktop.size() >= limit) {
        desktop.clear();
        filled = now;
    }
    desktop[window] = isDesktop;
}

std::optional<bool> WindowLayerCache::answer(std::int64_t window, double now) const {
    if (!(now - filled < lifetime)) return std::nullopt;
    const auto found = desktop.find(window);
    if (found == desktop.end()) return std::nullopt;
    return found->second;
}

} // namespace tessaly
