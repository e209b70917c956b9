#include "Platform/UI/Shape.hpp"

#include "Platform/UI/ViewNode.hpp"

#include <algorithm>

namespace tessaly::platform {

namespace {

enum class PaintMode { fill, stroke, strokeBorder };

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
        node.animate(mData);
        node.animate(colorValues(mStyle));
    }

    Size sizeThatFits(ViewNode&, ProposedSize p) const override { return p.replacingUnspecified(); }

    void draw(ViewNode& node, DrawContext& context) const override {
        const auto data = node.animatedValue(0, context.now);
        const auto color = node.animatedValue(1, context.now);
        Paint paint = mStyle.resolve(node.environment, context.bounds);
        if (color.size() == 4) paint = Color{float(color[0]), float(color[1]), float(color[2]), float(color[3])};
        if (mMode == PaintMode::fill) {
            context.list.add(FillRecord{mMake(context.bounds, data), paint});
            return;
        }
        const double inset = mMode == PaintMode::strokeBorder ? mStroke.lineWidth / 2 : 0;
        const Rect bounds = context.bounds.insetBy(inset, inset);
        StrokeStyle style;
        style.width = mStroke.lineWidth;
        style.dashes = mStroke.dash;
        style.dashPhase = mStroke.dashPhase;
        style.cap = mStroke.cap;
        style.join = mStroke.join;
        context.list.add(StrokeRecord{mMake(bounds, data), paint, style});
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

Shape Rectangle() {
    return Shape([](const Rect& r, const std::vector<double>&) { return Path::rect(r); });
}

Shape Circle() {
    return Shape([](const Rect& r, const std::vector<double>&) {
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
            const double limit = std::min(r.width, r.height) / 2;
            return Path::roundedRect(r, std::clamp(data[0], 0.0, std::max(0.0, limit)), style);
        },
        {radius});
}

Shape UnevenRoundedRectangle(CornerRadii radii, CornerStyle style) {
    return Shape(
        [style](const Rect& r, const std::vector<double>& d) {
            Path path;
            path.addRoundedRect(r, {d[0], d[1], d[2], d[3]}, style);
            return path;
        },
        {radii.topLeft, radii.topRight, radii.bottomRight, radii.bottomLeft});
}

} // namespace tessaly::platform
