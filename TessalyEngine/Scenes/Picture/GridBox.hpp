#pragma once

#include <algorithm>
#include <array>
#include <optional>

namespace tessaly {

// Inclusive grid indices (first column, first row, last column, last row): the part of a picture
// scene's grid that changed or still moves.
using GridBox = std::array<int, 4>;

// Widens `box` to take in `more`; a missing box becomes `more`.
inline void widen(std::optional<GridBox>& box, const GridBox& more) {
    if (!box) {
        box = more;
        return;
    }
    auto& b = *box;
    b = {std::min(b[0], more[0]), std::min(b[1], more[1]), std::max(b[2], more[2]),
         std::max(b[3], more[3])};
}

} // namespace tessaly
