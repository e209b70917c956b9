#include "Platform/UI/DisplayDamage.hpp"

#include "Platform/Graphics/TextLayout.hpp"
#include "Platform/UI/DisplayListInBoxes.hpp"
#include "Platform/UI/PathGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly::platform {

namespace {

std::optional<Rect> unite(const std::optional<Rect>& a, const std::optional<Rect>& b) {
    if (!a) return b;
    if (!b) return a;
    const double x = std::min(a->x, b->x), y = std::min(a->y, b->y);
    return Rect{x, y, std::max(a->maxX(), b->maxX()) - x, std::max(a->maxY(), b->maxY()) - y};
}

Rect grown(const Rect& r, double by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

int pointCount(Path::Verb verb) {
    switch (verb) {
    case Path::Verb::moveTo:
    case Path::Verb::lineTo: return 1;
    case Path::Verb::quadTo: return 2;
    case Path::Verb::cubicTo: return 3;
    case Path::Verb::close: return 0;
    }
    return 0;
}

// Calls `f(x0, y0, x1, y1)` with the box of each edge of `path` (its end points and control points).
template <typename F> void forEachEdgeBox(const Path& path, F&& f) {
    path.forEachSegment([&f](const Path::Element& e, Point, Point, double x0, double y0, double x1, double y1) {
        if (e.verb != Path::Verb::moveTo) f(x0, y0, x1, y1);
    });
}

// The same boxes as rectangles.
template <typename F> void forEachEdgeRect(const Path& path, F&& f) {
    forEachEdgeBox(path, [&f](double x0, double y0, double x1, double y1) { f(Rect{x0, y0, x1 - x0, y1 - y0}); });
}

bool isTranslation(const AffineTransform& t) { return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1; }

// Whether a filled path (in coordinates moved by `shift` from the window's) covers all of `area`
// (window coordinates) with its inside: the middle of the area is inside and no edge passes
// within it.
bool covers(const Path& path, Point shift, const Rect& area) {
    const Rect local{area.x - shift.x, area.y - shift.y, area.width, area.height};
    if (!pathContains(path, {local.midX(), local.midY()})) return false;
    bool crossed = false;
    forEachEdgeBox(path, [&](double x0, double y0, double x1, double y1) {
        // An edge along the area's border is fine; one reaching into it is not.
        crossed = crossed || (x0 < local.maxX() && local.x < x1 && y0 < local.maxY() && local.y < y1) ||
                  (x0 == x1 && local.x < x0 && x0 < local.maxX() && y0 < local.maxY() && local.y < y1) ||
                  (y0 == y1 && local.y < y0 && y0 < local.maxY() && x0 < local.maxX() && local.x < x1);
    });
    return !crossed;
}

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
                // Drawn by code: the same only where its maker says so.
                return x.identity && x.identity == y.identity && x.bounds == y.bounds &&
                       x.backdropReach == y.backdropReach;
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

// Each enclosing group first spreads what is drawn in it by its layer's blur and shadow, then keeps it
// inside its clip (a layer is composited under the clip of its own group): content scrolled out
// of a clipping view paints nowhere.
PaintBoxes paintBoxes(const DisplayList& list) {
    struct Group {
        std::size_t push;
        AffineTransform transform;
        double grow = 0;                // how far this group's layer spreads what is drawn in it
        std::optional<Rect> clip;       // this group's own clip, window coordinates
        std::optional<Rect> box;
    };
    PaintBoxes boxes(list.records.size());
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
    return displayDamage(before, after, paintBoxes(before), paintBoxes(after));
}

namespace {

// Where an unchanged record that reads the drawing under it (a material) looks, in window
// coordinates; none for any other record.
std::optional<Rect> backdropRead(const DisplayRecord& record, const std::optional<Rect>& box) {
    const auto* custom = std::get_if<CustomRecord>(&record);
    if (!custom || !custom->backdropReach || !box) return std::nullopt;
    return grown(*box, std::max(0.0, *custom->backdropReach));
}

} // namespace

std::optional<Rect> displayDamage(const DisplayList& before, const DisplayList& after, const PaintBoxes& boxesA,
                                  const PaintBoxes& boxesB) {
    const auto range = changedRange(before, after);
    if (!range) return std::nullopt;
    const auto [start, endA, endB] = *range;
    std::optional<Rect> damage;
    for (std::size_t i = start; i < endA; ++i) damage = unite(damage, boxesA[i]);
    for (std::size_t i = start; i < endB; ++i) damage = unite(damage, boxesB[i]);
    // A material drawn after the change, over it, shows it blurred: all of it changes.
    for (std::size_t i = endB, j = endA; i < after.records.size() && damage; ++i, ++j)
        if (const auto read = backdropRead(after.records[i], boxesB[i]); read && intersects(*read, *damage))
            damage = unite(unite(damage, boxesB[i]), boxesA[j]);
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

// Adds `box` to rectangles that may overlap one another: it is merged with a rectangle it meets
// only where their union covers little more than the two do, so that a thin strip across a wide
// band (a scroll indicator crossing the rows at an end of a scroll view) is redrawn as a strip.
void addRegionSparsely(std::vector<Rect>& regions, std::optional<Rect> box) {
    if (!box || box->width <= 0 || box->height <= 0) return;
    const auto area = [](const Rect& r) { return r.width * r.height; };
    Rect merged = *box;
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = regions.begin(); it != regions.end(); ++it) {
            // Rectangles that only touch are merged too where they make one (a band and the rows
            // along it).
            const bool meet = merged.x <= it->maxX() && it->x <= merged.maxX() && merged.y <= it->maxY() && it->y <= merged.maxY();
            if (!meet) continue;
            const auto common = intersection(merged, *it);
            const Rect both = *unite(merged, *it);
            if (area(both) > 1.25 * (area(merged) + area(*it) - (common ? area(*common) : 0))) continue;
            merged = both;
            regions.erase(it);
            grew = true;
            break;
        }
    }
    regions.push_back(merged);
}

} // namespace

