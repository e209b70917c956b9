#pragma once

#include "TessalyEngine/Scenes/Dice/DiceGlyph.hpp"
#include "TessalyEngine/Scenes/Dice/DiceMesh.hpp"
#include "TessalyEngine/Scenes/Dice/DieKind.hpp"

#include <map>
#include <utility>
#include <vector>

namespace tessaly {

// Where every face's number goes in the dice renderer's 8 × 8 atlas of number cells, and the
// mesh of each kind. Cell 0 stays blank (edges and corners sample it, showing the plain body);
// the faces of the six kinds take cells 1 … 60 in kind order, each kind's in face order.
class DiceAtlas {
public:
    using Glyph = DiceGlyph;

    static constexpr int columns = 8;
    static constexpr int rows = 8;

    DiceAtlas();

    // The centre of a cell in texture coordinates (v downward).
    static std::pair<double, double> centre(int cell);

    std::vector<Glyph> glyphs;
    std::map<DieKind, DiceMesh> meshes;
};

} // namespace tessaly
