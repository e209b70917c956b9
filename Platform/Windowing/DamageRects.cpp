#include "Platform/Windowing/DamageRects.hpp"

#include <algorithm>

namespace tessaly::platform {
namespace {

long area(const PixelRect& rect) {
    return long(rect.width) * long(rect.height);
}

PixelRect bounding(const PixelRect& a, const PixelRect& b) {
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

// Rectangles looked at for each join: those last kept, which start nearest above.
constexpr std::size_t kWindow = 48;

} // namespace

std::vector<PixelRect> joinDamage(std::span<const PixelRect> rects, long rectCost) {
    std::vector<PixelRect> joined;
    joined.reserve(rects.size());
    for (const auto& rect : rects)
        if (rect.width > 0 && rect.height > 0) joined.push_back(rect);
    // A few passes: a join can bring a box within reach of another.
    for (int pass = 0; pass < 3; ++pass) {
        std::sort(joined.begin(), joined.end(), [](const PixelRect& a, const PixelRect& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        std::vector<PixelRect> kept;
        kept.reserve(joined.size());
        for (const auto& rect : joined) {
            bool merged = false;
            const std::size_t first = kept.size() > kWindow ? kept.size() - kWindow : 0;
            for (std::size_t i = kept.size(); i-- > first;) {
                const PixelRect box = bounding(kept[i], rect);
                if (area(box) - area(kept[i]) - area(rect) <= rectCost) {
                    kept[i] = box;
                    merged = true;
                    break;
                }
            }
            if (!merged) kept.push_back(rect);
        }
        const bool fewer = kept.size() < joined.size();
        joined = std::move(kept);
        if (!fewer) break;
    }
    if (joined.size() > 1) {
        PixelRect all = joined.front();
        long cost = 0;
        for (const auto& rect : joined) {
            all = bounding(all, rect);
            cost += area(rect) + rectCost;
        }
        if (area(all) + rectCost < cost) return {all};
    }
    return joined;
}

} // namespace tessaly::platform