std::vector<Rect> displayDamageRegions(const DisplayList& before, const DisplayList& after) {
    return displayDamageRegions(before, after, paintBoxes(before), paintBoxes(after));
}

std::vector<Rect> displayDamageRegions(const DisplayList& before, const DisplayList& after, const PaintBoxes& boxesA,
                                       const PaintBoxes& boxesB) {
    const auto range = changedRange(before, after);
    if (!range) return {};
    const auto [start, endA, endB] = *range;
    const auto& a = before.records;
    const auto& b = after.records;
    const auto whole = [&] {
        std::vector<Rect> one;
        if (const auto damage = displayDamage(before, after, boxesA, boxesB)) one.push_back(*damage);
        return one;
    };
    // Records compared place by place need the same groups around them in both lists.
    if (endA - start != endB - start) return whole();
    for (std::size_t i = start; i < endA; ++i)
        if (!sameKind(a[i], b[i])) return whole();
    std::vector<Rect> regions;
    // A material over a change shows it blurred: all of it changes.
    const auto readsChange = [&](std::size_t i) {
        const auto read = backdropRead(b[i], boxesB[i]);
        return read && std::any_of(regions.begin(), regions.end(), [&](const Rect& r) { return intersects(r, *read); });
    };
    for (std::size_t i = start; i < a.size(); ++i) {
        // Past the changed records only materials over them can paint differently.
        if (i >= endA && !std::holds_alternative<CustomRecord>(b[i])) continue;
        if (samePaint(a[i], b[i]) && !readsChange(i)) continue;
        // A changed group's push answers for the whole group in both lists.
        addRegion(regions, boxesA[i]);
        addRegion(regions, boxesB[i]);
        if (regions.size() > kMaxDamageRegions) return whole();
    }
    return regions;
}

void renderDisplayListInRegion(const DisplayList& list, Canvas& canvas, const Rect& region) {
    renderDisplayListInRegion(list, paintBoxes(list), canvas, region, nullptr);
}

