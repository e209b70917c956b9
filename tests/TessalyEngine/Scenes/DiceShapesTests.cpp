/*
 * Pins the geometry of the six dice: their names, hull counts, face numbers and the exact order of
 * faces, loops and edges that ConvexShape builds from bare points. Order matters as much as shape,
 * because faceValues assigns numbers by face index and the scene tests pin resting faces by index.
 * Degenerate point sets are covered at the end, from too few points to a repeated corner.
 */
#include "TessalyEngine/Scenes/Dice/ConvexShape.hpp"
#include "TessalyEngine/Scenes/Dice/DieKind.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tessaly {
namespace {

TEST(DieKind, RawValuesAreExactAndOrdered) {
    const char* names[] = {"d4", "d6", "d8", "d10", "d12", "d20"};
    for (std::size_t i = 0; i < allDieKinds.size(); ++i) {
        EXPECT_EQ(rawValue(allDieKinds[i]), names[i]);
        EXPECT_EQ(dieKindFromRawValue(names[i]), allDieKinds[i]);
    }
    // The match is exact: no folding of case, no trimming of spaces, and no taking of "d10" from
    // the front of "d100".
    for (const char* bad : {"D6", "d6 ", "d7", "", "d100"})
        EXPECT_FALSE(dieKindFromRawValue(bad));
}

TEST(DieKind, HullCountsAndFaceNumbersInFaceOrder) {
    struct Case {
        DieKind kind;
        // Points, faces and edges obey Euler's formula, as in 12 + 10 - 20 = 2 for the d10.
        // Directions count parallel edges once: the cube's 12 edges have 3, while no two of the
        // d4's 6 are parallel.
        std::size_t points, faces, edges, directions, loop;
        // Entry i is the number on face i, so a new face order in the hull changes this list even
        // if the die looks the same.
        std::vector<int> values;
    };
    const Case cases[] = {
        {DieKind::d4, 4, 4, 6, 6, 3, {1, 2, 3, 4}},
        {DieKind::d6, 8, 6, 12, 3, 4, {1, 2, 3, 4, 5, 6}},
        {DieKind::d8, 6, 8, 12, 6, 3, {1, 2, 3, 4, 5, 6, 7, 8}},
        {DieKind::d10, 12, 10, 20, 10, 4, {0, 1, 2, 3, 4, 6, 5, 8, 9, 7}},
        {DieKind::d12, 20, 12, 30, 15, 5, {1, 2, 3, 4, 5, 6, 8, 10, 7, 9, 11, 12}},
        {DieKind::d20, 12, 20, 30, 15, 3, {1,  2,  3,  4,  5,  19, 20, 6,  7,  8,
                                           14, 15, 13, 17, 18, 16, 9,  10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.kind)));
        const ConvexShape hull = shape(c.kind);
        EXPECT_EQ(hull.vertices().size(), c.points);
        EXPECT_EQ(hull.faces().size(), c.faces);
        EXPECT_EQ(hull.edges().size(), c.edges);
        EXPECT_EQ(hull.edgeDirections().size(), c.directions);
        EXPECT_EQ(hull.edgeDirectionIndex().size(), c.edges);
        for (const auto& face : hull.faces())
            EXPECT_EQ(face.loop.size(), c.loop);
        EXPECT_EQ(faceValues(c.kind, hull), c.values);
        // The farthest corner must lie at radius(kind). mean is left as a plain sum, which is zero
        // exactly when the average corner is the origin.
        double farthest = 0;
        Vec3 mean;
        for (const Vec3& v : hull.vertices()) {
            farthest = std::max(farthest, v.length());
            mean += v;
        }
        EXPECT_NEAR(farthest, radius(c.kind), 1e-12);
        EXPECT_NEAR(mean.length(), 0, 1e-12);
        // Loops wind counter-clockwise about the outward normal.
        for (const auto& face : hull.faces()) {
            const auto& v = hull.vertices();
            const Vec3 turn =
                (v[face.loop[1]] - v[face.loop[0]]).cross(v[face.loop[2]] - v[face.loop[1]]);
            EXPECT_GT(turn.dot(face.normal), 0);
            // The origin lies behind every face, so the outward side of a face can be told from
            // its centre alone.
            EXPECT_GT(face.normal.dot(face.centre), 0);
        }
    }
}

TEST(ConvexShape, CubeFaceLoopsAndEdgesAreFixed) {
    const ConvexShape cube = shape(DieKind::d6);
    const std::vector<std::vector<int>> loops = {{1, 0, 2, 3}, {4, 0, 1, 5}, {2, 0, 4, 6},
                                                 {5, 1, 3, 7}, {3, 2, 6, 7}, {6, 4, 5, 7}};
    const Vec3 normals[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}};
    for (std::size_t f = 0; f < 6; ++f) {
        EXPECT_EQ(cube.faces()[f].loop, loops[f]);
        EXPECT_NEAR((cube.faces()[f].normal - normals[f]).length(), 0, 1e-12);
    }
    // Edges appear in the order in which walking the face loops first meets them, smaller index
    // first. Loop {1, 0, 2, 3} gives the first four; {4, 0, 1, 5} adds three, as 0-1 is already
    // there.
    const std::vector<std::pair<int, int>> edges = {{0, 1}, {0, 2}, {2, 3}, {1, 3}, {0, 4}, {1, 5},
                                                    {4, 5}, {4, 6}, {2, 6}, {3, 7}, {5, 7}, {6, 7}};
    EXPECT_EQ(cube.edges(), edges);
    // Parallel edges share an index whichever way they run: 0-1, 2-3, 4-5 and 6-7 are all
    // direction 0.
    EXPECT_EQ(cube.edgeDirectionIndex(), (std::vector<int>{0, 1, 0, 1, 2, 2, 0, 1, 2, 2, 1, 0}));

    const ConvexShape tetra = shape(DieKind::d4);
    EXPECT_EQ(tetra.faces()[0].loop, (std::vector<int>{2, 0, 1}));
    EXPECT_NEAR((tetra.faces()[0].normal - Vec3{1, 1, -1}.normalized()).length(), 0, 1e-12);
}

TEST(ConvexShape, DegenerateSets) {
    // Two points span no plane, so the hull is empty rather than an error.
    EXPECT_TRUE(ConvexShape({{0, 0, 0}, {1, 0, 0}}, 1).faces().empty());
    EXPECT_TRUE(ConvexShape({{0, 0, 0}, {1, 0, 0}}, 1).edges().empty());
    // Four points in one plane give a sheet with two faces, back to back.
    const ConvexShape flat({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, 1);
    ASSERT_EQ(flat.faces().size(), 2u);
    EXPECT_NEAR(flat.faces()[0].normal.dot(flat.faces()[1].normal), -1, 1e-12);
    // A duplicated corner joins every face it lies in.
    auto cubePoints = points(DieKind::d6);
    // The copy becomes corner 8 beside corner 0. No face is added, but face 0 now lists five
    // corners instead of four.
    cubePoints.push_back(cubePoints[0]);
    const ConvexShape doubled(cubePoints, 1);
    EXPECT_EQ(doubled.faces().size(), 6u);
    EXPECT_EQ(doubled.faces()[0].loop.size(), 5u);
}

} // namespace
} // namespace tessaly
