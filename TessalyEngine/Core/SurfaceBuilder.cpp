/*
 * Works out which parts of window tops, the Dock's top and the screen bottom can be landed on.
 * Window tops are split into a separate surface per uncovered piece, while the ground stays one
 * full-width surface that records its covered spans and a ceiling. desktop joins the three into
 * one list; nothing is kept between calls.
 */
#include "TessalyEngine/Core/SurfaceBuilder.hpp"

#include <algorithm>

namespace tessaly::SurfaceBuilder {

namespace {

constexpr float kMinimumWidth = 24;

// Cuts [cutX0, cutX1] out of every span, keeping the parts left and right of the cut.
void cutSpans(std::vector<Surface::Span>& spans, float cutX0, float cutX1) {
    std::vector<Surface::Span> kept;
    // The spans don't overlap, so one cut splits at most one of them in two.
    kept.reserve(spans.size() + 1);
    for (const Surface::Span& span : spans) {
        if (cutX1 <= span.lower || span.upper <= cutX0) {
            kept.push_back(span);
            continue;
        }
        if (cutX0 > span.lower) kept.push_back({span.lower, cutX0});
        if (cutX1 < span.upper) kept.push_back({cutX1, span.upper});
    }
    spans = std::move(kept);
}

} // namespace

std::vector<Surface> windowTops(std::span<const Window> frontToBack, Float2 screenSize, float inset,
                                float maxPile) {
    std::vector<Surface> surfaces;
    std::vector<Surface::Span> spans;
    for (std::size_t i = 0; i < frontToBack.size(); ++i) {
        const ScreenRect& rect = frontToBack[i].rect;
        // Skipped only as a landing edge; the loop over j still lets it cover windows further
        // back.
        if (!frontToBack[i].catches) continue;
        if (!(rect.y > menuBarClearance && rect.y < screenSize.y - 1)) continue;
        // A window off screen or narrower than its insets gives upper below lower, which the width
        // check later drops.
        spans.assign({{std::max(rect.x + inset, 0.0f),
                       std::min(rect.x + rect.width - inset, screenSize.x)}});
        for (std::size_t j = 0; j < i && !spans.empty(); ++j) {
            const ScreenRect& front = frontToBack[j].rect;
            // Both comparisons are strict, so a front window whose top or bottom lies exactly at
            // this height cuts nothing.
            if (front.y < rect.y && rect.y < front.y + front.height)
                cutSpans(spans, front.x, front.x + front.width);
        }
        for (std::size_t index = 0; index < spans.size(); ++index) {
            const Surface::Span& span = spans[index];
            if (span.upper - span.lower < kMinimumWidth) continue;
            // Dropped narrow pieces still use up an index. The second piece of window 5 gets 5 *
            // 256 + 1 = 1281.
            const std::uint64_t id =
                (std::uint64_t{frontToBack[i].id} << 8) | (std::uint64_t{index} & 0xFF);
            surfaces.emplace_back(id, span.lower, span.upper, rect.y, Surface::Kind::window,
                                  maxPile);
        }
    }
    return surfaces;
}

std::optional<Surface> dockTop(const ScreenRect& rect, Float2 screenSize, float inset,
                               float maxPile) {
    const float x0 = std::max(rect.x + inset, 0.0f);
    const float x1 = std::min(rect.x + rect.width - inset, screenSize.x);
    if (!(x1 - x0 >= kMinimumWidth && rect.y > 1 && rect.y < screenSize.y - 4))
        return std::nullopt;
    return Surface(dockID, x0, x1, rect.y, Surface::Kind::dock, maxPile);
}

Surface ground(Float2 screenSize, std::span<const ScreenRect> windows,
               const std::optional<ScreenRect>& dock, float maxPile) {
    const float width = screenSize.x;
    const float height = screenSize.y;
    Surface surface(groundID, 0, width, height, Surface::Kind::ground, maxPile);
    for (const ScreenRect& rect : windows) {
        // On a screen 900 high, a window ending at 898 hides the ground and one ending at 897
        // doesn't.
        if (!(rect.y < height && rect.y + rect.height >= height - 2)) continue;
        const float lower = std::max(rect.x, 0.0f);
        const float upper = std::min(rect.x + rect.width, width);
        if (lower <= upper) surface.hidden.push_back({lower, upper});
    }
    if (dock && dock->y < height && dock->y + dock->height >= height - 30) {
        // With screen height 900 and a Dock at y 820, 70 high, the gap is 10 and the corner
        // min(21, 18) = 18.
        surface.ceilings.push_back({.x0 = dock->x,
                                    .x1 = dock->x + dock->width,
                                    .height = std::max(height - (dock->y + dock->height), 1.2f),
                                    .corner = std::min(0.3f * dock->height, 18.0f)});
    }
    return surface;
}

std::vector<Surface> desktop(std::span<const Window> landingFrontToBack,
                             std::span<const ScreenRect> allWindows,
                             const std::optional<ScreenRect>& dock, Float2 screenSize,
                             const EdgeSettings& edges) {
    auto surfaces =
        windowTops(landingFrontToBack, screenSize, edges.windowInset, edges.windowMaxPile);
    // A Dock whose top is rejected here is still passed to ground and can cap the snow there.
    if (dock)
        if (auto top = dockTop(*dock, screenSize, edges.dockInset, edges.dockMaxPile))
            surfaces.push_back(std::move(*top));
    surfaces.push_back(ground(screenSize, allWindows, dock, edges.groundMaxPile));
    return surfaces;
}

Surface bareGround(Float2 screenSize, float maxPile) {
    // Shares groundID with ground, so a pile keyed by that id is found through either surface.
    return Surface(groundID, 0, screenSize.x, screenSize.y, Surface::Kind::ground, maxPile);
}

} // namespace tessaly::SurfaceBuilder