void renderDisplayListInRegion(const DisplayList& list, const PaintBoxes& boxes, Canvas& canvas, const Rect& region,
                               SampledPictures* samples, std::size_t from, std::size_t to) {
    const auto& records = list.records;
    to = std::min(to, records.size());
    std::vector<RecordPlay> plays(records.size(), RecordPlay::skip);
    // Open groups: where each push is, its transform, how far the layers around spread what is
    // drawn in it (blurs, shadows), and whether anything in it is played.
    struct Group {
        std::size_t push;
        AffineTransform transform;
        double spread = 0;
        bool played = false;
    };
    std::vector<Group> groups{{records.size(), {}, 0, false}};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const DisplayRecord& record = records[i];
        if (const auto* push = std::get_if<PushRecord>(&record)) {
            // Past its pop when nothing in it reaches the region or it lies outside [from, to).
            const auto skipGroup = [&] {
                for (int depth = 1; depth > 0 && i + 1 < records.size();) {
                    const auto& inner = records[++i];
                    depth += std::holds_alternative<PushRecord>(inner) ? 1 : std::holds_alternative<PopRecord>(inner) ? -1 : 0;
                }
            };
            if (!boxes[i] || !intersects(*boxes[i], region) || i >= to) {
                skipGroup();
                continue;
            }
            if (i < from) {
                const std::size_t open = i;
                skipGroup();
                if (i < from) continue; // closed before `from`
                i = open;               // around `from`: kept for its settings
            }
            const Group& outer = groups.back();
            groups.push_back({i, push->transform ? push->transform->concatenated(outer.transform) : outer.transform,
                              outer.spread + spreadOf(push->layer), false});
            continue;
        }
        if (std::holds_alternative<PopRecord>(record)) {
            if (groups.size() == 1) continue;
            const Group group = groups.back();
            groups.pop_back();
            if (!group.played) continue;
            groups.back().played = true;
            plays[i] = RecordPlay::play;
            // A clip around all of the region (a panel's rounded shape around a band inside it)
            // changes no pixel there, and a canvas clipped to a curve costs a mask each draw.
            const auto& push = std::get<PushRecord>(records[group.push]);
            const AffineTransform& t = group.transform;
            const bool idle = push.clip && !push.filter && isTranslation(t) && covers(*push.clip, {t.tx, t.ty}, region);
            plays[group.push] = idle ? RecordPlay::playUnclipped : RecordPlay::play;
            continue;
        }
        if (i < from || i >= to || !boxes[i] || !intersects(*boxes[i], region)) continue;
        if (const auto* stroke = std::get_if<StrokeRecord>(&record)) {
            // An outline paints only along its edges (and what a layer around spreads from them): a
            // region inside a frame's border misses it.
            const Group& group = groups.back();
            bool touches = false;
            forEachEdgeRect(stroke->path, [&](const Rect& edge) {
                const Rect box = grown(group.transform.boundingBox(grown(edge, stroke->style.width * 2)), group.spread);
                touches = touches || intersects(box, region);
            });
            if (!touches) continue;
        }
        plays[i] = RecordPlay::play;
        groups.back().played = true;
    }
    renderDisplayListInBoxes(list, canvas, plays, boxes, samples);
}

// ---- scroll redraws ------------------------------------------------------------------------

namespace {

// Positions worked out along different sums of frames agree to far better than this.
constexpr double kSame = 1e-6;

bool near(double a, double b) { return std::abs(a - b) <= kSame; }
bool near(Point a, Point b) { return near(a.x, b.x) && near(a.y, b.y); }
Point moved(Point p, Point by) { return {p.x + by.x, p.y + by.y}; }
Rect moved(const Rect& r, Point by) { return {r.x + by.x, r.y + by.y, r.width, r.height}; }

bool sameMoved(const Path& a, const Path& b, Point by) {
    const auto& x = a.elements();
    const auto& y = b.elements();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].verb != y[i].verb) return false;
        for (int k = 0; k < pointCount(x[i].verb); ++k)
            if (!near(moved(x[i].points[k], by), y[i].points[k])) return false;
    }
    return true;
}

bool sameMoved(const Paint& a, const Paint& b, Point by) {
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<LinearGradient>(&a)) {
        const auto& y = std::get<LinearGradient>(b);
        return x->stops == y.stops && near(moved(x->start, by), y.start) && near(moved(x->end, by), y.end);
    }
    if (const auto* x = std::get_if<RadialGradient>(&a)) {
        const auto& y = std::get<RadialGradient>(b);
        return x->stops == y.stops && x->startRadius == y.startRadius && x->endRadius == y.endRadius &&
               near(moved(x->startCenter, by), y.startCenter) && near(moved(x->endCenter, by), y.endCenter);
    }
    if (const auto* x = std::get_if<ConicGradient>(&a)) {
        const auto& y = std::get<ConicGradient>(b);
        return x->stops == y.stops && x->startAngle == y.startAngle && near(moved(x->center, by), y.center);
    }
    return a == b;
}

