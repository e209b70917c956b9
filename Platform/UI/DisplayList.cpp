#include "Platform/UI/DisplayList.hpp"

#include "Platform/Foundation/Verify.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

std::vector<std::string> DisplayList::texts() const {
    std::vector<std::string> texts;
    for (const auto& record : records)
        if (const auto* text = std::get_if<TextRecord>(&record)) texts.push_back(text->text);
    return texts;
}

namespace {

Rect unite(const std::optional<Rect>& a, const Rect& b) {
    if (!a) return b;
    const double x = std::min(a->x, b.x), y = std::min(a->y, b.y);
    return {x, y, std::max(a->maxX(), b.maxX()) - x, std::max(a->maxY(), b.maxY()) - y};
}

Rect transformedBox(const Rect& r, const AffineTransform& t) {
    const Point corners[] = {t.apply({r.x, r.y}), t.apply({r.maxX(), r.y}), t.apply({r.x, r.maxY()}),
                             t.apply({r.maxX(), r.maxY()})};
    double x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// How far a layer's blur and shadow reach beyond what is drawn in it.
Rect spread(Rect r, const LayerOptions& layer) {
    double grow = layer.blur * 1.5;
    if (layer.shadow)
        grow = std::max(grow, layer.shadow->blur * 1.5 + std::max(std::abs(layer.shadow->offset.x),
                                                                  std::abs(layer.shadow->offset.y)));
    return {r.x - grow, r.y - grow, r.width + 2 * grow, r.height + 2 * grow};
}

} // namespace

std::optional<Rect> DisplayList::bounds(std::size_t from) const {
    struct Group {
        AffineTransform transform;
        std::optional<LayerOptions> layer;
        std::optional<Rect> box;
    };
    std::vector<Group> groups{{}};
    auto add = [&](const Rect& r) { groups.back().box = unite(groups.back().box, transformedBox(r, groups.back().transform)); };
    for (std::size_t i = from; i < records.size(); ++i) {
        std::visit(
            [&](const auto& r) {
                using T = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<T, FillRecord>) {
                    add(r.path.controlBounds());
                } else if constexpr (std::is_same_v<T, StrokeRecord>) {
                    const double w = r.style.width * 2;
                    const Rect b = r.path.controlBounds();
                    add({b.x - w, b.y - w, b.width + 2 * w, b.height + 2 * w});
                } else if constexpr (std::is_same_v<T, TextRecord>) {
                    const Rect ink = r.layout->inkBounds();
                    const Size size = r.layout->size();
                    add(unite(Rect{r.origin.x + ink.x, r.origin.y + ink.y, ink.width, ink.height},
                              Rect{r.origin.x, r.origin.y, size.width, size.height}));
                } else if constexpr (std::is_same_v<T, ImageRecord>) {
                    add(r.destination);
                } else if constexpr (std::is_same_v<T, CustomRecord>) {
                    add(r.bounds);
                } else if constexpr (std::is_same_v<T, PushRecord>) {
                    const AffineTransform inner =
                        r.transform ? r.transform->concatenated(groups.back().transform) : groups.back().transform;
                    groups.push_back({inner, r.layer, std::nullopt});
                } else {
                    if (groups.size() == 1) return;
                    Group group = groups.back();
                    groups.pop_back();
                    if (!group.box) return;
                    const Rect box = group.layer ? spread(*group.box, *group.layer) : *group.box;
                    groups.back().box = unite(groups.back().box, box);
                }
            },
            records[i]);
    }
    return groups.front().box;
}

void renderDisplayList(const DisplayList& list, Canvas& canvas) {
    // Each push remembers whether it opened a layer, so its pop closes exactly what it opened.
    std::vector<bool> openLayers;
    for (const auto& record : list.records) {
        std::visit(
            [&](const auto& r) {
                using T = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<T, FillRecord>) {
                    canvas.fillPath(r.path, r.paint, r.rule);
                } else if constexpr (std::is_same_v<T, StrokeRecord>) {
                    canvas.strokePath(r.path, r.paint, r.style);
                } else if constexpr (std::is_same_v<T, TextRecord>) {
                    canvas.drawText(*r.layout, r.origin, r.paint);
                } else if constexpr (std::is_same_v<T, ImageRecord>) {
                    canvas.drawBitmap(*r.bitmap, r.destination, r.options);
                } else if constexpr (std::is_same_v<T, CustomRecord>) {
                    canvas.save();
                    canvas.translate(r.bounds.x, r.bounds.y);
                    canvas.clipToRect({0, 0, r.bounds.width, r.bounds.height});
                    r.draw(canvas, r.bounds.size());
                    canvas.restore();
                } else if constexpr (std::is_same_v<T, PushRecord>) {
                    canvas.save();
                    if (r.transform) canvas.concatenate(*r.transform);
                    if (r.clip) canvas.clip(*r.clip);
                    if (r.layer) canvas.beginLayer(*r.layer);
                    openLayers.push_back(r.layer.has_value());
                } else {
                    verify(!openLayers.empty(), "a display list pops more than it pushed");
                    if (openLayers.back()) canvas.endLayer();
                    openLayers.pop_back();
                    canvas.restore();
                }
            },
            record);
    }
    verify(openLayers.empty(), "a display list leaves a group open");
}

} // namespace tessaly::platform
