/*
 * Turns a function from a rect and a list of numbers into a view that is filled, stroked, or
 * stroked within its bounds. Building the view hands the numbers (a corner radius, the ends of a
 * trim) to the node as an animated value; drawing and hit testing read them back for the current
 * time and make the path from them. A Shape is itself such a view, filled with the foreground
 * style, and its fill and stroke methods wrap the same maker in a new view. Trimming wraps the
 * maker in another one that cuts its outline by length.
 */
#include "Platform/UI/Shape.hpp"

#include "Platform/UI/PathGeometry.hpp"
#include "Platform/UI/ViewHost.hpp"

#include "Platform/UI/ViewNode.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

namespace {

// `stroke` centres the line on the outline, so half its width falls outside the bounds;
// `strokeBorder` first insets the outline by that half.
enum class PaintMode { fill, stroke, strokeBorder };

// Gives a plain color as four numbers that can be animated. Other styles give an empty list, which
// tells draw to keep the paint the style resolves to.
std::vector<double> colorValues(const ShapeStyle& style) {
    if (const auto* color = std::get_if<Color>(&style.value())) return {color->r, color->g, color->b, color->a};
    return {};
}

class ShapeDescription final : public ViewDescription {
public:
    ShapeDescription(Shape::PathMaker make, std::vector<double> data, ShapeStyle style, PaintMode mode,
                     StrokeOptions stroke)
        : mMake(std::move(make)), mData(std::move(data)), mStyle(std::move(style)), mMode(mode),
          mStroke(std::move(stroke)) {}

    void build(ViewNode& node) const override {
        node.reconcile({});
        // The order of these two calls matters: draw and hits read the path's numbers as animated
        // value 0 and the color as value 1.
        node.animate(mData);
        node.animate(colorValues(mStyle));
    }

    Size sizeThatFits(ViewNode&, ProposedSize p) const override { return p.replacingUnspecified(); }

    void draw(ViewNode& node, DrawContext& context) const override {
        const auto data = node.animatedValue(0, context.now);
        const auto color = node.animatedValue(1, context.now);
        Paint paint = mStyle.resolve(node.environment, context.bounds);
        // A plain color is replaced by its value at this moment of the animation.
        if (color.size() == 4) paint = Color{float(color[0]), float(color[1]), float(color[2]), float(color[3])};
        if (mMode == PaintMode::fill) {
            context.list.add(FillRecord{mMake(context.bounds, data), paint});
            return;
        }
        // With a 4 point border in 100 x 50 bounds the path is made in the 96 x 46 rect inset by
        // 2, so the line's outer edge lies on the bounds.
        const double inset = mMode == PaintMode::strokeBorder ? mStroke.lineWidth / 2 : 0;
        const Rect bounds = context.bounds.insetBy(inset, inset);
        StrokeStyle style;
        style.width = mStroke.lineWidth;
        style.dashes = mStroke.dash;
        style.dashPhase = mStroke.dashPhase;
        style.cap = mStroke.cap;
        style.join = mStroke.join;
        style.miterLimit = mStroke.miterLimit;
        context.list.add(StrokeRecord{mMake(bounds, data), paint, style});
    }

