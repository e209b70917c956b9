#include "Platform/UI/DisplayList.hpp"
#include "Platform/UI/DisplayListInBoxes.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Graphics/Resample.hpp"
#include "Platform/Graphics/SampledPictures.hpp"
#include "Platform/UI/PathGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>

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

// What a layer's pixels cover: its drawing grown by its blur and shadow.
Rect spread(Rect r, const LayerOptions& layer) {
    const double grow = layer.reach();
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
    auto add = [&](const Rect& r) { groups.back().box = unite(groups.back().box, groups.back().transform.boundingBox(r)); };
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

namespace {

using PaintBoxList = std::vector<std::optional<Rect>>;

void renderRange(const DisplayList& list, std::size_t begin, std::size_t end, Canvas& canvas,
                 SampledPictures* samples, const std::vector<RecordPlay>* plays = nullptr,
                 const PaintBoxList* boxes = nullptr);

// Below this a layer's opacity rounds to nothing in eight-bit channels.
constexpr double kInvisibleOpacity = 0.5 / 255;

// A layer that only sets an opacity (drawn over what lies under it as usual, nothing blurred
// or cast).
bool isPlainLayer(const LayerOptions& layer) {
    return layer.blendMode == BlendMode::normal && layer.blur <= 0 && !layer.shadow;
}

// The pop that closes the push at `open`.
std::size_t matchingPop(const DisplayList& list, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < list.records.size(); ++i) {
        if (std::holds_alternative<PushRecord>(list.records[i])) ++depth;
        if (std::holds_alternative<PopRecord>(list.records[i]) && --depth == 0) return i;
    }
    verify(false, "a display list leaves a group open");
    return list.records.size();
}

std::uint8_t channel(double value) { return std::uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

void applyColour(Bitmap& bitmap, const PixelFilter& filter) {
    for (int y = 0; y < bitmap.height(); ++y) {
        auto row = bitmap.row(y);
        for (int x = 0; x < bitmap.width(); ++x) {
            std::uint8_t* p = &row[std::size_t(x) * 4]; // B, G, R, A premultiplied
            const double a = p[3];
            if (a == 0) continue;
            double r = p[2], g = p[1], b = p[0];
            const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            r = luminance + filter.saturation * (r - luminance) + filter.brightness * a;
            g = luminance + filter.saturation * (g - luminance) + filter.brightness * a;
            b = luminance + filter.saturation * (b - luminance) + filter.brightness * a;
            p[2] = channel(std::min(r, a));
            p[1] = channel(std::min(g, a));
            p[0] = channel(std::min(b, a));
        }
    }
}

// Blurs with the edge pixels carried on outwards, so the picture stays opaque to its edges.
void opaqueBlur(Bitmap& bitmap, double sigma) {
    const int pad = int(std::ceil(sigma * 3));
    Bitmap padded(bitmap.width() + 2 * pad, bitmap.height() + 2 * pad);
    for (int y = 0; y < padded.height(); ++y)
        for (int x = 0; x < padded.width(); ++x)
            padded.setPixel(x, y, bitmap.pixel(std::clamp(x - pad, 0, bitmap.width() - 1),
                                               std::clamp(y - pad, 0, bitmap.height() - 1)));
    gaussianBlur(padded, sigma);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) bitmap.setPixel(x, y, padded.pixel(x + pad, y + pad));
}

// Draws the records of a filtered group into a picture of their own, filters it and puts it in
// place (the group's clip still applies).
void renderFiltered(const DisplayList& list, std::size_t open, std::size_t close, Canvas& canvas,
                    SampledPictures* samples) {
    const auto& push = std::get<PushRecord>(list.records[open]);
    canvas.save();
    if (push.transform) canvas.concatenate(*push.transform);
    if (push.clip) canvas.clip(*push.clip);
    const auto covered = list.bounds(open + 1);
    if (!covered) {
        canvas.restore();
        return;
    }
    const AffineTransform toDevice = canvas.transform();
    const double scale = std::sqrt(std::abs(toDevice.a * toDevice.d - toDevice.b * toDevice.c));
    // Device pixels of what is covered; a clip bounds it further.
    Rect box = *covered;
    if (push.clip) {
        const Rect clip = push.clip->controlBounds();
        const double x0 = std::max(box.x, clip.x), y0 = std::max(box.y, clip.y);
        box = {x0, y0, std::max(0.0, std::min(box.maxX(), clip.maxX()) - x0), std::max(0.0, std::min(box.maxY(), clip.maxY()) - y0)};
    }
    const Point corners[] = {toDevice.apply({box.x, box.y}), toDevice.apply({box.maxX(), box.y}),
                             toDevice.apply({box.x, box.maxY()}), toDevice.apply({box.maxX(), box.maxY()})};
    double x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (const Point& c : corners) x0 = std::min(x0, c.x), y0 = std::min(y0, c.y), x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
    const int left = int(std::floor(x0)), top = int(std::floor(y0));
    const int width = int(std::ceil(x1)) - left, height = int(std::ceil(y1)) - top;
    if (width <= 0 || height <= 0 || double(width) * height > 64e6) {
        canvas.restore();
        return;
    }
    Bitmap picture(width, height);
    {
        Canvas inner(picture);
        inner.setTransform(toDevice.concatenated(AffineTransform::translation(-left, -top)));
        renderRange(list, open + 1, close, inner, samples);
    }
    const PixelFilter& filter = *push.filter;
    if (filter.saturation != 1 || filter.brightness != 0) applyColour(picture, filter);
    if (filter.opaqueBlur > 0) opaqueBlur(picture, filter.opaqueBlur / 2 * scale);
    canvas.setTransform({});
    if (push.layer) canvas.beginLayer(*push.layer);
    ImageDrawOptions options;
    options.quality = InterpolationQuality::none;
    canvas.drawBitmap(picture, {double(left), double(top), double(width), double(height)}, options);
    if (push.layer) canvas.endLayer();
    canvas.restore();
}


Rect sourcePart(const ImageRecord& record) {
    return record.options.source.value_or(Rect{0, 0, double(record.bitmap->width()), double(record.bitmap->height())});
}

Rect deviceRect(const ImageRecord& record, const AffineTransform& t) {
    return {t.a * record.destination.x + t.tx, t.d * record.destination.y + t.ty, t.a * record.destination.width,
            t.d * record.destination.height};
}

// Pictures drawn at a scale (upright) are sampled once into device pixels; those drawn pixel for
// pixel are copied anyway.
bool isSampled(const ImageRecord& record, const AffineTransform& t) {
    if (!record.bitmap || t.b != 0 || t.c != 0 || t.a <= 0 || t.d <= 0) return false;
    const Rect part = sourcePart(record), device = deviceRect(record, t);
    const bool scaled = std::abs(device.width - part.width) > 1e-9 || std::abs(device.height - part.height) > 1e-9;
    return scaled && device.width >= 1 && device.height >= 1 && device.width * device.height <= 4e6;
}

// Without `samples` a scaled picture is sampled the same way and drawn, but not kept.
void drawImage(const ImageRecord& record, Canvas& canvas, SampledPictures* samples) {
    const AffineTransform t = canvas.transform();
    const Bitmap& bitmap = *record.bitmap;
    const Rect device = deviceRect(record, t);
    if (!isSampled(record, t)) {
        canvas.drawBitmap(bitmap, record.destination, record.options);
        return;
    }
    // Out of sight (scrolled away behind a clip): nothing to sample.
    const Rect clip = canvas.deviceClipBounds();
    if (clip.isEmpty() || device.maxX() <= clip.x || clip.maxX() <= device.x || device.maxY() <= clip.y ||
        clip.maxY() <= device.y)
        return;
    const double left = std::floor(device.x), top = std::floor(device.y);
    const SampledPictures::Key key{record.options.source, record.options.quality, device.x - left, device.y - top, device.width, device.height};
    std::shared_ptr<const Bitmap> picture = samples ? samples->find(record.bitmap, key) : nullptr;
    if (!picture) {
        const int width = int(std::ceil(device.maxX()) - left), height = int(std::ceil(device.maxY()) - top);
        const Rect area{key.fractionX, key.fractionY, device.width, device.height};
        // The high-quality filter is done here, in less than half the time the canvas takes.
        std::optional<Bitmap> fast;
        if (record.options.quality == InterpolationQuality::high)
            fast = resampled(bitmap, sourcePart(record), area, width, height);
        auto sampled = fast ? std::make_shared<Bitmap>(std::move(*fast)) : std::make_shared<Bitmap>(width, height);
        if (!fast) {
            Canvas inner(*sampled);
            ImageDrawOptions options = record.options;
            options.opacity = 1;
            inner.drawBitmap(bitmap, area, options);
        }
        picture = sampled;
        if (samples) samples->insert(record.bitmap, key, std::move(sampled));
    }
    canvas.save();
    canvas.setTransform({});
    canvas.drawBitmap(*picture, {left, top, double(picture->width()), double(picture->height())},
                      {.quality = InterpolationQuality::none, .opacity = record.options.opacity});
    canvas.restore();
}

// The index of the next record after `index` that is played (`end` when none is).
std::size_t nextPlayed(std::size_t index, std::size_t end, const std::vector<RecordPlay>* plays) {
    do ++index;
    while (index < end && plays && (*plays)[index] == RecordPlay::skip);
    return std::min(index, end);
}

// A group that only casts a shadow from one filled shape (a panel's or a card's background): the
// shape drawn with the shadow directly, which the canvas keeps ready for the next frame, instead
// of a layer as large as the clip whose shadow is blurred again every time. Where only a part of
// a list is played, a group with one filled shape played is drawn so too: its shadow is then
// worked out from the whole shape, not from what of the group lies within the canvas's clip.
// Returns the indices of the fill and of the group's pop.
std::optional<std::pair<std::size_t, std::size_t>> shadowedFill(const DisplayList& list, std::size_t index, std::size_t end,
                                                                const std::vector<RecordPlay>* plays) {
    const auto& push = std::get<PushRecord>(list.records[index]);
    if (!push.layer || push.filter || !push.layer->shadow) return std::nullopt;
    const LayerOptions& layer = *push.layer;
    if (layer.opacity != 1 || layer.blendMode != BlendMode::normal || layer.blur != 0) return std::nullopt;
    const std::size_t fill = nextPlayed(index, end, plays), pop = nextPlayed(fill, end, plays);
    if (pop >= end || !std::holds_alternative<FillRecord>(list.records[fill]) || !std::holds_alternative<PopRecord>(list.records[pop]))
        return std::nullopt;
    return std::pair{fill, pop};
}

// Clips `canvas` to `box` (window coordinates under `toPixels`) in whole device pixels, and one
// more on each side: a shadow's blur reaches a pixel beyond the box its layer is said to reach.
void clipToBox(Canvas& canvas, const Rect& box, const AffineTransform& toPixels) {
    const Rect device = toPixels.boundingBox(box);
    const double left = std::floor(device.x) - 1, top = std::floor(device.y) - 1;
    const AffineTransform inner = canvas.transform();
    canvas.setTransform({});
    canvas.clipToRect({left, top, std::ceil(device.maxX()) + 1 - left, std::ceil(device.maxY()) + 1 - top});
    canvas.setTransform(inner);
}

// Whether `path` is one closed outline whose control points turn one way, once round: its curves
// then lie within those turns, and the shape is convex.
bool isConvexOutline(const Path& path) {
    std::vector<Point> points;
    bool closed = false;
    for (const auto& e : path.elements()) {
        if (closed) return false;
        const int used = Path::pointCount(e.verb);
        if (e.verb == Path::Verb::moveTo && !points.empty()) return false;
        if (e.verb == Path::Verb::close) closed = true;
        for (int i = 0; i < used; ++i)
            if (points.empty() || std::hypot(e.points[i].x - points.back().x, e.points[i].y - points.back().y) > 1e-9)
                points.push_back(e.points[i]);
    }
    if (points.size() > 1 && std::hypot(points.front().x - points.back().x, points.front().y - points.back().y) <= 1e-9)
        points.pop_back();
    if (points.size() < 3) return false;
    int sign = 0;
    double turned = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point a = points[i], b = points[(i + 1) % points.size()], c = points[(i + 2) % points.size()];
        const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
        const double cross = ux * vy - uy * vx;
        turned += std::atan2(cross, ux * vx + uy * vy);
        if (std::abs(cross) <= 1e-9 * std::hypot(ux, uy) * std::hypot(vx, vy)) continue;
        const int turn = cross > 0 ? 1 : -1;
        if (sign != 0 && turn != sign) return false;
        sign = turn;
    }
    return sign != 0 && std::abs(std::abs(turned) - 2 * std::numbers::pi) < 1e-6;
}

