#pragma once

#include "TessalyEngine/Scenes/Vec3.hpp"

#include <utility>
#include <vector>

namespace tessaly {

// A convex polyhedron built from a small point set (the corners of a die): the points centred and
// scaled to a radius, the hull faces as counter-clockwise vertex loops with outward normals, the
// edges and the distinct edge directions. Face order and loop order are fixed by the construction
// (face numbering and glyph placement depend on them). Built once per die kind and size; the
// construction is quartic in the number of points and meant for a few dozen at most.
class ConvexShape {
public:
    struct Face {
        // Indices of every vertex in the face plane, counter-clockwise seen from outside.
        std::vector<int> loop;
        Vec3 normal;
        Vec3 centre;
    };

    ConvexShape() = default;
    // `radius` must be positive; points that span no volume give degenerate or no faces.
    ConvexShape(const std::vector<Vec3>& points, double radius);

    const std::vector<Vec3>& vertices() const { return mVertices; }
    const std::vector<Face>& faces() const { return mFaces; }
    // Each hull edge once, (lower vertex index, higher vertex index).
    const std::vector<std::pair<int, int>>& edges() const { return mEdges; }
    // Unit edge directions, a direction and its opposite counting as one.
    const std::vector<Vec3>& edgeDirections() const { return mEdgeDirections; }
    // Parallel to edges(): the index into edgeDirections() of each edge's direction.
    const std::vector<int>& edgeDirectionIndex() const { return mEdgeDirectionIndex; }
    double radius() const { return mRadius; }

private:
    std::vector<Vec3> mVertices;
    std::vector<Face> mFaces;
    std::vector<std::pair<int, int>> mEdges;
    std::vector<Vec3> mEdgeDirections;
    std::vector<int> mEdgeDirectionIndex;
    double mRadius = 0;
};

} // namespace tessaly
