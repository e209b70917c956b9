#include "Platform/UI/DisplayDamage.hpp"

#include "Platform/Graphics/TextLayout.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

namespace {

std::optional<Rect> unite(const std::optional<Rect>& a, const std::optional<Rect>& b) {
    if (!a) return b;
    if (!b) return a;
    const double x = std::min(a->x, b->x), y = std::min(a->y, b->y);
    return Rect{x, y, std::max(a->maxX(), b->maxX()) - x, std::max(a->maxY(), b->maxY()) - y};
}

Rect grown(const Rect& r, double by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

double spreadOf(const std::optional<LayerOptions>& layer) { return layer ? layer->reach() : 0; }

std::optional<Rect> localBox(const DisplayRecord& record) {
    return std::visit(
        [](const auto& r) -> std::optional<Rect> {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, FillRecord>) {
                return r.path.controlBounds();
            } else if constexpr (std::is_same_v<T, StrokeRecord>) {
                return grown(r.path.controlBounds(), r.style.width * 2);
            } else if constexpr (std::is_same_v<T, TextRecord>) {
                const Rect ink = r.layout->inkBounds();
                const Size size = r.layout->size();
                return unite(Rect{r.origin.x + ink.x, r.origin.y + ink.y, ink.width, ink.height},
                             Rect{r.origin.x, r.origin.y, size.width, size.height});
            } else if constexpr (std::is_same_v<T, ImageRecord>) {
                return r.destination;
            } else if constexpr (std::is_same_v<T, CustomRecord>) {
                return r.bounds;
            } else {
                return std::nullopt;
            }
        },
        record);
}

std::optional<Rect> intersection(const std::optional<Rect>& a, const std::optional<Rect>& b) {
    if (!a) return std::nullopt;
    if (!b) return a;
    const double x0 = std::max(a->x, b->x), y0 = std::max(a->y, b->y);
    const double x1 = std::min(a->maxX(), b->maxX()), y1 = std::min(a->maxY(), b->maxY());
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Where each record may paint, in window coordinates; a push answers for its whole group. Each
// enclosing group first spreads what is drawn in it by its layer's blur and shadow, then keeps it
// inside its clip (a layer is composited under the clip of its own group): content scrolled out
// of a clipping view paints nowhere.
std::vector<std::optional<Rect>> paintBoxes(const DisplayList& list) {
    struct Group {
        std::size_t push;
        AffineTransform transform;
        double grow = 0;                // how far this group's layer spreads what is drawn in it
        std::optional<Rect> clip;       // this group's own clip, window coordinates
        std::optional<Rect> box;
    };
    std::vector<std::optional<Rect>> boxes(list.records.size());
    std::vector<Group> groups{{0, {}, 0, std::nullopt, std::nullopt}};
    // What a box drawn in the innermost group covers once every enclosing group had its say.
    const auto throughGroups = [&groups](std::optional<Rect> box) {
        for (auto group = groups.rbegin(); box && group != groups.rend(); ++group) {
            if (group->grow > 0) box = grown(*box, group->grow);
            if (group->clip) box = intersection(box, group->clip);
        }
        return box;
    };
    for (std::size_t i = 0; i < list.records.size(); ++i) {
        const DisplayRecord& record = list.records[i];
        if (const auto* push = std::get_if<PushRecord>(&record)) {
            const Group& outer = groups.back();
            const AffineTransform inner = push->transform ? push->transform->concatenated(outer.transform) : outer.transform;
            std::optional<Rect> clip;
            if (push->clip) clip = inner.boundingBox(push->clip->controlBounds());
            groups.push_back({i, inner, spreadOf(push->layer), clip, std::nullopt});
        } else if (std::holds_alternative<PopRecord>(record)) {
            if (groups.size() == 1) continue;
            const Group group = groups.back();
            groups.pop_back();
            boxes[group.push] = group.box;
            groups.back().box = unite(groups.back().box, group.box);
        } else if (const auto box = localBox(record)) {
            boxes[i] = throughGroups(groups.back().transform.boundingBox(*box));
            groups.back().box = unite(groups.back().box, boxes[i]);
        }
    }
    return boxes;
}

bool sameLayer(const std::optional<LayerOptions>& a, const std::optional<LayerOptions>& b) {
    if (!a || !b) return !a && !b;
    return a->opacity == b->opacity && a->blendMode == b->blendMode && a->blur == b->blur && a->shadow == b->shadow;
}

bool sameOptions(const ImageDrawOptions& a, const ImageDrawOptions& b) {
    return a.quality == b.quality && a.opacity == b.opacity && a.source == b.source;
}

bool samePaint(const DisplayRecord& a, const DisplayRecord& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&b](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, FillRecord>) {
                return x.rule == y.rule && x.paint == y.paint && x.path == y.path;
            } else if constexpr (std::is_same_v<T, StrokeRecord>) {
                return x.style == y.style && x.paint == y.paint && x.path == y.path;
            } else if constexpr (std::is_same_v<T, TextRecord>) {
                return x.text == y.text && x.origin == y.origin && x.paint == y.paint &&
                       (x.layout == y.layout || (x.layout && y.layout && x.layout->size() == y.layout->size()));
            } else if constexpr (std::is_same_v<T, ImageRecord>) {
                return x.bitmap == y.bitmap && x.destination == y.destination && sameOptions(x.options, y.options);
            } else if constexpr (std::is_same_v<T, CustomRecord>) {
                return false; // drawn by code: never known to be the same
            } else if constexpr (std::is_same_v<T, PushRecord>) {
                return x.transform == y.transform && x.clip == y.clip && sameLayer(x.layer, y.layer) && x.filter == y.filter;
            } else {
                return true;
            }
        },
        a);
}

