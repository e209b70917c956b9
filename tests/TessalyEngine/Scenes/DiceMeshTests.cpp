/*
 * Checks the dice meshes and the 8 x 8 atlas that holds their glyphs. One atlas builds the meshes
 * for all kinds, and each is compared with a row of expected numbers, then walked by triangle and
 * by vertex.
 */
#include "TessalyEngine/Scenes/Dice/DiceAtlas.hpp"
#include "TessalyEngine/Scenes/Dice/DiceMesh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

TEST(DiceMesh, TrianglesFillsAndCellsPerKind) {
    struct Case {
        DieKind kind;
        int triangles;
        double fill;
        int firstCell;
    };
    // First cells add up the faces before them, starting after the blank cell 0: 1, 1 + 4 = 5, 5 +
    // 6 = 11 and so on.
    const Case cases[] = {{DieKind::d4, 20, 0.5, 1},      {DieKind::d6, 44, 0.7071, 5},
                          {DieKind::d8, 44, 0.5, 11},     {DieKind::d10, 76, 0.4381, 19},
                          {DieKind::d12, 116, 0.809, 29}, {DieKind::d20, 116, 0.5, 41}};
    const DiceAtlas atlas;
    ASSERT_EQ(atlas.glyphs.size(), 60u);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.kind)));
        const DiceMesh& mesh = atlas.meshes.at(c.kind);
        EXPECT_EQ(mesh.vertexCount(), c.triangles * 3);
        EXPECT_EQ(mesh.glyphs.front().cell, c.firstCell);
        for (const auto& glyph : mesh.glyphs)
            EXPECT_NEAR(glyph.fill, c.fill, 1e-4);

        const auto& v = mesh.vertices;
        int faceVertices = 0;
        // A vertex takes 8 floats, so a triangle takes 24.
        for (std::size_t t = 0; t < v.size(); t += 24) {
            const Vec3 a{v[t], v[t + 1], v[t + 2]}, b{v[t + 8], v[t + 9], v[t + 10]},
                cc{v[t + 16], v[t + 17], v[t + 18]};
            // The normal must point away from the origin, so triangles wind anticlockwise seen
            // from outside.
            EXPECT_GE((a + b + cc).dot((b - a).cross(cc - a)), -1e-6);
        }
        // Face vertices come first and lie inside their own cell; the rest sample the blank cell.
        for (std::size_t i = 0; i < v.size(); i += 8) {
            const double u = v[i + 6], w = v[i + 7];
            // 0.0625 is the centre of cell 0 and exact in binary, so comparing with == works.
            if (u == 0.0625f && w == 0.0625f) continue;
            ++faceVertices;
            const int column = static_cast<int>(u * 8), row = static_cast<int>(w * 8);
            const int cell = row * 8 + column;
            EXPECT_GE(cell, c.firstCell);
            EXPECT_LT(cell, c.firstCell + mesh.faceCount);
        }
        EXPECT_GT(faceVertices, 0);
    }
    EXPECT_EQ(atlas.glyphs[40].cell, 41);
    EXPECT_EQ(atlas.glyphs[40].value, 1);
    EXPECT_EQ(DiceAtlas::centre(0), (std::pair{0.0625, 0.0625}));
    EXPECT_EQ(DiceAtlas::centre(63), (std::pair{0.9375, 0.9375}));
    // 44 triangles x 3 vertices x 8 floats.
    EXPECT_EQ(atlas.meshes.at(DieKind::d6).vertices.size(), 1056u);
}

} // namespace
} // namespace tessaly
