/*
 * Hit testing walks the path once, reducing curves to short chords and summing signed edge
 * crossings; a nonzero sum means inside. Each edge starts where the previous one ended, so
 * elements must be visited in order. Transform inversion is separate and shares no state with it.
 */
#include "Platform/UI/PathGeometry.hpp"

#include <cmath>
#include <vector>

namespace tessaly::platform {

namespace {

// Counts edges crossing the ray from p towards larger x: +1 if y increases, -1 if it decreases.
// For a=(0,0), b=(0,10), p=(-5,5) the cross product is 50, giving 1. Including only the lower y
// end counts a shared vertex once and ignores horizontal edges.
int windingOfSegment(Point a, Point b, Point p) {
    if (a.y <= p.y) {
        if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) return 1;
    } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
        return -1;
    }
    return 0;
}

} // namespace

bool pathContains(const Path& path, Point point) {
    int winding = 0;
    Point current, start;
    auto lineTo = [&](Point to) {
        winding += windingOfSegment(current, to, point);
        current = to;
    };
    constexpr int kSteps = 16;
    for (const auto& element : path.elements()) {
        switch (element.verb) {
        case Path::Verb::moveTo:
            // Closes the previous subpath implicitly, since an open contour would leave its
            // winding unbalanced.
            lineTo(start);
            current = start = element.points[0];
            break;
        case Path::Verb::lineTo: lineTo(element.points[0]); break;
        case Path::Verb::quadTo: {
            // Copied because lineTo advances current at every step.
            const Point p0 = current;
            for (int i = 1; i <= kSteps; ++i) {
                const double t = double(i) / kSteps, u = 1 - t;
                lineTo({u * u * p0.x + 2 * u * t * element.points[0].x + t * t * element.points[1].x,
                        u * u * p0.y + 2 * u * t * element.points[0].y + t * t * element.points[1].y});
            }
            break;
        }
        case Path::Verb::cubicTo: {
            const Point p0 = current;
            const Point* c = element.points;
            for (int i = 1; i <= kSteps; ++i) {
                const double t = double(i) / kSteps, u = 1 - t;
                const double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
                lineTo({a * p0.x + b * c[0].x + cc * c[1].x + d * c[2].x,
                        a * p0.y + b * c[0].y + cc * c[1].y + d * c[2].y});
            }
            break;
        }
        case Path::Verb::close: lineTo(start); break;
        }
    }
    lineTo(start);
    return winding != 0;
}

AffineTransform inverted(const AffineTransform& m) {
    const double determinant = m.a * m.d - m.b * m.c;
    if (std::abs(determinant) < 1e-12) return {};
    const double a = m.d / determinant, b = -m.b / determinant, c = -m.c / determinant, d = m.a / determinant;
    // Undoes the translation through the inverted linear part: scale 2 with tx 10 gives 0.5 and
    // -5, taking 14 back to 2.
    return {a, b, c, d, -(a * m.tx + c * m.ty), -(b * m.tx + d * m.ty)};
}

} // namespace tessaly::platform
