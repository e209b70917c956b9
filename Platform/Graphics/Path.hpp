#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <algorithm>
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
    // How many of an element's points a verb uses.
    static int pointCount(Verb verb) {
        return verb == Verb::close ? 0 : verb == Verb::quadTo ? 2 : verb == Verb::cubicTo ? 3 : 1;
    }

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
    // Calls `f(element, from, to, x0, y0, x1, y1)` for each element in turn: the point it starts
    // from, where it ends (a close ends at its subpath's start) and the box of those and its
    // control points. A move starts and ends at its point.
    template <typename F> void forEachSegment(F&& f) const;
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

template <typename F> void Path::forEachSegment(F&& f) const {
    Point start, current;
    for (const Element& e : mElements) {
        if (e.verb == Verb::moveTo) start = current = e.points[0];
        const int count = e.verb == Verb::lineTo || e.verb == Verb::moveTo ? 1
                          : e.verb == Verb::quadTo                       ? 2
                          : e.verb == Verb::cubicTo                      ? 3
                                                                         : 0;
        const Point end = e.verb == Verb::close ? start : e.points[count - 1];
        double x0 = std::min(current.x, end.x), y0 = std::min(current.y, end.y);
        double x1 = std::max(current.x, end.x), y1 = std::max(current.y, end.y);
        for (int k = 0; k < count; ++k) {
            x0 = std::min(x0, e.points[k].x), y0 = std::min(y0, e.points[k].y);
            x1 = std::max(x1, e.points[k].x), y1 = std::max(y1, e.points[k].y);
        }
        f(e, current, end, x0, y0, x1, y1);
        current = end;
    }
}

} // namespace tessaly::platform
