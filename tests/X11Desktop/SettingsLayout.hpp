#pragma once

// The settings window's layout as the desktop tests find it in pixels: its size at scale 1, the
// scale it is drawn at on a screen, and its sidebar's rows.
#include "Platform/Graphics/Bitmap.hpp"

#include <algorithm>
#include <iterator>
#include <ostream>

namespace tessaly::testing::settingslayout {

constexpr double kLayoutWidth = 1128, kLayoutHeight = 820;

// A rectangle in root pixels.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
    bool contains(const Box& other) const {
        return other.x >= x && other.y >= y && other.x + other.width <= x + width &&
               other.y + other.height <= y + height;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.width << "x" << box.height << "+" << box.x << "+" << box.y;
}

// The scale the layout is drawn at in a window on a screen whose usable area is `area`.
inline double layoutScale(const Box& area) {
    return std::min({1.0, area.width / kLayoutWidth, area.height / kLayoutHeight});
}

// The sidebar's rows (Now to Sound, then General and Info at the bottom): their middle, down from
// the top of the layout.
inline constexpr int kRowsY[] = {119, 156, 193, 230, 267, 304, 716, 753};

// The row the sidebar shows chosen (0-based), or -1 when none stands out: its row holds the
// accent colour.
inline int chosenRow(const platform::Bitmap& shot, const Box& window, double scale) {
    int best = -1, bestCount = 0;
    for (int row = 0; row < int(std::size(kRowsY)); ++row) {
        int count = 0;
        const int middle = window.y + int(kRowsY[row] * scale);
        for (int y = middle - int(9 * scale); y <= middle + int(9 * scale); ++y)
            for (int x = window.x + int(16 * scale); x < window.x + int(200 * scale); ++x) {
                if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height()) continue;
                const auto pixel = shot.pixel(x, y);
                count += pixel.r > 190 && pixel.g < 110 && pixel.b < 110;
            }
        if (count > bestCount) best = row, bestCount = count;
    }
    return bestCount >= 20 ? best : -1;
}

} // namespace tessaly::testing::settingslayout
