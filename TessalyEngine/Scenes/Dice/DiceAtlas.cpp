/*
 * Hands out atlas cells in kind order, each mesh starting where the previous one's faces ended,
 * and copies its glyphs before the mesh is moved away.
 */
#include "TessalyEngine/Scenes/Dice/DiceAtlas.hpp"

#include "TessalyEngine/Scenes/Dice/DiceMesh.hpp"

namespace tessaly {

DiceAtlas::DiceAtlas() {
    int cell = 1;
    for (const DieKind kind : allDieKinds) {
        DiceMesh mesh(kind, cell);
        glyphs.insert(glyphs.end(), mesh.glyphs.begin(), mesh.glyphs.end());
        cell += mesh.faceCount;
        meshes.emplace(kind, std::move(mesh));
    }
}

std::pair<double, double> DiceAtlas::centre(int cell) {
    // Cell 10 is column 2, row 1, giving (0.3125, 0.1875).
    return {(cell % columns + 0.5) / columns, (cell / columns + 0.5) / rows};
}

} // namespace tessaly
