/*
 * Builds vector paths as one growing list of moves, lines, quadratic and cubic curves and closes.
 * The move, line, curve and close methods append to that list and keep the current point and the
 * subpath's start in step with it. Shapes go through those methods: an arc becomes cubics of at
 * most a quarter turn, a tangent arc works out its circle and hands over to the arc, and a rounded
 * rectangle picks a way of drawing each corner. Bounds and transforms then work on the stored
 * points alone, with no knowledge of the shape they came from.
 */
#include "Platform/Graphics/Path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tessaly::platform {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// The continuous corner, as multiples of the radius measured from the corner along the
// incoming side (u) and the outgoing side (v). Symmetric about the corner's diagonal.
constexpr double kContinuousExtent = 1.52866483;
struct CornerPoint {
    double u, v;
};
// Three cubics of two control points and an end each. Their start, (kContinuousExtent, 0), is not
// in the table because addContinuousCorner reaches it with a line. Entries 0 to 7 mirror each
// other with u and v swapped (0 with 7, 1 with 6 and so on), so a changed value needs its partner
// changed too.
constexpr CornerPoint kContinuousCorner[] = {
    {1.08849323, 0},          {0.86840689, 0.02208928}, {0.66993427, 0.06549600},
    {0.37754345, 0.16268190}, {0.16268190, 0.37754345}, {0.06549600, 0.66993427},
    {0.02208928, 0.86840689}, {0, 1.08849323},          {0, kContinuousExtent},
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
double length(Point a) { return std::hypot(a.x, a.y); }

} // namespace

// The move is stored as an element of its own, so the first element of a non-empty path is a move.
// A curve without a current point therefore starts at its first control point.
void Path::ensureStarted(Point point) {
    if (!mHasCurrent) moveTo(point);
}

void Path::moveTo(Point point) {
    mElements.push_back({Verb::moveTo, {point}});
    mCurrent = mSubpathStart = point;
    mHasCurrent = true;
}

void Path::lineTo(Point point) {
    ensureStarted(point);
    mElements.push_back({Verb::lineTo, {point}});
    mCurrent = point;
}

void Path::quadTo(Point control, Point end) {
    ensureStarted(control);
    mElements.push_back({Verb::quadTo, {control, end}});
    mCurrent = end;
}

void Path::cubicTo(Point control1, Point control2, Point end) {
    ensureStarted(control1);
    mElements.push_back({Verb::cubicTo, {control1, control2, end}});
    mCurrent = end;
}

// Does nothing before the first point. The current point goes back to the subpath's start and
// stays valid, so a line added next starts there without a new move.
void Path::closeSubpath() {
    if (!mHasCurrent) return;
    mElements.push_back({Verb::close, {}});
    mCurrent = mSubpathStart;
}

