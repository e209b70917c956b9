#pragma once

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/Path.hpp"
#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <vector>

namespace tessaly::platform {

struct StrokeOptions {
    double lineWidth = 1;
    std::vector<double> dash = {}; // alternating on and off lengths; empty: solid
    double dashPhase = 0;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
};

// An outline that fills whatever frame it is given (as large as offered). As a view it is filled
// with the foreground; fill/stroke/strokeBorder choose otherwise. `animatableData` are the numbers
// the path is made from that glide when they change inside an animation.
class Shape : public AnyView {
public:
    using PathMaker = std::function<Path(const Rect& bounds, const std::vector<double>& data)>;

    explicit Shape(PathMaker make, std::vector<double> animatableData = {});

    [[nodiscard]] AnyView fill(ShapeStyle style = {}) const;
    // A stroke centred on the outline (half of it outside the frame).
    [[nodiscard]] AnyView stroke(ShapeStyle style, StrokeOptions options = {}) const;
    // A stroke inset so that all of it lies inside the frame.
    [[nodiscard]] AnyView strokeBorder(ShapeStyle style, StrokeOptions options = {}) const;

    // The part of the outline from `from` to `to` (fractions of its length, 0...1), both
    // animatable.
    [[nodiscard]] Shape trim(double from, double to) const;

    Path path(const Rect& bounds) const { return mMake(bounds, mData); }
    const PathMaker& maker() const { return mMake; }
    const std::vector<double>& animatableData() const { return mData; }

private:
    PathMaker mMake;
    std::vector<double> mData;
};

Shape Rectangle();
// The largest circle centred in the frame.
Shape Circle();
Shape Ellipse();
// A rounded rectangle whose corners are half its shorter side.
Shape Capsule();
Shape RoundedRectangle(double radius, CornerStyle style = CornerStyle::continuous);
Shape UnevenRoundedRectangle(CornerRadii radii, CornerStyle style = CornerStyle::continuous);

} // namespace tessaly::platform
