/*
 * Works out which pixels of a target have to be painted again when sprites change. A sprite's half
 * sizes, axis and padding give an upright pixel box; boxes are marked in a grid of tiles, and
 * marked tiles are then joined into rectangles. A grid comes from TileCoverage::make, takes its
 * marks, and goes to rectsOf last. The boxes must cover what the renderer shades, or old pixels
 * stay on show.
 */
#include "TessalyEngine/Overlay/SpriteDamage.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tessaly {

using platform::PixelRect;

// As the sprite shader has it: the drop shapes' lumps reach out to L = 1.11, and their outline
// is widened by (1 + w y) at height y; the widest point of (1 + w y) sqrt(L^2 - y^2) lies at
// y = (sqrt(1 + 8 w^2 L^2) - 1) / 4w. One percent is added for rounding.
Float2 spriteExtent(Float2 params) {
    if (params.x < 4.5f || params.x > 8.5f) return {1, 1};
    constexpr float L = 1.11f;
    // Only the whole part of params.y widens the outline; the fraction just shifts the lumps. For
    // 2.3, w is 0.36 and the x extent comes to about 1.20.
    const float w = 0.16f + std::floor(params.y) * 0.1f;
    const float y = (std::sqrt(1.0f + 8.0f * w * w * L * L) - 1.0f) / (4.0f * w);
    return {1.01f * (1.0f + w * y) * std::sqrt(L * L - y * y), L};
}

namespace {

std::optional<PixelBox> boxOf(const Sprite& sprite, Float2 padding, float scaleX, float scaleY) {
    const Float2 extent = spriteExtent(sprite.params);
    const float padX = std::abs(sprite.halfSize.x) * extent.x + padding.x;
    const float padY = std::abs(sprite.halfSize.y) * extent.y + padding.y;
    // The sprite's side direction is (axis.y, -axis.x), so a sprite lying along x swaps its
    // reaches: half size 2 by 10 without padding gives reachX 10 and reachY 2.
    const float reachX = std::abs(sprite.axis.y) * padX + std::abs(sprite.axis.x) * padY;
    const float reachY = std::abs(sprite.axis.x) * padX + std::abs(sprite.axis.y) * padY;
    const PixelBox box{.left = (sprite.center.x - reachX) * scaleX - 1,
                       .top = (sprite.center.y - reachY) * scaleY - 1,
                       .right = (sprite.center.x + reachX) * scaleX + 1,
                       .bottom = (sprite.center.y + reachY) * scaleY + 1};
    // Callers turn these edges into ints, which is undefined for NaN or infinity. Without a box,
    // markChanges gives up and the whole frame is drawn.
    if (!(std::isfinite(box.left) && std::isfinite(box.right) && std::isfinite(box.top) &&
          std::isfinite(box.bottom)))
        return std::nullopt;
    return box;
}

} // namespace

std::optional<PixelBox> spritePixelBox(const Sprite& sprite, float scaleX, float scaleY) {
    return boxOf(sprite, {kSpritePadding, kSpritePadding}, scaleX, scaleY);
}

// Must agree with shade(): disc and ring coverage is 0 from the ellipse outwards, while a box is
// hard across but fades over half a point past its ends.
Float2 spriteInkPadding(Float2 params) {
    const float shape = params.x;
    if (shape > 0.5f && shape < 2.5f) return {0, 0}; // disc, ring
    if (shape > 2.5f && shape < 3.5f) return {0, 0.5f}; // box
    return {kSpritePadding, kSpritePadding};
}

std::optional<PixelBox> spriteInkBox(const Sprite& sprite, float scaleX, float scaleY) {
    return boxOf(sprite, spriteInkPadding(sprite.params), scaleX, scaleY);
}

// Rounds up so a partial tile at the edge counts: 10 pixels in tiles of 4 make 3 columns.
TileCoverage TileCoverage::make(int width, int height, int tileSize) {
    TileCoverage coverage{.width = width,
                          .height = height,
                          .tileSize = tileSize,
                          .columns = (width + tileSize - 1) / tileSize,
                          .rows = (height + tileSize - 1) / tileSize};
    coverage.tiles.assign(std::size_t(coverage.columns) * std::size_t(coverage.rows), 0);
    return coverage;
}

