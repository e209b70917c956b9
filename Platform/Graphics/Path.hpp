#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <vector>

namespace tessaly::platform {

// Radii of the four corners of a rounded rectangle.
struct CornerRadii {
    double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    static CornerRadii all(double radius) { return {radius, radius, radius, radius}; }
    bool operator==(const CornerRadii&) const = default;
};

// `circular` corners are quarter circles. `continuous` corners ease into the straight sides
// (the curvature grows gradually instead of jumping), reaching about 1.53 radii along each
// side; where a side is too short for that, the corner falls back to a circular one.
enum class CornerStyle { circular, continuous };

enum class ArcDirection { clockwise, counterclockwise }; // as seen on screen (y downward)

// A vector path: a plain list of moves, lines, curves and closes in user coordinates. Arcs,
// rectangles and ellipses are stored as the cubic curves that draw them, so a path compares,
// copies and transforms as plain data.
class Path {
public:
    enum class Verb { moveTo, lineTo, quadTo, cubicTo, close };
    struct Element {
        Verb verb = Verb::moveTo;
        Point points[3] = {}; // moveTo/lineTo: [0]; quadTo: control, end; cubicTo: c1, c2, end
        bool operator==(const Element&) const = default;
    };

    void moveTo(Point point);
    // Without a current point, a line, curve or arc starts with a move to its first point.
    void lineTo(Point point);
    void quadTo(Point control, Point end);
    void cubicTo(Point control1, Point control2, Point end);
    // An arc of the circle around `center`, angles in radians from +x towards +y (clockwise on
    // screen). Joined to the current point by a line, if there is one.
    void arc(Point center, double radius, double startAngle, double endAngle,
             ArcDirection direction = ArcDirection::clockwise);
    // A line towards `tangent1`, rounded off by an arc of `radius` that turns towards
    // `tangent2` and ends tangent to the line tangent1 -> tangent2. Degenerate cases (no current
    // point, collinear points, radius 0) become a line to tangent1.
    void arcTo(Point tangent1, Point tangent2, double radius);
    void closeSubpath();

    void addRect(const Rect& rect);
    void addEllipse(const Rect& rect);
    void addRoundedRect(const Rect& rect, CornerRadii radii,
                        CornerStyle style = CornerStyle::continuous);
    void addPath(const Path& other);

    const std::vector<Element>& elements() const { return mElements; }
    bool isEmpty() const { return mElements.empty(); }
    // The smallest rectangle holding every point and control point.
    Rect controlBounds() const;
    [[nodiscard]] Path transformed(const AffineTransform& transform) const;

    static Path rect(const Rect& rect);
    static Path ellipse(const Rect& rect);
    static Path roundedRect(const Rect& rect, double radius,
                            CornerStyle style = CornerStyle::continuous);

    bool operator==(const Path&) const = default;

private:
    void ensureStarted(Point point);
    void addContinuousCorner(Point corner, Point alongIn, Point alongOut, double radius);

    std::vector<Element> mElements;
    Point mCurrent;
    Point mSubpathStart;
    bool mHasCurrent = false;
};

} // namespace tessaly::platform
