#pragma once

#include "TessalyEngine/Scenes/Dice/DieKind.hpp"

namespace tessaly {

// One face's entry in the dice atlas: what is drawn in which cell, and how much room it has.
struct DiceGlyph {
    DieKind kind = DieKind::d6;
    // The number on the face (pips on the d6).
    int value = 0;
    int cell = 0;
    // The face's inradius over its circumradius.
    double fill = 0;
    bool operator==(const DiceGlyph&) const = default;
};

} // namespace tessaly