void Path::arc(Point center, double radius, double startAngle, double endAngle,
               ArcDirection direction) {
    // Whole turns are added only when the end lies on the wrong side of the start for the
    // direction: clockwise from 3 to -3 gives ceil(6 / 6.283) = 1 turn, an end of 3.283 and a
    // sweep of 0.283. Angles already in order are kept, even if they span more than one turn.
    if (direction == ArcDirection::clockwise) {
        if (endAngle < startAngle)
            endAngle += kTwoPi * std::ceil((startAngle - endAngle) / kTwoPi);
    } else if (endAngle > startAngle) {
        endAngle -= kTwoPi * std::ceil((endAngle - startAngle) / kTwoPi);
    }
    const auto at = [&](double angle) {
        return Point{center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
    };
    const Point start = at(startAngle);
    if (mHasCurrent) lineTo(start);
    else moveTo(start);

    const double sweep = endAngle - startAngle;
    // The small subtraction keeps rounding from adding a segment when the sweep is a whole number
    // of quarter turns. A sweep of 2 radians gives ceil(1.27) = 2 segments of 1 radian; a sweep of
    // 0 still gives one.
    const int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const double step = sweep / segments;
    // Each segment of at most a quarter turn is one cubic with handles 4/3 tan(step / 4) long.
    const double handle = 4.0 / 3.0 * std::tan(step / 4) * radius;
    // A counterclockwise arc has a negative step and so a negative handle, which turns the
    // tangents round without a separate case.
    for (int i = 0; i < segments; ++i) {
        const double a0 = startAngle + step * i, a1 = a0 + step;
        const Point p0 = at(a0), p1 = at(a1);
        cubicTo({p0.x - handle * std::sin(a0), p0.y + handle * std::cos(a0)},
                {p1.x + handle * std::sin(a1), p1.y - handle * std::cos(a1)}, p1);
    }
}

// Fits the circle into the angle at tangent1. From (0, 0) with tangents (10, 0) and (10, 10) and
// radius 2, the angle is a right one, the reach 2, the touching points (8, 0) and (10, 2) and the
// centre (8, 2); cross is -100, so the arc runs clockwise.
void Path::arcTo(Point tangent1, Point tangent2, double radius) {
    if (!mHasCurrent) {
        moveTo(tangent1);
        return;
    }
    const Point v1 = mCurrent - tangent1, v2 = tangent2 - tangent1;
    const double l1 = length(v1), l2 = length(v2);
    const double cross = v1.x * v2.y - v1.y * v2.x;
    // The cross product is l1 * l2 times the sine of the angle, so this test doesn't depend on the
    // path's scale. It also keeps the divisions below away from zero.
    if (radius <= 0 || l1 == 0 || l2 == 0 || std::fabs(cross) <= 1e-12 * l1 * l2) {
        lineTo(tangent1);
        return;
    }
    const Point u1 = v1 * (1 / l1), u2 = v2 * (1 / l2);
    // Rounding can take the dot product just past 1 or -1, where acos would give NaN.
    const double angle = std::acos(std::clamp(u1.x * u2.x + u1.y * u2.y, -1.0, 1.0));
    const double reach = radius / std::tan(angle / 2);
    const Point t1 = tangent1 + u1 * reach, t2 = tangent1 + u2 * reach;
    const Point bisector = (u1 + u2) * (1 / length(u1 + u2));
    const Point center = tangent1 + bisector * (radius / std::sin(angle / 2));
    const auto angleOf = [&](Point p) { return std::atan2(p.y - center.y, p.x - center.x); };
    // Turning right on screen (y downward) is a clockwise arc.
    const ArcDirection direction = -cross > 0 ? ArcDirection::clockwise : ArcDirection::counterclockwise;
    lineTo(t1);
    arc(center, radius, angleOf(t1), angleOf(t2), direction);
}

void Path::addRect(const Rect& rect) {
    moveTo({rect.minX(), rect.minY()});
    lineTo({rect.maxX(), rect.minY()});
    lineTo({rect.maxX(), rect.maxY()});
    lineTo({rect.minX(), rect.maxY()});
    closeSubpath();
}

void Path::addEllipse(const Rect& rect) {
    const double rx = rect.width / 2, ry = rect.height / 2;
    const Point c{rect.midX(), rect.midY()};
    constexpr double k = 0.5522847498307936; // 4/3 (sqrt 2 - 1): a quarter circle as one cubic
    moveTo({c.x + rx, c.y});
    cubicTo({c.x + rx, c.y + k * ry}, {c.x + k * rx, c.y + ry}, {c.x, c.y + ry});
    cubicTo({c.x - k * rx, c.y + ry}, {c.x - rx, c.y + k * ry}, {c.x - rx, c.y});
    cubicTo({c.x - rx, c.y - k * ry}, {c.x - k * rx, c.y - ry}, {c.x, c.y - ry});
    cubicTo({c.x + k * rx, c.y - ry}, {c.x + rx, c.y - k * ry}, {c.x + rx, c.y});
    closeSubpath();
}

// Both directions are unit vectors pointing away from the corner, so the caller passes the
// incoming side reversed.
void Path::addContinuousCorner(Point corner, Point alongIn, Point alongOut, double radius) {
    lineTo(corner + alongIn * (kContinuousExtent * radius));
    const auto at = [&](CornerPoint p) { return corner + alongIn * (p.u * radius) + alongOut * (p.v * radius); };
    for (int i = 0; i < 9; i += 3)
        cubicTo(at(kContinuousCorner[i]), at(kContinuousCorner[i + 1]), at(kContinuousCorner[i + 2]));
}

void Path::addRoundedRect(const Rect& rect, CornerRadii radii, CornerStyle style) {
    if (rect.isEmpty()) return;
    const double halfSide = std::min(rect.width, rect.height) / 2;
    const Point corners[4] = {{rect.maxX(), rect.minY()}, {rect.maxX(), rect.maxY()},
                              {rect.minX(), rect.maxY()}, {rect.minX(), rect.minY()}};
    const double radiusOf[4] = {radii.topRight, radii.bottomRight, radii.bottomLeft, radii.topLeft};
    // Unit vectors of the sides, clockwise from the top side.
    const Point sides[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

    // How far a corner reaches along its sides. It must choose between the styles as the loop
    // below does, since the opening move has to land where the last corner, the top left, ends.
    const auto reachOf = [&](int corner) {
        const double r = std::max(0.0, radiusOf[corner]);
        if (style == CornerStyle::continuous && kContinuousExtent * r <= halfSide)
            return kContinuousExtent * r;
        return std::min(r, halfSide);
    };
    moveTo({rect.minX() + reachOf(3), rect.minY()});
    for (int corner = 0; corner < 4; ++corner) {
        const Point in = sides[corner], out = sides[(corner + 1) % 4];
        const double r = std::max(0.0, radiusOf[corner]);
        if (r == 0) {
            // The test is made per corner: in a 100 x 40 rectangle half the short side is 20, so
            // radius 10 (reach 15.29) is drawn continuous, while radius 20 (reach 30.57) becomes a
            // circular corner.
            lineTo(corners[corner]);
        } else if (style == CornerStyle::continuous && kContinuousExtent * r <= halfSide) {
            addContinuousCorner(corners[corner], in * -1, out, r);
        } else {
            const double circular = std::min(r, halfSide);
            lineTo(corners[corner] - in * circular);
            // At a right angle arcTo's reach equals the radius, so its arc starts at the point
            // just reached and ends on the outgoing side.
            arcTo(corners[corner], corners[corner] + out * circular, circular);
        }
    }
    closeSubpath();
}

// Replaying through the methods, rather than copying the elements, also brings the current point
// and the subpath's start up to date.
void Path::addPath(const Path& other) {
    for (const Element& element : other.mElements) {
        switch (element.verb) {
        case Verb::moveTo: moveTo(element.points[0]); break;
        case Verb::lineTo: lineTo(element.points[0]); break;
        case Verb::quadTo: quadTo(element.points[0], element.points[1]); break;
        case Verb::cubicTo: cubicTo(element.points[0], element.points[1], element.points[2]); break;
        case Verb::close: closeSubpath(); break;
        }
    }
}

Rect Path::controlBounds() const {
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const Element& element : mElements) {
        // A close counts no points, so its unused ones don't stretch the box.
        const int count = pointCount(element.verb);
        for (int i = 0; i < count; ++i) {
            minX = std::min(minX, element.points[i].x);
            minY = std::min(minY, element.points[i].y);
            maxX = std::max(maxX, element.points[i].x);
            maxY = std::max(maxY, element.points[i].y);
        }
    }
    // Still inverted means that no point was seen: the path is empty.
    if (minX > maxX) return {};
    return {minX, minY, maxX - minX, maxY - minY};
}

Path Path::transformed(const AffineTransform& transform) const {
    Path result = *this;
    for (Element& element : result.mElements)
        for (Point& point : element.points) point = transform.apply(point);
    // These move along with the elements, so that segments added to the result carry on from its
    // transformed end.
    result.mCurrent = transform.apply(mCurrent);
    result.mSubpathStart = transform.apply(mSubpathStart);
    return result;
}

Path Path::rect(const Rect& rect) {
    Path path;
    path.addRect(rect);
    return path;
}

Path Path::ellipse(const Rect& rect) {
    Path path;
    path.addEllipse(rect);
    return path;
}

// An empty rectangle gives an empty path.
Path Path::roundedRect(const Rect& rect, double radius, CornerStyle style) {
    Path path;
    path.addRoundedRect(rect, CornerRadii::all(radius), style);
    return path;
}

} // namespace tessaly::platform
