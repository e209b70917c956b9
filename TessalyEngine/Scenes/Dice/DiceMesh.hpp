#pragma once

#include "TessalyEngine/Scenes/Dice/DiceGlyph.hpp"
#include "TessalyEngine/Scenes/Dice/DieKind.hpp"

#include <vector>

namespace tessaly {

// The drawn solid of a die kind at size 1: every face shrunk toward its centre and mapped onto its
// atlas cell, a bevel strip along each edge and a cap at each corner (both sampling the blank
// cell), as a plain triangle list wound counter-clockwise seen from outside. Each vertex is eight
// floats: position xyz, the face's normal xyz, atlas uv (v downward).
class DiceMesh {
public:
    static constexpr int floatsPerVertex = 8;

    DiceMesh() = default;
    // Face j uses cell firstCell + j.
    DiceMesh(DieKind kind, int firstCell);

    // The fraction by which each face is shrunk toward its centre.
    static double bevel(DieKind kind);

    int vertexCount() const { return static_cast<int>(vertices.size()) / floatsPerVertex; }

    DieKind kind = DieKind::d6;
    std::vector<float> vertices;
    std::vector<DiceGlyph> glyphs;
    int faceCount = 0;
};

} // namespace tessaly