    // A filled shape is hit inside its path; a stroked one on its outline only (with a point of
    // slack either side, so a hairline can still be pointed at).
    bool hits(const ViewNode& node, Point local, Size size) const override {
        // Read at the host's current time, so during an animation the outline that is hit moves
        // along with the numbers.
        const auto data = node.animatedValue(0, node.host().now());
        const Rect bounds{0, 0, size.width, size.height};
        if (mMode == PaintMode::fill) return pathContains(mMake(bounds, data), local);
        constexpr double kSlack = 1;
        const double half = mStroke.lineWidth / 2;
        const Rect line = mMode == PaintMode::strokeBorder ? bounds.insetBy(half, half) : bounds;
        // The line is tested as the space between two copies of the shape, one made in a larger
        // rect and one in a smaller. For a 4 point stroke on 100 x 50 bounds, each side moves by
        // 3: outer 106 x 56, inner 94 x 44.
        const Rect outer = line.insetBy(-(half + kSlack), -(half + kSlack));
        const Rect inner = line.insetBy(half + kSlack, half + kSlack);
        if (!pathContains(mMake(outer, data), local)) return false;
        // A shape too small for its line has no hole left, so a point inside the outer path is
        // enough.
        return inner.width <= 0 || inner.height <= 0 || !pathContains(mMake(inner, data), local);
    }

private:
    Shape::PathMaker mMake;
    std::vector<double> mData;
    ShapeStyle mStyle;
    PaintMode mMode;
    StrokeOptions mStroke;
};

AnyView shapeView(const Shape& shape, ShapeStyle style, PaintMode mode, StrokeOptions stroke) {
    return AnyView(std::make_shared<ShapeDescription>(shape.maker(), shape.animatableData(), std::move(style),
                                                      mode, std::move(stroke)));
}

} // namespace

// The base is built before the members, so it has to copy the maker and the numbers; only the
// member initializers may move them. Moving them into the base would leave later fills, strokes
// and trims with an emptied maker.
Shape::Shape(PathMaker make, std::vector<double> animatableData)
    : AnyView(std::make_shared<ShapeDescription>(make, animatableData, ShapeStyle::foreground(), PaintMode::fill,
                                                 StrokeOptions{})),
      mMake(std::move(make)), mData(std::move(animatableData)) {}

AnyView Shape::fill(ShapeStyle style) const { return shapeView(*this, std::move(style), PaintMode::fill, {}); }

AnyView Shape::stroke(ShapeStyle style, StrokeOptions options) const {
    return shapeView(*this, std::move(style), PaintMode::stroke, std::move(options));
}

AnyView Shape::strokeBorder(ShapeStyle style, StrokeOptions options) const {
    return shapeView(*this, std::move(style), PaintMode::strokeBorder, std::move(options));
}