// Whether `path` is an upright rectangle holding `box`.
bool isRectangleHolding(const Path& path, const Rect& box) {
    const auto& elements = path.elements();
    if (elements.size() < 4 || elements.size() > 6) return false;
    const Rect bounds = path.controlBounds();
    constexpr double kSlack = 1e-9;
    if (bounds.x > box.x + kSlack || bounds.y > box.y + kSlack || bounds.maxX() < box.maxX() - kSlack ||
        bounds.maxY() < box.maxY() - kSlack)
        return false;
    std::optional<Point> last;
    for (const auto& e : elements) {
        if (e.verb == Path::Verb::close) continue;
        if (e.verb != Path::Verb::moveTo && e.verb != Path::Verb::lineTo) return false;
        if (e.verb == Path::Verb::moveTo && last) return false;
        const Point p = e.points[0];
        if ((p.x != bounds.x && p.x != bounds.maxX()) || (p.y != bounds.y && p.y != bounds.maxY())) return false;
        if (last && p.x != last->x && p.y != last->y) return false;
        last = p;
    }
    return true;
}

// A group that only clips fills of one colour to a convex outline (a tile's rounded corners over
// its placeholder and badges), each fill either within the outline or a rectangle over all of
// it: drawn without the clip, the outline filled for the rectangles. The pixels are those of the
// clipped fills, and a rounded clip costs each fill under it a mask of the clip. Returns the
// group's pop when drawn so.
std::optional<std::size_t> drawClippedFillsDirectly(const DisplayList& list, std::size_t index, std::size_t end,
                                                    Canvas& canvas, const std::vector<RecordPlay>* plays) {
    const auto& push = std::get<PushRecord>(list.records[index]);
    if (!push.clip || push.transform || push.layer || push.filter || push.contentOffset) return std::nullopt;
    const Rect box = push.clip->controlBounds();
    std::size_t pop = index + 1;
    for (; pop < end && !std::holds_alternative<PopRecord>(list.records[pop]); ++pop) {
        const auto* fill = std::get_if<FillRecord>(&list.records[pop]);
        if (!fill || !std::holds_alternative<Color>(fill->paint)) return std::nullopt;
    }
    if (pop >= end || !isConvexOutline(*push.clip)) return std::nullopt;
    std::vector<std::pair<const FillRecord*, bool>> fills; // and whether it covers the outline
    for (std::size_t i = index + 1; i < pop; ++i) {
        if (plays && (*plays)[i] == RecordPlay::skip) continue;
        const auto& fill = std::get<FillRecord>(list.records[i]);
        if (isRectangleHolding(fill.path, box)) {
            fills.emplace_back(&fill, true);
            continue;
        }
        const Rect b = fill.path.controlBounds();
        for (const Point corner : {Point{b.x, b.y}, Point{b.maxX(), b.y}, Point{b.x, b.maxY()}, Point{b.maxX(), b.maxY()}})
            if (!pathContains(*push.clip, corner)) return std::nullopt;
        fills.emplace_back(&fill, false);
    }
    for (const auto& [fill, covers] : fills) canvas.fillPath(covers ? *push.clip : fill->path, fill->paint, covers ? FillRule::winding : fill->rule);
    return pop;
}