// Whether record `b` is record `a` moved by `by` (a transform moved along: the same turn or
// scale about a point moved by `by`).
bool sameMoved(const DisplayRecord& a, const DisplayRecord& b, Point by) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&b, by](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, FillRecord>) {
                return x.rule == y.rule && sameMoved(x.paint, y.paint, by) && sameMoved(x.path, y.path, by);
            } else if constexpr (std::is_same_v<T, StrokeRecord>) {
                return x.style == y.style && sameMoved(x.paint, y.paint, by) && sameMoved(x.path, y.path, by);
            } else if constexpr (std::is_same_v<T, TextRecord>) {
                return x.text == y.text && near(moved(x.origin, by), y.origin) && sameMoved(x.paint, y.paint, by) &&
                       (x.layout == y.layout || (x.layout && y.layout && x.layout->size() == y.layout->size()));
            } else if constexpr (std::is_same_v<T, ImageRecord>) {
                const Rect d = moved(x.destination, by);
                return x.bitmap == y.bitmap && sameOptions(x.options, y.options) && near(d.x, y.destination.x) &&
                       near(d.y, y.destination.y) && near(d.width, y.destination.width) &&
                       near(d.height, y.destination.height);
            } else if constexpr (std::is_same_v<T, CustomRecord>) {
                return false;
            } else if constexpr (std::is_same_v<T, PushRecord>) {
                if (x.transform.has_value() != y.transform.has_value()) return false;
                if (x.transform) {
                    const AffineTransform& t = *x.transform;
                    const AffineTransform& u = *y.transform;
                    if (t.a != u.a || t.b != u.b || t.c != u.c || t.d != u.d) return false;
                    const double tx = t.tx - t.a * by.x - t.c * by.y + by.x;
                    const double ty = t.ty - t.b * by.x - t.d * by.y + by.y;
                    if (!near(tx, u.tx) || !near(ty, u.ty)) return false;
                }
                if (x.clip.has_value() != y.clip.has_value() || (x.clip && !sameMoved(*x.clip, *y.clip, by))) return false;
                if (x.contentOffset.has_value() != y.contentOffset.has_value() ||
                    (x.contentOffset && !near(*x.contentOffset, *y.contentOffset)))
                    return false;
                return sameLayer(x.layer, y.layer) && x.filter == y.filter;
            } else {
                return true;
            }
        },
        a);
}



// How far, in device pixels, the canvas's shadow blur of `sigma` pixels carries a shape's alpha.
int blurReachPixels(double sigma) {
    if (sigma <= 0.2) return 0;
    int boxWidth = int(std::floor(sigma * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5));
    if (boxWidth % 2 == 0) ++boxWidth;
    return 3 * (boxWidth / 2);
}

// For each push, the index of the pop that closes it (the list's size when none does).
std::vector<std::size_t> closingPops(const DisplayList& list) {
    std::vector<std::size_t> pops(list.records.size(), list.records.size());
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < list.records.size(); ++i) {
        if (std::holds_alternative<PushRecord>(list.records[i])) open.push_back(i);
        if (std::holds_alternative<PopRecord>(list.records[i]) && !open.empty()) {
            pops[open.back()] = i;
            open.pop_back();
        }
    }
    return pops;
}

// A group casting the shadow of the one filled shape it holds (drawn as that shape with a shadow).
bool isShadowedFillGroup(const DisplayList& list, std::size_t index) {
    const auto* push = std::get_if<PushRecord>(&list.records[index]);
    if (!push || !push->layer || push->filter || !push->layer->shadow || index + 2 >= list.records.size()) return false;
    const LayerOptions& layer = *push->layer;
    return layer.opacity == 1 && layer.blendMode == BlendMode::normal && layer.blur == 0 &&
           std::holds_alternative<FillRecord>(list.records[index + 1]) &&
           std::holds_alternative<PopRecord>(list.records[index + 2]);
}

// The transform of the group a walk through a list is in: a push enters its group, a pop leaves it.
class TransformWalk {
public:
    explicit TransformWalk(std::vector<AffineTransform> open = {}) : mOpen(std::move(open)) {
        if (mOpen.empty()) mOpen.emplace_back();
    }
    void follow(const DisplayRecord& record) {
        if (const auto* push = std::get_if<PushRecord>(&record))
            mOpen.push_back(push->transform ? push->transform->concatenated(mOpen.back()) : mOpen.back());
        else if (std::holds_alternative<PopRecord>(record))
            leave();
    }
    void leave() {
        if (mOpen.size() > 1) mOpen.pop_back();
    }
    const AffineTransform& current() const { return mOpen.back(); }

private:
    std::vector<AffineTransform> mOpen;
};

bool castsBlur(const PushRecord& push) {
    return push.filter || (push.layer && (push.layer->blur > 0 || push.layer->shadow));
}

} // namespace

std::optional<ScrollRedraw> planScrollRedraw(const DisplayList& before, const DisplayList& after,
                                             const AffineTransform& toPixels) {
    return planScrollRedraw(before, after, paintBoxes(before), paintBoxes(after), toPixels);
}

