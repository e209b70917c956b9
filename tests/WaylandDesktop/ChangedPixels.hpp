#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <cstdlib>

namespace tessaly::testing {

// How many pixels of an area (x, y, width, height) differ clearly between two screenshots.
inline int changedPixels(const platform::Bitmap& before, const platform::Bitmap& now, int x, int y, int width,
                         int height) {
    int changed = 0;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) {
            const auto a = before.pixel(column, row), b = now.pixel(column, row);
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 24) ++changed;
        }
    return changed;
}

} // namespace tessaly::testing
