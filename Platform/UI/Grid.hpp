#pragma once

#include "Platform/UI/AnyView.hpp"

#include <vector>

namespace tessaly::platform {

// A flexible column: shares the grid's width with the others, within [minimum, maximum].
struct GridColumn {
    double minimum = 10;
    double maximum = kInfinity;
    double spacing = 8; // before the next column
};

struct GridOptions {
    std::vector<GridColumn> columns = {};
    double rowSpacing = 8;
    HAlign alignment = HAlign::center; // of each item in its cell
};

// The widths of flexible columns sharing `width` (spacing taken off first); without a finite
// width, each column at its finite maximum, else its minimum.
std::vector<double> gridColumnWidths(const std::vector<GridColumn>& columns, std::optional<double> width);

// Items in rows of flexible columns, row by row; each row is as tall as its tallest item.
AnyView Grid(GridOptions options, std::vector<AnyView> items);

struct GridRowsOptions {
    double horizontalSpacing = 8; // between columns
    double verticalSpacing = 8;   // between rows
    Align alignment = {};         // of each item in its cell
};

// Items given row by row, in columns as wide as their widest item and rows as tall as their
// tallest: the grid hugs its content. Each item is offered its cell.
AnyView Grid(GridRowsOptions options, std::vector<std::vector<AnyView>> rows);

} // namespace tessaly::platform
