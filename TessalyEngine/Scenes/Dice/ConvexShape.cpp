/*
 * Builds a convex hull by brute force: every triple of points proposes a plane, and a plane with
 * all points on one side becomes a face. The points are centred and scaled first, since the
 * tolerances are relative to the radius. Edges and their directions are then gathered by walking
 * the finished face loops, so their order follows the face order.
 */
#include "TessalyEngine/Scenes/Dice/ConvexShape.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

ConvexShape::ConvexShape(const std::vector<Vec3>& points, double radius) : mRadius(radius) {
    const std::size_t count = points.size();
    mVertices = points;
    if (count > 0) {
        Vec3 mean;
        for (const Vec3& p : points)
            mean += p;
        mean = mean / static_cast<double>(count);
        double largest = 0;
        for (Vec3& v : mVertices) {
            v -= mean;
            largest = std::max(largest, v.length());
        }
        const double scale = radius / largest;
        for (Vec3& v : mVertices)
            v *= scale;
    }
    const auto& v = mVertices;
    const double tolerance = radius * 1e-6;
    // Compared with a squared cross product, which grows with the fourth power of length, so the
    // test behaves alike at any radius.
    const double minimumArea = radius * radius * radius * radius * 1e-12;
    const int n = static_cast<int>(count);

    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            for (int k = j + 1; k < n; ++k) {
                Vec3 normal = (v[j] - v[i]).cross(v[k] - v[i]);
                // Skips triples that are nearly in line and have no reliable normal; written
                // negated so that a NaN is skipped too.
                if (!(normal.lengthSquared() > minimumArea)) continue;
                normal = normal.normalized();
                const double base = normal.dot(v[i]);
                bool above = false, below = false;
                for (const Vec3& p : v) {
                    const double d = normal.dot(p) - base;
                    if (d > tolerance) above = true;
                    if (d < -tolerance) below = true;
                }
                // Points on both sides mean the plane cuts through the solid. Otherwise the normal
                // is turned away from the points, so it faces outward.
                if (above && below) continue;
                if (above) normal = -normal;
                // A face with more than three corners is proposed by several triples: a cube's
                // square face comes up four times, and only the first is kept. In a convex solid,
                // two faces cannot share an outward normal.
                const bool known = std::any_of(mFaces.begin(), mFaces.end(), [&](const Face& f) {
                    return f.normal.dot(normal) > 0.999999;
                });
                if (known) continue;

                // Taken again rather than reusing base, whose sign is wrong once the normal has
                // been flipped.
                const double plane = normal.dot(v[i]);
                std::vector<int> loop;
                Vec3 centre;
                for (int m = 0; m < n; ++m)
                    if (std::abs(normal.dot(v[m]) - plane) <= tolerance) {
                        loop.push_back(m);
                        centre += v[m];
                    }
                centre = centre / static_cast<double>(loop.size());
                const Vec3 u = (v[loop.front()] - centre).normalized();
                // u, w and the normal form a right-handed frame, so rising angles run
                // counter-clockwise seen from outside. The loop starts at the smallest angle from
                // atan2, not necessarily at the vertex u points to.
                const Vec3 w = normal.cross(u);
                std::vector<std::pair<double, int>> angled;
                for (const int m : loop) {
                    const Vec3 d = v[m] - centre;
                    angled.emplace_back(std::atan2(w.dot(d), u.dot(d)), m);
                }
                std::stable_sort(angled.begin(), angled.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                for (std::size_t a = 0; a < loop.size(); ++a)
                    loop[a] = angled[a].second;
                mFaces.push_back({.loop = std::move(loop), .normal = normal, .centre = centre});
            }

    for (const Face& face : mFaces) {
        const std::size_t size = face.loop.size();
        for (std::size_t a = 0; a < size; ++a) {
            const int p = face.loop[a];
            const int q = face.loop[(a + 1) % size];
            // Neighbouring faces walk their shared edge in opposite directions; ordering the ends
            // makes both give the same pair, so the second is found and skipped.
            const std::pair<int, int> edge{std::min(p, q), std::max(p, q)};
            if (std::find(mEdges.begin(), mEdges.end(), edge) != mEdges.end()) continue;
            mEdges.push_back(edge);
            const Vec3 direction = (v[edge.second] - v[edge.first]).normalized();
            int index = -1;
            for (std::size_t d = 0; d < mEdgeDirections.size(); ++d)
                if (std::abs(mEdgeDirections[d].dot(direction)) > 0.999999) {
                    index = static_cast<int>(d);
                    break;
                }
            if (index < 0) {
                index = static_cast<int>(mEdgeDirections.size());
                mEdgeDirections.push_back(direction);
            }
            mEdgeDirectionIndex.push_back(index);
        }
    }
}

} // namespace tessaly