bool intersects(const Rect& a, const Rect& b) {
    return a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
}

} // namespace

namespace {

// The records between the longest equal start and the longest equal end of two lists:
// [start, endA) of the first and [start, endB) of the second. None when both paint the same.
struct ChangedRange {
    std::size_t start = 0, endA = 0, endB = 0;
};

std::optional<ChangedRange> changedRange(const DisplayList& before, const DisplayList& after) {
    const auto& a = before.records;
    const auto& b = after.records;
    std::size_t start = 0;
    while (start < a.size() && start < b.size() && samePaint(a[start], b[start])) ++start;
    if (start == a.size() && start == b.size()) return std::nullopt;
    std::size_t endA = a.size(), endB = b.size();
    while (endA > start && endB > start && samePaint(a[endA - 1], b[endB - 1])) --endA, --endB;
    return ChangedRange{start, endA, endB};
}

} // namespace

std::optional<Rect> displayDamage(const DisplayList& before, const DisplayList& after) {
    const auto range = changedRange(before, after);
    if (!range) return std::nullopt;
    const auto [start, endA, endB] = *range;
    const auto boxesA = paintBoxes(before), boxesB = paintBoxes(after);
    std::optional<Rect> damage;
    for (std::size_t i = start; i < endA; ++i) damage = unite(damage, boxesA[i]);
    for (std::size_t i = start; i < endB; ++i) damage = unite(damage, boxesB[i]);
    return damage;
}

namespace {

bool sameKind(const DisplayRecord& a, const DisplayRecord& b) {
    return std::holds_alternative<PushRecord>(a) == std::holds_alternative<PushRecord>(b) &&
           std::holds_alternative<PopRecord>(a) == std::holds_alternative<PopRecord>(b);
}

// Adds `box`, merging it with every rectangle it overlaps (and those with each other).
void addRegion(std::vector<Rect>& regions, std::optional<Rect> box) {
    if (!box || box->width <= 0 || box->height <= 0) return;
    Rect merged = *box;
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = regions.begin(); it != regions.end(); ++it) {
            if (!intersects(*it, merged)) continue;
            merged = *unite(merged, *it);
            regions.erase(it);
            grew = true;
            break;
        }
    }
    regions.push_back(merged);
}

} // namespace

std::vector<Rect> displayDamageRegions(const DisplayList& before, const DisplayList& after) {
    const auto range = changedRange(before, after);
    if (!range) return {};
    const auto [start, endA, endB] = *range;
    const auto& a = before.records;
    const auto& b = after.records;
    const auto whole = [&] {
        std::vector<Rect> one;
        if (const auto damage = displayDamage(before, after)) one.push_back(*damage);
        return one;
    };
    // Records compared place by place need the same groups around them in both lists.
    if (endA - start != endB - start) return whole();
    for (std::size_t i = start; i < endA; ++i)
        if (!sameKind(a[i], b[i])) return whole();
    const auto boxesA = paintBoxes(before), boxesB = paintBoxes(after);
    std::vector<Rect> regions;
    for (std::size_t i = start; i < endA; ++i) {
        if (samePaint(a[i], b[i])) continue;
        // A changed group's push answers for the whole group in both lists.
        addRegion(regions, boxesA[i]);
        addRegion(regions, boxesB[i]);
        if (regions.size() > kMaxDamageRegions) return whole();
    }
    return regions;
}

void renderDisplayListInRegion(const DisplayList& list, Canvas& canvas, const Rect& region) {
    const auto boxes = paintBoxes(list);
    DisplayList culled;
    culled.records.reserve(list.records.size());
    int skipping = 0; // depth inside a group left out
    for (std::size_t i = 0; i < list.records.size(); ++i) {
        const DisplayRecord& record = list.records[i];
        const bool isPush = std::holds_alternative<PushRecord>(record);
        const bool isPop = std::holds_alternative<PopRecord>(record);
        if (skipping > 0) {
            if (isPush) ++skipping;
            if (isPop) --skipping;
            continue;
        }
        if (isPush && (!boxes[i] || !intersects(*boxes[i], region))) {
            skipping = 1;
            continue;
        }
        if (!isPush && !isPop && (!boxes[i] || !intersects(*boxes[i], region))) continue;
        culled.records.push_back(record);
    }
    renderDisplayList(culled, canvas);
}

} // namespace tessaly::platform
