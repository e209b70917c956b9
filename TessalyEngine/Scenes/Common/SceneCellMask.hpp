#pragma once

#include "Platform/Gpu/GpuTypes.hpp"
#include "Platform/Graphics/Geometry.hpp"

#include <vector>

namespace tessaly {

// The squares of a grid of `cell`-point cells laid over a scene from its top-left corner, marked
// where a frame of it changed; gives the target's pixels that cover the marked ones. What a scene
// renderer's changedPlaces builds its answer from when its changes follow a grid (a height field,
// fog values) or are many small shapes. Main thread only.
class SceneCellMask {
public:
    SceneCellMask(int columns, int rows, double cell);

    int columns() const { return mColumns; }
    int rows() const { return mRows; }
    // Marks one cell; cells outside the grid are left alone.
    void mark(int column, int row);
    // Marks every cell that a box of the scene (points, left/top to right/bottom) reaches.
    void markBox(double left, double top, double right, double bottom);
    bool any() const { return mAny; }

    // Rectangles of a `pixelSize` target showing `width` x `height` points of the scene that cover
    // every marked cell, a pixel wider each way, clipped to the target: runs of marked cells row by
    // row, a run joined to the one above when it has the same ends.
    std::vector<platform::PixelRect> places(platform::Size pixelSize, double width,
                                            double height) const;

private:
    int mColumns;
    int mRows;
    double mCell;
    bool mAny = false;
    std::vector<char> mMarks;
};

} // namespace tessaly
