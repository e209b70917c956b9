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

// One round of joins at `rectCost`: a few passes, as a join can bring a box within reach of
// another.
void joinNeighbours(std::vector<PixelRect>& joined, long rectCost) {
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
}

} // namespace

std::vector<PixelRect> joinDamage(std::span<const PixelRect> rects, long rectCost, std::size_t maximumRects) {
    std::vector<PixelRect> joined;
    joined.reserve(rects.size());
    for (const auto& rect : rects)
        if (rect.width > 0 && rect.height > 0) joined.push_back(rect);
    joinNeighbours(joined, rectCost);
    // Too many requests even so: neighbours further apart are joined, a little more each round,
    // so the rectangles grow where the damage is dense and stay small where it is sparse.
    for (long cost = std::max(rectCost, 64L) * 2; joined.size() > std::max<std::size_t>(maximumRects, 1); cost *= 2) {
        const std::size_t before = joined.size();
        joinNeighbours(joined, cost);
        if (joined.size() == before && cost > (1L << 40)) break;
    }
    return joined;
}

void addFrameDamage(std::optional<std::vector<PixelRect>>& pending, bool anyPending,
                    const std::optional<std::vector<PixelRect>>* damage) {
    constexpr std::size_t kMaximumDamage = 8192;
    if (!anyPending)
        pending = damage ? *damage : std::nullopt;
    else if (pending && damage && *damage && pending->size() + (*damage)->size() <= kMaximumDamage)
        pending->insert(pending->end(), (*damage)->begin(), (*damage)->end());
    else
        pending.reset();
}

} // namespace tessaly::platform