void TileCoverage::markAll() {
    std::fill(tiles.begin(), tiles.end(), 1);
}

void TileCoverage::mark(const PixelBox& box) {
    if (box.right <= 0 || box.bottom <= 0 || box.left >= float(width) || box.top >= float(height))
        return;
    const int firstColumn = int(std::max(box.left, 0.0f)) / tileSize;
    // Limiting to the width first keeps the int conversion in range. A box ending right at a width
    // of 8 gives column 2 with tiles of 4, hence the second limit to column 1.
    const int lastColumn = std::min(columns - 1, int(std::min(box.right, float(width))) / tileSize);
    const int firstRow = int(std::max(box.top, 0.0f)) / tileSize;
    const int lastRow = std::min(rows - 1, int(std::min(box.bottom, float(height))) / tileSize);
    for (int row = firstRow; row <= lastRow; ++row) {
        auto* line = tiles.data() + std::size_t(row) * std::size_t(columns);
        std::fill(line + firstColumn, line + lastColumn + 1, 1);
    }
}

// The rectangles never overlap, which draw relies on: it blends a sprite once per rectangle it
// reaches. They may take in unmarked tiles where gaps are bridged.
std::vector<PixelRect> rectsOf(const TileCoverage& coverage, std::size_t maximumRects) {
    const int size = coverage.tileSize;
    std::vector<PixelRect> rects;
    // Rectangles still open at the row above, by their first and last column.
    std::vector<std::pair<int, int>> open, runs;
    std::vector<std::size_t> openIndex, runIndex;
    // Starts over with gaps of 0, 1, 3, 7 and so on until few enough rectangles remain. Once the
    // gap spans a whole row nothing more can join, so the result may still exceed the maximum.
    for (int gap = 0;; gap = gap * 2 + 1) {
        rects.clear();
        open.clear();
        openIndex.clear();
        for (int row = 0; row < coverage.rows; ++row) {
            const auto* tiles =
                coverage.tiles.data() + std::size_t(row) * std::size_t(coverage.columns);
            runs.clear();
            for (int column = 0; column < coverage.columns; ++column) {
                if (!tiles[column]) continue;
                // Marked columns 2 and 5 have two clear tiles between them, so they join at gap 3
                // but not at gap 1.
                if (!runs.empty() && column - runs.back().second - 1 <= gap)
                    runs.back().second = column;
                else
                    runs.emplace_back(column, column);
            }
            runIndex.clear();
            // Both lists run left to right: one walk finds each run's match above.
            std::size_t above = 0;
            for (const auto& run : runs) {
                while (above < open.size() && open[above].first < run.first) ++above;
                // Only a run with the same first and last column extends the rectangle above; any
                // other starts a new one.
                if (above < open.size() && open[above] == run) {
                    const auto index = openIndex[above];
                    rects[index].height += size;
                    runIndex.push_back(index);
                } else {
                    runIndex.push_back(rects.size());
                    rects.push_back({.x = run.first * size,
                                     .y = row * size,
                                     .width = (run.second - run.first + 1) * size,
                                     .height = size});
                }
            }
            // An empty row leaves nothing open, so rectangles above it cannot continue below.
            std::swap(open, runs);
            std::swap(openIndex, runIndex);
        }
        if (rects.size() <= maximumRects || gap >= coverage.columns) break;
    }
    // Tiles at the right and bottom edges reach past the target.
    for (auto& rect : rects) {
        // With a width of 10 and tiles of 4, the last column starts at 8 and is cut to 2 pixels;
        // clearing writes the full rectangle width into the row.
        rect.width = std::min(rect.width, coverage.width - rect.x);
        rect.height = std::min(rect.height, coverage.height - rect.y);
    }
    return rects;
}

} // namespace tessaly