namespace {

// The outline as polylines (curves flattened), one per subpath.
std::vector<std::vector<Point>> flatten(const Path& path) {
    std::vector<std::vector<Point>> lines;
    Point current, start;
    // Straight pieces per curve, whatever its size. Lengths measured by trimmed are those of the
    // pieces, slightly short of the true curve.
    constexpr int kSteps = 24;
    for (const auto& e : path.elements()) {
        switch (e.verb) {
        case Path::Verb::moveTo:
            lines.push_back({e.points[0]});
            current = start = e.points[0];
            break;
        case Path::Verb::lineTo:
            // A segment with no moveTo before it starts its own subpath at the current point.
            if (lines.empty()) lines.push_back({current});
            lines.back().push_back(current = e.points[0]);
            break;
        case Path::Verb::quadTo:
        case Path::Verb::cubicTo: {
            if (lines.empty()) lines.push_back({current});
            const Point p0 = current;
            const bool cubic = e.verb == Path::Verb::cubicTo;
            for (int i = 1; i <= kSteps; ++i) {
                // Bézier weights at t. The last step has t = 1 and u = 0, so the piece ends
                // exactly on the curve's end point.
                const double t = double(i) / kSteps, u = 1 - t;
                Point p;
                if (cubic) {
                    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    p = {a * p0.x + b * e.points[0].x + c * e.points[1].x + d * e.points[2].x,
                         a * p0.y + b * e.points[0].y + c * e.points[1].y + d * e.points[2].y};
                } else {
                    p = {u * u * p0.x + 2 * u * t * e.points[0].x + t * t * e.points[1].x,
                         u * u * p0.y + 2 * u * t * e.points[0].y + t * t * e.points[1].y};
                }
                lines.back().push_back(p);
            }
            current = lines.back().back();
            break;
        }
        case Path::Verb::close:
            // The closing edge becomes a real segment, so it counts towards the length and can be
            // drawn.
            if (!lines.empty()) lines.back().push_back(current = start);
            break;
        }
    }
    return lines;
}

// Keeps the part of the outline between two fractions of its total length, as open polylines.
// Fractions outside 0 to 1 are clamped, and an empty or reversed range gives an empty path; it
// does not wrap past the end.
Path trimmed(const Path& path, double from, double to) {
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    Path result;
    if (to <= from) return result;
    const auto lines = flatten(path);
    double total = 0;
    for (const auto& line : lines)
        for (std::size_t i = 1; i < line.size(); ++i) total += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
    const double begin = from * total, end = to * total;
    // Runs on across subpaths, so the fractions refer to all of them laid end to end.
    double walked = 0;
    for (const auto& line : lines) {
        // Reset for each subpath, so that each starts with its own moveTo and no line joins two of
        // them.
        bool drawing = false;
        for (std::size_t i = 1; i < line.size(); ++i) {
            const Point a = line[i - 1], b = line[i];
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            const double s0 = walked, s1 = walked + length;
            walked = s1;
            // Skipping zero lengths also keeps the division in `at` valid where points repeat.
            if (s1 <= begin || s0 >= end || length <= 0) continue;
            auto at = [&](double s) { const double t = (s - s0) / length; return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
            if (!drawing) {
                // For an outline 300 long with a first edge of 100, trimming 0.25 to 0.5 keeps 75
                // to 150: this starts 75 along the first edge, draws to its end, then 50 into the
                // next.
                result.moveTo(at(std::max(s0, begin)));
                drawing = true;
            }
            result.lineTo(at(std::min(s1, end)));
        }
    }
    return result;
}

} // namespace

// The ends are appended to the shape's own numbers, so they animate with them. A rounded rectangle
// of radius 8 trimmed 0 to 0.5 carries {8, 0, 0.5}; the new maker passes {8} to the old one and
// cuts with the last two. Trimming again measures along what the first trim left.
Shape Shape::trim(double from, double to) const {
    auto data = mData;
    data.push_back(from);
    data.push_back(to);
    return Shape(
        [make = mMake](const Rect& r, const std::vector<double>& d) {
            const std::vector<double> own(d.begin(), d.end() - 2);
            return trimmed(make(r, own), d[d.size() - 2], d[d.size() - 1]);
        },
        std::move(data));
}

Shape Rectangle() {
    return Shape([](const Rect& r, const std::vector<double>&) { return Path::rect(r); });
}

Shape Circle() {
    return Shape([](const Rect& r, const std::vector<double>&) {
        // The largest circle that fits, centred: 50 across in a 100 x 50 rect, with 25 free on
        // either side.
        const double side = std::min(r.width, r.height);
        return Path::ellipse({r.midX() - side / 2, r.midY() - side / 2, side, side});
    });
}

Shape Ellipse() {
    return Shape([](const Rect& r, const std::vector<double>&) { return Path::ellipse(r); });
}

Shape Capsule() {
    return Shape([](const Rect& r, const std::vector<double>&) {
        return Path::roundedRect(r, std::min(r.width, r.height) / 2, CornerStyle::circular);
    });
}

Shape RoundedRectangle(double radius, CornerStyle style) {
    return Shape(
        [style](const Rect& r, const std::vector<double>& data) {
            // The radius comes from `data`, not a capture, so that it can animate. Radius 30 in a
            // 100 x 40 rect becomes 20. The inner max keeps the upper bound from going below 0 for
            // a rect of negative size, which std::clamp does not allow.
            const double limit = std::min(r.width, r.height) / 2;
            return Path::roundedRect(r, std::clamp(data[0], 0.0, std::max(0.0, limit)), style);
        },
        {radius});
}

Shape UnevenRoundedRectangle(CornerRadii radii, CornerStyle style) {
    return Shape(
        [style](const Rect& r, const std::vector<double>& d) {
            Path path;
            // The indices follow the order of the list passed below: top left, top right, bottom
            // right, bottom left. Change both together.
            path.addRoundedRect(r, {d[0], d[1], d[2], d[3]}, style);
            return path;
        },
        {radii.topLeft, radii.topRight, radii.bottomRight, radii.bottomLeft});
}

} // namespace tessaly::platform