void renderRange(const DisplayList& list, std::size_t begin, std::size_t end, Canvas& canvas,
                 SampledPictures* samples, const std::vector<RecordPlay>* plays, const PaintBoxList* boxes) {
    const AffineTransform toPixels = canvas.transform();
    // Each push remembers whether it opened a layer, so its pop closes exactly what it opened.
    std::vector<bool> openLayers;
    for (std::size_t index = begin; index < end; ++index) {
        const auto& record = list.records[index];
        const RecordPlay play = plays ? (*plays)[index] : RecordPlay::play;
        if (play == RecordPlay::skip) {
            // A group left out goes with everything up to its pop.
            if (std::holds_alternative<PushRecord>(record))
                for (int depth = 1; depth > 0 && index + 1 < end;) {
                    const auto& inner = list.records[++index];
                    depth += std::holds_alternative<PushRecord>(inner) ? 1 : std::holds_alternative<PopRecord>(inner) ? -1 : 0;
                }
            continue;
        }
        const auto* push = std::get_if<PushRecord>(&record);
        // A plain layer (only an opacity) faded out shows nothing: it goes with everything up to
        // its pop, as a page fading in or out does on its first or last frame.
        if (push && push->layer && isPlainLayer(*push->layer) && push->layer->opacity < kInvisibleOpacity &&
            !push->filter) {
            index = matchingPop(list, index);
            continue;
        }
        if (const auto shadowed = push ? shadowedFill(list, index, end, plays) : std::nullopt) {
            const auto& fill = std::get<FillRecord>(list.records[shadowed->first]);
            canvas.save();
            if (push->transform) canvas.concatenate(*push->transform);
            if (push->clip && play != RecordPlay::playUnclipped) canvas.clip(*push->clip);
            canvas.setShadow(push->layer->shadow);
            canvas.fillPath(fill.path, fill.paint, fill.rule);
            canvas.restore();
            index = shadowed->second;
            continue;
        }
        if (push && play == RecordPlay::play) {
            if (const auto pop = drawClippedFillsDirectly(list, index, end, canvas, plays)) {
                index = *pop;
                continue;
            }
        }
        if (push && push->filter) {
            const std::size_t close = matchingPop(list, index);
            renderFiltered(list, index, close, canvas, samples);
            index = close;
            continue;
        }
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
                    if (r.bitmap) drawImage(r, canvas, samples);
                } else if constexpr (std::is_same_v<T, CustomRecord>) {
                    canvas.save();
                    canvas.translate(r.bounds.x, r.bounds.y);
                    canvas.clipToRect({0, 0, r.bounds.width, r.bounds.height});
                    r.draw(canvas, r.bounds.size());
                    canvas.restore();
                } else if constexpr (std::is_same_v<T, PushRecord>) {
                    canvas.save();
                    if (r.layer && (r.layer->shadow || r.layer->blur > 0) && boxes && (*boxes)[index])
                        clipToBox(canvas, *(*boxes)[index], toPixels);
                    if (r.transform) canvas.concatenate(*r.transform);
                    if (r.clip && play != RecordPlay::playUnclipped) canvas.clip(*r.clip);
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

} // namespace

void renderDisplayList(const DisplayList& list, Canvas& canvas, SampledPictures* samples) {
    renderRange(list, 0, list.records.size(), canvas, samples);
}

void renderDisplayList(const DisplayList& list, Canvas& canvas, const std::vector<RecordPlay>& plays,
                       SampledPictures* samples) {
    verify(plays.size() == list.records.size(), "one play for each record");
    renderRange(list, 0, list.records.size(), canvas, samples, &plays);
}

void renderDisplayListInBoxes(const DisplayList& list, Canvas& canvas, const std::vector<RecordPlay>& plays,
                              const std::vector<std::optional<Rect>>& boxes, SampledPictures* samples) {
    verify(plays.size() == list.records.size() && boxes.size() == list.records.size(),
           "one play and one box for each record");
    renderRange(list, 0, list.records.size(), canvas, samples, &plays, &boxes);
}

bool drawsSameMovedByWholePixels(const ImageRecord& record, const AffineTransform& toDevice) {
    if (!record.bitmap) return true;
    if (isSampled(record, toDevice)) return true;
    // Unscaled, on whole pixels: a copy. Scaled otherwise, where the samples fall depends on the
    // position in fixed point, so a move may change them by a level or two.
    const Rect part = sourcePart(record), device = deviceRect(record, toDevice);
    const auto whole = [](double v) { return v == std::round(v); };
    return toDevice.b == 0 && toDevice.c == 0 && device.width == part.width && device.height == part.height &&
           whole(device.x) && whole(device.y) && whole(part.x) && whole(part.y);
}


} // namespace tessaly::platform
