#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessaly {

// A grid of values laid over a scene, one every `cell` points with both edges included, stored
// row by row, and a version that grows with every change the scene makes to it (a renderer
// uploads the grid again when the version moves).
template <class Value> class SceneGrid {
public:
    // Lays a fresh grid over width × height points, at least `least` points each way, every value
    // `fill`.
    void lay(double width, double height, double cell, int least, Value fill) {
        mCell = cell;
        mColumns = std::max(static_cast<int>(std::ceil(width / cell)) + 1, least);
        mRows = std::max(static_cast<int>(std::ceil(height / cell)) + 1, least);
        mValues.assign(static_cast<std::size_t>(mColumns) * mRows, fill);
        ++mVersion;
    }

    int columns() const { return mColumns; }
    int rows() const { return mRows; }
    double cell() const { return mCell; }
    std::int64_t version() const { return mVersion; }
    // Counts a change made through values() or at().
    void changed() { ++mVersion; }

    std::vector<Value>& values() { return mValues; }
    const std::vector<Value>& values() const { return mValues; }
    Value& at(int column, int row) { return mValues[index(column, row)]; }
    const Value& at(int column, int row) const { return mValues[index(column, row)]; }
    // The value of the grid point nearest to a point (clamped to the grid).
    const Value& nearest(double x, double y) const {
        const int c = std::clamp(static_cast<int>(std::lround(x / mCell)), 0, mColumns - 1);
        const int r = std::clamp(static_cast<int>(std::lround(y / mCell)), 0, mRows - 1);
        return at(c, r);
    }

private:
    std::size_t index(int column, int row) const {
        return static_cast<std::size_t>(row * mColumns + column);
    }

    double mCell = 1;
    int mColumns = 0;
    int mRows = 0;
    std::vector<Value> mValues;
    std::int64_t mVersion = 0;
};

// A scene grid as its renderer sees it: the values and what they were laid over.
template <class Value> struct GridView {
    int columns = 0;
    int rows = 0;
    std::span<const Value> values;
    std::int64_t version = 0;

    static GridView of(const SceneGrid<Value>& grid) {
        return {grid.columns(), grid.rows(), grid.values(), grid.version()};
    }
};

} // namespace tessaly
