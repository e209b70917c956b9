#include "TessalyEngine/Overlay/WindowLayerCache.hpp"

namespace tessaly {
namespace {

// A table filled "later" than now was filled on another clock (another window server's, in
// tests): its answers are not trusted either.
bool isFresh(const WindowLayerCache& cache, double now) {
    return now >= cache.filled && now - cache.filled < cache.lifetime;
}

} // namespace

void WindowLayerCache::set(bool isDesktop, std::int64_t window, double now) {
    if (!isFresh(*this, now) || desktop.size() >= limit) {
        desktop.clear();
        filled = now;
    }
    desktop[window] = isDesktop;
}

std::optional<bool> WindowLayerCache::answer(std::int64_t window, double now) const {
    if (!isFresh(*this, now)) return std::nullopt;
    const auto found = desktop.find(window);
    if (found == desktop.end()) return std::nullopt;
    return found->second;
}

} // namespace tessaly
