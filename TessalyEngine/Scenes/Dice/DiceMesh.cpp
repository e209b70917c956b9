/*
 * Turns a die's hull into a bevelled triangle list. Each face is shrunk towards its centre and
 * mapped to its own atlas cell, then strips along the edges and polygons at the corners close the
 * gaps, sampling the blank cell. A cube gives 12 face, 24 edge and 8 corner triangles. Faces,
 * values and cells share one index, so the hull's face order decides which number lands where.
 */
#include "TessalyEngine/Scenes/Dice/DiceMesh.hpp"

#include "TessalyEngine/Scenes/Dice/ConvexShape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace tessaly {
namespace {

// A mesh vertex before it is written out; corner is the hull vertex it was shrunk from, by which
// the edge and corner passes find points that belong together.
struct Point {
    Vec3 p;
    Vec3 n;
    double u = 0, v = 0;
    int corner = 0;
};

// The centre of cell 0 on both axes: 0.5 / 8.
constexpr double kBlank = 0.0625;

double distanceToSegment(const Vec3& c, const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    const double length = d.lengthSquared();
    // Clamping keeps the nearest point between the ends; a segment of no length is measured as the
    // point a.
    const double t = length > 0 ? std::clamp((c - a).dot(d) / length, 0.0, 1.0) : 0.0;
    return (a + d * t - c).length();
}

} // namespace

// The share of the way each face corner is pulled towards the face centre: 0 would leave the hull
// sharp, 1 would collapse the face to a point.
double DiceMesh::bevel(DieKind kind) {
    switch (kind) {
    case DieKind::d4:
        return 0.2;
    case DieKind::d6:
    case DieKind::d8:
        return 0.14;
    case DieKind::d10:
        return 0.12;
    case DieKind::d12:
    case DieKind::d20:
        return 0.1;
    }
    return 0.1;
}

DiceMesh::DiceMesh(DieKind kind, int firstCell) : kind(kind) {
    const ConvexShape hull = shape(kind);
    const std::vector<int> values = faceValues(kind, hull);
    const double b = bevel(kind);
    const auto& vs = hull.vertices();
    faceCount = static_cast<int>(hull.faces().size());

    std::vector<std::vector<Point>> facePoints;
    for (int j = 0; j < faceCount; ++j) {
        const auto& face = hull.faces()[j];
        const Vec3& c = face.centre;
        const Vec3& n = face.normal;
        const std::size_t k = face.loop.size();
        double R = 0;
        double rho = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < k; ++i) {
            R = std::max(R, (vs[face.loop[i]] - c).length());
            rho = std::min(rho, distanceToSegment(c, vs[face.loop[i]], vs[face.loop[(i + 1) % k]]));
        }
        // Picks which way is up for the number: towards the loop's first corner, except on a d6,
        // where it is the middle of the first edge, and on a d10, where it is the corner farthest
        // from the plane z = 0.
        Vec3 upPoint = vs[face.loop[0]];
        if (kind == DieKind::d6) {
            upPoint = (vs[face.loop[0]] + vs[face.loop[1]]) / 2;
        } else if (kind == DieKind::d10) {
            double highest = -1;
            for (const int m : face.loop)
                if (std::abs(vs[m].z) > highest) {
                    highest = std::abs(vs[m].z);
                    upPoint = vs[m];
                }
        }
        const Vec3 up = (upPoint - c).normalized();
        const Vec3 right = up.cross(n).normalized();
        const int cell = firstCell + j;
        glyphs.push_back({.kind = kind, .value = values[j], .cell = cell, .fill = rho / R});
        // A corner at the full distance R would land 0.46 of a cell from the cell's centre, inside
        // the half cell available, so a face never samples its neighbour's cell.
        const double s = 0.46 / R;
        std::vector<Point> pts;
        for (const int m : face.loop) {
            const Vec3 p = vs[m] + (c - vs[m]) * b;
            pts.push_back({.p = p,
                           .n = n,
                           .u = ((cell % 8) + 0.5 + s * right.dot(p - c)) / 8,
                           .v = ((cell / 8) + 0.5 - s * up.dot(p - c)) / 8,
                           .corner = m});
        }
        facePoints.push_back(std::move(pts));
    }

    // Writes one triangle as three vertices of eight floats: position, normal, texture
    // coordinates. The hull is centred on the origin, so a winding whose normal points back
    // towards it is reversed, and callers need not care about the order.
    auto emit = [&](Point a, Point bb, Point cc) {
        const Vec3 sum = a.p + bb.p + cc.p;
        if (sum.dot((bb.p - a.p).cross(cc.p - a.p)) < 0) std::swap(bb, cc);
        for (const Point* q : {&a, &bb, &cc})
            vertices.insert(vertices.end(),
                            {float(q->p.x), float(q->p.y), float(q->p.z), float(q->n.x),
                             float(q->n.y), float(q->n.z), float(q->u), float(q->v)});
    };
    auto blank = [](Point q) {
        q.u = kBlank;
        q.v = kBlank;
        return q;
    };

    for (const auto& pts : facePoints)
        for (std::size_t i = 1; i + 1 < pts.size(); ++i)
            emit(pts[0], pts[i], pts[i + 1]);

    for (const auto& [lo, hi] : hull.edges()) {
        std::vector<std::pair<Point, Point>> pairs;
        for (const auto& pts : facePoints) {
            const Point* first = nullptr;
            const Point* second = nullptr;
            for (const Point& q : pts) {
                if (q.corner == lo) first = &q;
                if (q.corner == hi) second = &q;
            }
            // Both faces list their points as lo then hi, so the two triangles below form an
            // untwisted strip. Each point keeps its own face's normal, so the normal turns from
            // one face's to the other's across the bevel.
            if (first && second) pairs.emplace_back(blank(*first), blank(*second));
        }
        if (pairs.size() != 2) continue;
        const auto& [a0, a1] = pairs[0];
        const auto& [b0, b1] = pairs[1];
        emit(a0, a1, b1);
        emit(a0, b1, b0);
    }

    for (int m = 0; m < static_cast<int>(vs.size()); ++m) {
        std::vector<Point> around;
        for (const auto& pts : facePoints)
            for (const Point& q : pts)
                if (q.corner == m) around.push_back(blank(q));
        if (around.size() <= 2) continue;
        const Vec3 dir = vs[m].normalized();
        // Picks an axis well away from dir, as a cross product with a nearly parallel one would be
        // close to zero and give no usable tangent.
        const Vec3 axis = std::abs(dir.x) < 0.7 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 t1 = dir.cross(axis).normalized();
        const Vec3 t2 = dir.cross(t1);
        // The points were collected in face order; the fan needs them in order around the corner,
        // or its triangles would overlap.
        std::stable_sort(around.begin(), around.end(), [&](const Point& a, const Point& q) {
            return std::atan2(t2.dot(a.p), t1.dot(a.p)) < std::atan2(t2.dot(q.p), t1.dot(q.p));
        });
        for (std::size_t i = 1; i + 1 < around.size(); ++i)
            emit(around[0], around[i], around[i + 1]);
    }
}

} // namespace tessaly