std::optional<ScrollRedraw> planScrollRedraw(const DisplayList& before, const DisplayList& after,
                                             const PaintBoxes& boxesA, const PaintBoxes& boxesB,
                                             const AffineTransform& toPixels) {
    const auto& a = before.records;
    const auto& b = after.records;
    if (a.empty() || b.empty()) return std::nullopt;
    // Device pixels: an upright scale, whole pixels apart.
    const double scale = toPixels.a;
    if (toPixels.b != 0 || toPixels.c != 0 || scale <= 0 || toPixels.d != scale ||
        toPixels.tx != std::round(toPixels.tx) || toPixels.ty != std::round(toPixels.ty))
        return std::nullopt;

    // The one scroll view whose content moved; every record outside its content keeps its place
    // in the list. The content may gain or lose records (a lazy container records only what is
    // near the visible rectangle).
    const auto movedScroll = [](const DisplayRecord& x, const DisplayRecord& y) {
        const auto* pa = std::get_if<PushRecord>(&x);
        const auto* pb = std::get_if<PushRecord>(&y);
        return pa && pb && pa->contentOffset && pb->contentOffset && !near(*pa->contentOffset, *pb->contentOffset);
    };
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()) && !found; ++i) {
        if (a[i].index() != b[i].index()) return std::nullopt;
        if (movedScroll(a[i], b[i])) found = i;
    }
    if (!found) return std::nullopt;
    const auto pops = closingPops(after);
    const std::size_t open = *found, close = pops[open], closeA = closingPops(before)[open];
    if (close >= b.size() || closeA >= a.size() || b.size() - close != a.size() - closeA || !samePaint(a[open], b[open]))
        return std::nullopt;
    // The record of `before` in the place of `after`'s record i past the content.
    const auto beforeIndex = [&](std::size_t i) { return i - close + closeA; };
    for (std::size_t i = close; i < b.size(); ++i)
        if (a[beforeIndex(i)].index() != b[i].index() || movedScroll(a[beforeIndex(i)], b[i])) return std::nullopt;
    const auto& push = std::get<PushRecord>(b[open]);
    const Point by{push.contentOffset->x - std::get<PushRecord>(a[open]).contentOffset->x,
                   push.contentOffset->y - std::get<PushRecord>(a[open]).contentOffset->y};
    const double dxExact = by.x * scale, dyExact = by.y * scale;
    const int dx = int(std::lround(dxExact)), dy = int(std::lround(dyExact));
    if (!near(dxExact, dx) || !near(dyExact, dy) || !push.clip) return std::nullopt;

    // The scroll view's visible rectangle: its clip, within the clips around it, under nothing
    // but moves, outside any blur.
    struct Group {
        AffineTransform transform;
        std::optional<Rect> clip;
    };
    std::vector<Group> groups{{}};
    for (std::size_t i = 0; i <= open; ++i) {
        if (const auto* p = std::get_if<PushRecord>(&b[i])) {
            if (castsBlur(*p) && pops[i] > open) return std::nullopt;
            const AffineTransform inner = p->transform ? p->transform->concatenated(groups.back().transform) : groups.back().transform;
            std::optional<Rect> clip = groups.back().clip;
            if (p->clip) clip = clip ? intersection(clip, inner.boundingBox(p->clip->controlBounds()))
                                     : std::optional(inner.boundingBox(p->clip->controlBounds()));
            if (p->clip && !clip) return std::nullopt; // clipped away
            groups.push_back({inner, clip});
        } else if (std::holds_alternative<PopRecord>(b[i]) && groups.size() > 1) {
            groups.pop_back();
        }
    }
    if (!isTranslation(groups.back().transform) || !groups.back().clip) return std::nullopt;
    const Rect visible = *groups.back().clip;

    // Its whole device pixels, and the part of them that still shows content after the move.
    const Rect device = toPixels.boundingBox(visible);
    const int x0 = int(std::ceil(device.x - kSame)), y0 = int(std::ceil(device.y - kSame));
    const int x1 = int(std::floor(device.maxX() + kSame)), y1 = int(std::floor(device.maxY() + kSame));
    // A move as long as the rectangle or longer (a fling) keeps no pixel in sight: nothing is
    // moved and the whole rectangle is drawn, over the even colour where there is one, so that
    // what lies under the scroll view is not drawn again either.
    const bool jumped = x1 - x0 <= std::abs(dx) || y1 - y0 <= std::abs(dy);
    const auto toPoints = [&](double left, double top, double right, double bottom) {
        return Rect{(left - toPixels.tx) / scale, (top - toPixels.ty) / scale, (right - left) / scale, (bottom - top) / scale};
    };

    std::vector<Rect> regions;
    const auto redraw = [&](const std::optional<Rect>& box) { addRegionSparsely(regions, intersection(box, visible)); };
    // What is drawn over the scroll view moved with the pixels under it: drawn again there too.
    const auto redrawOver = [&](const std::optional<Rect>& box) {
        redraw(box);
        if (box) redraw(moved(*box, by));
    };
    const auto touches = [&](const std::optional<Rect>& box) { return box && intersects(*box, visible); };

    // Records drawn before the scroll view: under the visible rectangle, one colour throughout
    // (what moves keeps what lies under it), and the same as before.
    for (std::size_t i = 0; i < open; ++i) {
        if (samePaint(a[i], b[i])) continue;
        if (touches(boxesA[i]) || touches(boxesB[i])) return std::nullopt;
        addRegionSparsely(regions, boxesA[i]);
        addRegionSparsely(regions, boxesB[i]);
    }
    // Near its rounded corners a background shape (or the shadow under it) is not even: rows (or
    // columns) along either end of the rectangle may be left out of the even part, and drawn
    // again, with the rows the move brings there. Each end has its own depth, in device pixels.
    const bool vertical = dx == 0;
    int insetStart = 0, insetEnd = 0;
    const auto insetRect = [&](int start, int end) {
        const double from = start / scale, to = end / scale;
        return vertical ? Rect{visible.x, visible.y + from, visible.width, visible.height - from - to}
                        : Rect{visible.x + from, visible.y, visible.width - from - to, visible.height};
    };
    // Raises the insets to the least ones (a few dozen pixels at most) for which `even(part)`
    // holds: the least even depth at both ends, then each end back as far as it stays even.
    // False when none is.
    const auto fitInset = [&](const auto& even) {
        for (int both = 0; both <= 64; ++both) {
            int start = std::max(insetStart, both), end = std::max(insetEnd, both);
            const Rect part = insetRect(start, end);
            if (part.width <= 0 || part.height <= 0) return false;
            if (!even(part)) continue;
            while (start > insetStart && even(insetRect(start - 1, end))) --start;
            while (end > insetEnd && even(insetRect(start, end - 1))) --end;
            insetStart = start;
            insetEnd = end;
            return true;
        }
        return false;
    };
    TransformWalk transforms;
    for (std::size_t i = 0; i < open; ++i) {
        const DisplayRecord& record = b[i];
        transforms.follow(record);
        if (const auto* p = std::get_if<PushRecord>(&record)) {
            // The groups around the scroll view clip it already (the visible rectangle is within).
            if (!touches(boxesB[i]) || pops[i] > open) continue;
            const AffineTransform& t = transforms.current();
            if (isShadowedFillGroup(after, i)) {
                // The shadow under the rectangle is even when the shape covers the rectangle moved
                // back by the shadow's offset and widened by the blur's reach.
                const auto& fill = std::get<FillRecord>(b[i + 1]);
                const Shadow& shadow = *p->layer->shadow;
                const double reach = (blurReachPixels(shadow.blur / 2 * scale) + 1.5) / scale;
                const auto even = [&](const Rect& part) {
                    const Rect cast{part.x - shadow.offset.x - reach, part.y - shadow.offset.y - reach,
                                    part.width + 2 * reach, part.height + 2 * reach};
                    return covers(fill.path, {t.tx, t.ty}, cast) && covers(fill.path, {t.tx, t.ty}, grown(part, 1.5 / scale));
                };
                if (!isTranslation(t) || !std::holds_alternative<Color>(fill.paint) || !fitInset(even))
                    return std::nullopt;
                i += 2;
                transforms.leave();
                continue;
            }
            if (castsBlur(*p)) return std::nullopt;
            if (p->clip && (!isTranslation(t) || !fitInset([&](const Rect& part) {
                                return covers(*p->clip, {t.tx, t.ty}, grown(part, 1.5 / scale));
                            })))
                return std::nullopt;
            continue;
        }
        if (std::holds_alternative<PopRecord>(record) || !touches(boxesB[i])) continue;
        const auto* fill = std::get_if<FillRecord>(&record);
        const AffineTransform& t = transforms.current();
        if (!fill || !std::holds_alternative<Color>(fill->paint) || !isTranslation(t) ||
            !fitInset([&](const Rect& part) { return covers(fill->path, {t.tx, t.ty}, grown(part, 1.5 / scale)); }))
            return std::nullopt;
    }
    const double startDepth = insetStart / scale, endDepth = insetEnd / scale;
    const Rect ends[] = {vertical ? Rect{visible.x, visible.y, visible.width, startDepth} : Rect{visible.x, visible.y, startDepth, visible.height},
                         vertical ? Rect{visible.x, visible.maxY() - endDepth, visible.width, endDepth}
                                  : Rect{visible.maxX() - endDepth, visible.y, endDepth, visible.height}};
    for (const Rect& end : ends) {
        redraw(end);
        redraw(moved(end, by));
    }

    // The content: records that moved along keep their pixels; any other is drawn again where it
    // was (moved along with the pixels) and where it is now. Blurs and shadows of groups are
    // worked out from what lies within the clip, so one in sight has to be drawn whole each time.
    // Pictures sampled at a scale may not give the same pixels moved: they are drawn again too.
    // The content lists are walked side by side, pairing records alike (moved). Where they differ,
    // a run of whole groups gone from the first list (a row that left the top of a lazy list, its
    // nodes given to the row that came at the bottom) or new in the second (a row come in at the
    // top) is looked for, so that what follows it still pairs with its own records; else the two
    // records differ in place. Records unpaired are drawn again where they were (moved along) and
    // where they are.
    const std::size_t beginA = open + 1, beginB = open + 1;
    // Whether `list`'s records from `from` pair with the other list's from `other` for a few
    // records (or to the end of either).
    constexpr std::size_t kConfirm = 4;
    const auto runsAlike = [&](std::size_t ia, std::size_t ib) {
        for (std::size_t k = 0; k < kConfirm && ia + k < closeA && ib + k < close; ++k)
            if (a[ia + k].index() != b[ib + k].index() || !sameMoved(a[ia + k], b[ib + k], by)) return false;
        return true;
    };
    // The length of a run of whole groups (and records between) of `list` from `from` after which
    // the records pair again with `other`'s from `at`; none within reach.
    constexpr std::size_t kSearch = 512;
    const auto skipTo = [&](const std::vector<DisplayRecord>& list, std::size_t from, std::size_t end,
                            bool listIsA, std::size_t at) -> std::optional<std::size_t> {
        int depth = 0;
        for (std::size_t k = from; k < end && k - from < kSearch; ++k) {
            if (std::holds_alternative<PushRecord>(list[k])) ++depth;
            else if (std::holds_alternative<PopRecord>(list[k]) && --depth < 0) return std::nullopt;
            if (depth != 0 || k + 1 >= end) continue;
            if (listIsA ? runsAlike(k + 1, at) : runsAlike(at, k + 1)) return k + 1 - from;
        }
        return std::nullopt;
    };
    TransformWalk inside({groups.back().transform.concatenated(toPixels)});
    std::size_t ia = beginA;
    const auto blurs = [&](std::size_t i) {
        const auto* p = std::get_if<PushRecord>(&b[i]);
        return p && castsBlur(*p) && !isShadowedFillGroup(after, i) && touches(boxesB[i]);
    };
    const auto same = [&](std::size_t j, std::size_t i) { return a[j].index() == b[i].index() && sameMoved(a[j], b[i], by); };
    for (std::size_t i = beginB; i < close && jumped; ++i)
        if (blurs(i)) return std::nullopt;
    for (std::size_t i = beginB; i < close && !jumped; ++i) {
        if (blurs(i)) return std::nullopt;
        inside.follow(b[i]);
        if (ia < closeA && !same(ia, i)) {
            if (const auto gone = skipTo(a, ia, closeA, true, i)) {
                for (std::size_t j = ia; j < ia + *gone; ++j)
                    if (boxesA[j]) redraw(moved(*boxesA[j], by));
                ia += *gone; // a[ia] now pairs with b[i]
            } else if (const auto added = skipTo(b, i, close, false, ia)) {
                redraw(boxesB[i]);
                for (std::size_t j = i + 1; j < i + *added; ++j) {
                    if (blurs(j)) return std::nullopt;
                    inside.follow(b[j]);
                    redraw(boxesB[j]);
                }
                i += *added - 1; // the next record pairs with a[ia]
                continue;
            }
        }
        if (ia < closeA && same(ia, i)) {
            // A picture sampled at a scale may not give the same pixels moved: drawn again.
            if (const auto* image = std::get_if<ImageRecord>(&b[i]); image && !drawsSameMovedByWholePixels(*image, inside.current())) {
                if (boxesA[ia]) redraw(moved(*boxesA[ia], by));
                redraw(boxesB[i]);
            }
            ++ia;
            continue;
        }
        // Different in place (or past the end of the first list).
        if (ia < closeA) {
            if (boxesA[ia]) redraw(moved(*boxesA[ia], by));
            ++ia;
        }
        redraw(boxesB[i]);
    }
    for (; ia < closeA && !jumped; ++ia)
        if (boxesA[ia]) redraw(moved(*boxesA[ia], by));

    // Records drawn after the scroll view (overlays, a frame's border): drawn again wherever they
    // paint over the visible rectangle; a stroke paints only along its edges.
    std::vector<AffineTransform> outer;
    for (std::size_t g = 0; g + 1 < groups.size(); ++g) outer.push_back(groups[g].transform);
    TransformWalk later(std::move(outer));
    for (std::size_t i = close + 1; i < b.size(); ++i) {
        const DisplayRecord& record = b[i];
        if (const std::size_t j = beforeIndex(i); !samePaint(a[j], record)) {
            addRegionSparsely(regions, boxesA[j]);
            addRegionSparsely(regions, boxesB[i]);
            if (boxesA[j]) redraw(moved(*boxesA[j], by));
        }
        later.follow(record);
        if (const auto* p = std::get_if<PushRecord>(&record)) {
            if (castsBlur(*p) && !isShadowedFillGroup(after, i) && touches(boxesB[i])) return std::nullopt;
            continue;
        }
        // A material that sees the moved content blurs it into all of its shape.
        if (const auto read = backdropRead(record, boxesB[i]); read && intersects(*read, visible)) {
            addRegionSparsely(regions, boxesB[i]);
            continue;
        }
        if (std::holds_alternative<PopRecord>(record) || !touches(boxesB[i])) continue;
        const auto* stroke = std::get_if<StrokeRecord>(&record);
        if (!stroke) {
            redrawOver(boxesB[i]);
            continue;
        }
        // Each edge's box, widened by the stroke; within the box the whole record could reach.
        forEachEdgeRect(stroke->path, [&](const Rect& edge) {
            redrawOver(intersection(later.current().boundingBox(grown(edge, stroke->style.width * 2)), boxesB[i]));
        });
    }

    // The band the move uncovers and the rectangle's partly covered edge pixels.
    const int keptTop = std::max(y0, y0 + dy), keptBottom = std::min(y1, y1 + dy);
    const int keptLeft = std::max(x0, x0 + dx), keptRight = std::min(x1, x1 + dx);
    if (jumped) addRegionSparsely(regions, toPoints(x0, y0, x1, y1));
    else if (dy > 0) addRegionSparsely(regions, toPoints(x0, y0, x1, keptTop));
    else if (dy < 0) addRegionSparsely(regions, toPoints(x0, keptBottom, x1, y1));
    if (!jumped && dx > 0) addRegionSparsely(regions, toPoints(x0, y0, keptLeft, y1));
    if (!jumped && dx < 0) addRegionSparsely(regions, toPoints(keptRight, y0, x1, y1));
    if (device.y < y0) addRegionSparsely(regions, toPoints(std::floor(device.x), std::floor(device.y), std::ceil(device.maxX()), y0));
    if (device.maxY() > y1) addRegionSparsely(regions, toPoints(std::floor(device.x), y1, std::ceil(device.maxX()), std::ceil(device.maxY())));
    if (device.x < x0) addRegionSparsely(regions, toPoints(std::floor(device.x), y0, x0, y1));
    if (device.maxX() > x1) addRegionSparsely(regions, toPoints(x1, y0, std::ceil(device.maxX()), y1));

    // Everything drawn before the scroll view is even over the inset part; it may stand for those
    // records unless a group around the scroll view composites them with its content as a layer.
    bool layered = false;
    for (std::size_t i = 0; i < open; ++i)
        if (const auto* p = std::get_if<PushRecord>(&b[i]); p && pops[i] > open && (p->layer || p->filter)) layered = true;
    std::optional<Rect> even;
    if (!layered) even = insetRect(insetStart, insetEnd);
    if (jumped) return ScrollRedraw{.x = x0, .y = y0, .regions = std::move(regions), .even = even, .content = open};
    return ScrollRedraw{.x = x0, .y = y0, .width = x1 - x0, .height = y1 - y0, .dx = dx, .dy = dy,
                        .regions = std::move(regions), .even = even, .content = open};
}

} // namespace tessaly::platform
