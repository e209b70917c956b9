/*
 * Collects the changed cells of a scene in a row-major array and turns them into pixel rectangles.
 * mark and markBox set the marks and raise mAny; places merges marked cells into runs and then
 * scales those from points to pixels. Nothing here clears a mark, so marks add up for as long as
 * the mask lives.
 */
#include "TessalyEngine/Scenes/Common/SceneCellMask.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tessaly {

SceneCellMask::SceneCellMask(int columns, int rows, double cell)
    : mColumns(std::max(columns, 0)), mRows(std::max(rows, 0)), mCell(cell),
      mMarks(std::size_t(mColumns) * std::size_t(mRows), 0) {}

void SceneCellMask::mark(int column, int row) {
    if (column < 0 || row < 0 || column >= mColumns || row >= mRows) return;
    mMarks[std::size_t(row) * std::size_t(mColumns) + std::size_t(column)] = 1;
    mAny = true;
}

void SceneCellMask::markBox(double left, double top, double right, double bottom) {
    // The negated comparisons also turn away NaN. A box of no width or height passes and marks the
    // cell it lies in.
    if (!(right >= left) || !(bottom >= top) || !(mCell > 0)) return;
    const auto clampTo = [](double value, int last) {
        // Clamping comes before the cast because a double beyond int's range can't be converted.
        // The values -1 and `last` stand for "outside", which leaves the loops empty: with 10
        // columns, a box wholly to the right gives c0 = 10 and c1 = 9.
        return int(std::clamp(std::floor(value), -1.0, double(last)));
    };
    const int c0 = std::max(clampTo(left / mCell, mColumns), 0);
    const int c1 = std::min(clampTo(right / mCell, mColumns), mColumns - 1);
    const int r0 = std::max(clampTo(top / mCell, mRows), 0);
    const int r1 = std::min(clampTo(bottom / mCell, mRows), mRows - 1);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) mark(c, r);
}

std::vector<platform::PixelRect> SceneCellMask::places(platform::Size pixelSize, double width,
                                                       double height) const {
    std::vector<platform::PixelRect> result;
    if (!mAny || !(width > 0) || !(height > 0)) return result;
    struct Run {
        int c0, c1, r0, r1;
    };
    std::vector<Run> runs;
    // Indices of the runs that reach the row above; indices stay valid when `runs` grows, pointers
    // would not.
    std::vector<std::size_t> open;
    const auto marked = [&](int c, int r) {
        return mMarks[std::size_t(r) * std::size_t(mColumns) + std::size_t(c)] != 0;
    };
    for (int r = 0; r < mRows; ++r) {
        std::vector<std::size_t> next;
        for (int c = 0; c < mColumns;) {
            if (!marked(c, r)) {
                ++c;
                continue;
            }
            int end = c;
            while (end + 1 < mColumns && marked(end + 1, r)) ++end;
            const auto above = std::find_if(open.begin(), open.end(), [&](std::size_t i) {
                return runs[i].c0 == c && runs[i].c1 == end;
            });
            if (above != open.end()) {
                runs[*above].r1 = r;
                next.push_back(*above);
            } else {
                runs.push_back({c, end, r, r});
                next.push_back(runs.size() - 1);
            }
            c = end + 1;
        }
        // Runs not continued in this row drop out here, so a gap or a change of ends starts a new
        // rectangle.
        open = std::move(next);
    }
    const double sx = pixelSize.width / width;
    const double sy = pixelSize.height / height;
    const int across = int(pixelSize.width), down = int(pixelSize.height);
    for (const Run& run : runs) {
        // For 10-point cells at 1.5 pixels a point, columns 1 to 2 span pixels 15 to 45 and become
        // 14 to 46.
        const int x0 = std::max(int(std::floor(run.c0 * mCell * sx)) - 1, 0);
        const int x1 = std::min(int(std::ceil((run.c1 + 1) * mCell * sx)) + 1, across);
        const int y0 = std::max(int(std::floor(run.r0 * mCell * sy)) - 1, 0);
        const int y1 = std::min(int(std::ceil((run.r1 + 1) * mCell * sy)) + 1, down);
        if (x1 > x0 && y1 > y0) result.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    return result;
}

} // namespace tessaly
